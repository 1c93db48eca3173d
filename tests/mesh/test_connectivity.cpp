#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "EnvScope.h"
#include "MeshTestUtil.h"

namespace {

void FillTriangle(Mesh& m) { FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}}); }
void FillOppositePair(Mesh& m) { FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {2, 1, 3}}); }
void FillSameOrientationPair(Mesh& m) { FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 2, 3}}); }
void FillTripleEdge(Mesh& m) {
  FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 2}, {1, 0, 3}, {1, 0, 4}});
}
void FillTetrahedron(Mesh& m) {
  FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}});
}
void FillIsolatedVertex(Mesh& m) { FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}}); }
void FillBowTie(Mesh& m) {
  FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}}, {{0, 1, 2}, {0, 3, 4}});
}
void FillOpenFan(Mesh& m) {  // five triangles about vertex 0, not closed
  Positions p{{0, 0, 0}};
  FaceList f;
  for (int k = 0; k <= 5; ++k) p.push_back({std::cos(k * 0.9), std::sin(k * 0.9), 0});
  for (int k = 1; k <= 5; ++k) f.push_back({0, k, k + 1});
  FillMesh(m, p, f);
}
void FillPolygons(Mesh& m) {  // a quad and a pentagon sharing an edge, and a 2-gon
  FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {2, 1, 0}, {1.5, 2, 0}},
           {{0, 1, 2, 3}, {1, 4, 5, 6, 2}, {3, 0}});
}

struct MeshFixture {
  const char* name;
  void (*fill)(Mesh&);
};
const MeshFixture kMeshes[] = {
    {"triangle", FillTriangle},           {"opposite pair", FillOppositePair},
    {"same orientation", FillSameOrientationPair}, {"triple edge", FillTripleEdge},
    {"tetrahedron", FillTetrahedron},     {"isolated vertex", FillIsolatedVertex},
    {"bow tie", FillBowTie},              {"open fan", FillOpenFan},
    {"polygons", FillPolygons},
};

TEST(BuildConnectivity, KeepsInvariants) {
  for (const MeshFixture& f : kMeshes) {
    SCOPED_TRACE(f.name);
    Mesh m;
    f.fill(m);
    ASSERT_EQ(1, m.BuildConnectivity());
    EXPECT_TRUE(HasMeshInvariants(m));
  }
}

// The face, the next half-edge and the end's wedge follow from the half-edge's index:
// for meshes of triangles only and for polygons, also when a mesh of polygons is built
// again as one of triangles.
TEST(BuildConnectivity, EachHalfEdgeKnowsItsFaceItsNextAndItsEndWedge) {
  auto expectCorners = [](const Mesh& m) {
    for (int f = 0; f < m.faceCount; ++f) {
      const FaceView face = m.Face(f);
      for (int l = 0; l < face.count; ++l) {
        const int h = m.FaceHalfEdge(f, l), l1 = (l + 1) % face.count;
        EXPECT_EQ(f, m.FaceOf(h)) << "half-edge " << h;
        EXPECT_EQ(m.FaceHalfEdge(f, l1), m.Next(h)) << "half-edge " << h;
        EXPECT_EQ(face.verts[l1], m.ToWedge(h)) << "half-edge " << h;
      }
    }
  };
  for (const MeshFixture& f : kMeshes) {
    SCOPED_TRACE(f.name);
    Mesh m;
    f.fill(m);
    ASSERT_EQ(1, m.BuildConnectivity());
    expectCorners(m);
    FillTetrahedron(m);
    ASSERT_EQ(1, m.BuildConnectivity());
    expectCorners(m);
  }
}

TEST(BuildConnectivity, SingleTriangle) {
  Mesh m;
  FillTriangle(m);
  ASSERT_EQ(1, m.BuildConnectivity());
  ASSERT_EQ(3, m.halfEdgeCount);
  for (int h = 0; h < 3; ++h) EXPECT_EQ(-1, m.Twin(h));
  for (int v = 0; v < 3; ++v) {
    EXPECT_EQ(1, m.vertices[v].boundary);
    EXPECT_EQ(1, m.vertices[v].valence);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(m.faces[0].normal[k], m.vertices[v].normal[k]);
  }
  EXPECT_DOUBLE_EQ(1.0, m.faces[0].normal[2]);
  EXPECT_EQ(3, m.wedgeCount);  // the vertices, without records of their own
  EXPECT_FALSE(m.wedges.exists());
  ASSERT_TRUE(m.MakeWedges());
  EXPECT_EQ(3, m.wedgeCount);
  EXPECT_EQ(6, m.wedgeCapacity);
  for (int w = 0; w < 3; ++w) EXPECT_EQ(w, m.wedges[w].vertex);
  EXPECT_TRUE(HasMeshInvariants(m));
}

TEST(BuildConnectivity, OppositePairSharesTwinsAndRingsStartAtTheFanEnd) {
  Mesh m;
  FillOppositePair(m);  // half-edges: 0:0>1 1:1>2 2:2>0 | 3:2>1 4:1>3 5:3>2
  ASSERT_EQ(1, m.BuildConnectivity());
  EXPECT_EQ(3, m.Twin(1));
  EXPECT_EQ(1, m.Twin(3));
  for (int h : {0, 2, 4, 5}) EXPECT_EQ(-1, m.Twin(h)) << h;
  for (int v = 0; v < 4; ++v) EXPECT_EQ(1, m.vertices[v].boundary) << v;
  EXPECT_EQ((std::vector<int>{1, 4}), RingOf(m, 1));
  // Vertex 2 leaves by 2>0 first, but that one has no twin: the ring starts at 2>1.
  EXPECT_EQ((std::vector<int>{3, 2}), RingOf(m, 2));
}

TEST(BuildConnectivity, SameOrientationEdgeGetsNoTwins) {
  Mesh m;
  FillSameOrientationPair(m);  // 1>2 occurs in both faces
  ASSERT_EQ(1, m.BuildConnectivity());
  for (int h = 0; h < m.halfEdgeCount; ++h) EXPECT_EQ(-1, m.Twin(h)) << h;
}

TEST(BuildConnectivity, TripleEdgeLaterHalfEdgeOverwritesThePairing) {
  Mesh m;
  FillTripleEdge(m);  // 0:0>1 in face 0; 3:1>0 in face 1; 6:1>0 in face 2
  ASSERT_EQ(1, m.BuildConnectivity());
  EXPECT_EQ(6, m.Twin(0));
  EXPECT_EQ(0, m.Twin(6));
  EXPECT_EQ(0, m.Twin(3));  // one-sided: 0 no longer points back
}

TEST(BuildConnectivity, ClosedMeshHasNoBoundaryAndRingsVisitEachFaceOnce) {
  Mesh m;
  FillTetrahedron(m);
  ASSERT_EQ(1, m.BuildConnectivity());
  for (int v = 0; v < m.vertexCount; ++v) {
    EXPECT_EQ(0, m.vertices[v].boundary);
    ASSERT_EQ(3, m.vertices[v].valence);
    std::set<int> faces;
    for (int h : RingOf(m, v)) faces.insert(m.FaceOf(h));
    EXPECT_EQ(3u, faces.size());
    // Consecutive ring entries are one rotation step apart.
    const std::vector<int> ring = RingOf(m, v);
    for (int i = 1; i < 3; ++i) EXPECT_EQ(ring[i], m.Next(m.Twin(ring[i - 1])));
  }
  for (int h = 0; h < m.halfEdgeCount; ++h) EXPECT_EQ(h, m.Twin(m.Twin(h)));
  // Faces are wound anticlockwise seen from outside: the normals point away from the centre.
  for (int f = 0; f < m.faceCount; ++f) {
    double d = 0;
    for (int k = 0; k < 3; ++k) d += m.faces[f].normal[k] * (m.FaceCentroid(f)[std::size_t(k)] - 0.25);
    EXPECT_GT(d, 0) << f;
  }
}

TEST(BuildConnectivity, SeveralFansKeepCreationOrder) {
  Mesh m;
  FillBowTie(m);
  ASSERT_EQ(1, m.BuildConnectivity());
  EXPECT_EQ((std::vector<int>{0, 3}), RingOf(m, 0));
}

TEST(BuildConnectivity, OpenFanRingRunsAcrossTheFan) {
  Mesh m;
  FillOpenFan(m);
  ASSERT_EQ(1, m.BuildConnectivity());
  const std::vector<int> ring = RingOf(m, 0);
  ASSERT_EQ(5u, ring.size());
  // The last entry is the boundary half-edge at the far end; every earlier one has a twin.
  EXPECT_EQ(-1, m.Twin(ring.back()));
  for (std::size_t i = 0; i + 1 < ring.size(); ++i) EXPECT_NE(-1, m.Twin(ring[i]));
}

TEST(BuildConnectivity, IsolatedVertexAndShortFaces) {
  Mesh m;
  FillPolygons(m);
  Mesh iso;
  FillIsolatedVertex(iso);
  iso.vertices[3].normal[0] = 0.25;
  ASSERT_EQ(1, iso.BuildConnectivity());
  const MeshVertex& v = iso.vertices[3];
  EXPECT_EQ(0, v.valence);
  EXPECT_EQ(1, v.boundary);
  EXPECT_EQ(0.25, v.normal[0]);
  EXPECT_EQ(-1, iso.FindHalfEdge(3, 0));

  ASSERT_EQ(1, m.BuildConnectivity());
  const FaceView two = m.Face(2);  // a face of two corners still gets its half-edges
  EXPECT_EQ(2, two.count);
  EXPECT_EQ(9, m.FaceHalfEdge(2, 0));
  EXPECT_EQ(10, m.FaceHalfEdge(2, 1));
  EXPECT_EQ(0, two.normal[0]);
  EXPECT_EQ(1, two.normal[2]);
  EXPECT_EQ(0, m.FaceCentroid(2)[0]);
}

TEST(BuildConnectivity, MissingArraysOrBadIndicesChangeNothing) {
  Mesh empty;
  EXPECT_EQ(0, empty.BuildConnectivity());
  Mesh m;
  FillTriangle(m);
  m.FaceCorners(0)[2] = 3;  // beyond the last vertex
  EXPECT_EQ(0, m.BuildConnectivity());
  EXPECT_EQ(0, m.halfEdgeCount);
  m.FaceCorners(0)[2] = -1;
  EXPECT_EQ(0, m.BuildConnectivity());
  Mesh none;
  none.CreateVertices(0);
  none.CreateFaces(0);
  EXPECT_EQ(1, none.BuildConnectivity());  // an empty mesh is a valid mesh
}

TEST(BuildConnectivity, ValenceBeyondSixteenBits) {
  const int n = 40000;
  Positions p{{0, 0, 0}};
  FaceList f;
  for (int k = 0; k <= n; ++k) p.push_back({std::cos(k * 1e-4), std::sin(k * 1e-4), 0});
  for (int k = 1; k <= n; ++k) f.push_back({0, k, k + 1});
  Mesh m;
  FillMesh(m, p, f);
  ASSERT_EQ(1, m.BuildConnectivity());
  EXPECT_EQ(n, m.vertices[0].valence);
  EXPECT_TRUE(HasMeshInvariants(m));
  EXPECT_EQ(-1, m.Twin(RingOf(m, 0)[std::size_t(n - 1)]));
}

// The ring order written out step by step as it is meant: interior vertices walk from
// their first half-edge; boundary vertices take the first start from which n - 1 steps
// can be made; vertices whose walk repeats half-edges keep creation order.
std::vector<int> ReferenceRing(const Mesh& m, int v) {
  std::vector<int> list;
  for (int h = 0; h < m.halfEdgeCount; ++h)
    if (m.From(h) == v) list.push_back(h);
  const int n = int(list.size());
  std::vector<int> ring;
  auto walk = [&](int s) {
    ring.assign(1, s);
    for (int i = 1; i < n; ++i) {
      const int t = m.Twin(ring.back());
      if (t < 0) return false;
      ring.push_back(m.Next(t));
    }
    return true;
  };
  if (n == 0) return ring;
  bool found = false;
  if (!m.vertices[v].boundary) {
    found = walk(list[0]);
  } else {
    for (int s : list)
      if (walk(s)) {
        found = true;
        break;
      }
  }
  if (!found || std::set<int>(ring.begin(), ring.end()).size() != std::size_t(n)) ring = list;
  return ring;
}

// Twins as the plain search gives them: for each half-edge a > b without a twin yet, the
// first half-edge leaving b (in creation order) that returns to a.
std::vector<int> ReferenceTwins(const Mesh& m) {
  std::vector<int> twin(std::size_t(m.halfEdgeCount), -1);
  for (int j = 0; j < m.halfEdgeCount; ++j) {
    if (twin[std::size_t(j)] != -1) continue;
    for (int t = 0; t < m.halfEdgeCount; ++t)
      if (m.From(t) == m.To(j) && m.To(t) == m.From(j)) {
        twin[std::size_t(j)] = t;
        twin[std::size_t(t)] = j;
        break;
      }
  }
  return twin;
}

TEST(BuildConnectivity, TwinsAndRingsMatchTheStepByStepRulesOnRandomMeshes) {
  std::mt19937 rng(7);
  for (int trial = 0; trial < 300; ++trial) {
    // Every fourth trial crowds many faces onto few vertices (valences far above 64).
    const bool crowded = trial % 4 == 3;
    const int nv = crowded ? 5 : 4 + int(rng() % 8);
    Positions p;
    for (int i = 0; i < nv; ++i) p.push_back({double(rng() % 100), double(rng() % 100), double(rng() % 100)});
    FaceList faces;
    const int nf = crowded ? 150 : 1 + int(rng() % 14);
    for (int f = 0; f < nf; ++f) {
      std::vector<int> face;
      const int size = 3 + int(rng() % 2);
      while (int(face.size()) < size) {
        const int v = int(rng() % unsigned(nv));
        if (std::find(face.begin(), face.end(), v) == face.end()) face.push_back(v);
      }
      faces.push_back(face);
    }
    Mesh m;
    FillMesh(m, p, faces);
    ASSERT_EQ(1, m.BuildConnectivity());
    ASSERT_TRUE(HasMeshInvariants(m)) << "trial " << trial;
    const std::vector<int> twins = ReferenceTwins(m);
    for (int h = 0; h < m.halfEdgeCount; ++h) ASSERT_EQ(twins[std::size_t(h)], m.Twin(h)) << "trial " << trial << " half-edge " << h;
    for (int v = 0; v < nv; ++v) ASSERT_EQ(ReferenceRing(m, v), RingOf(m, v)) << "trial " << trial << " vertex " << v;
  }
}

// Bipyramids (a rim of n vertices with an apex above and one below), closed or with one
// pair of faces left out: every edge used at most once each way, with apexes of valence n
// (or n - 1) on both sides of the length up to which a vertex's list is scanned.
TEST(BuildConnectivity, LongListsWithEdgesUsedOnceEachWayMatchTheStepByStepRules) {
  struct Case {
    int n;
    bool closed;
  };
  for (const Case c : {Case{12, true}, Case{64, true}, Case{65, true}, Case{300, true}, Case{66, false}, Case{300, false}}) {
    SCOPED_TRACE(testing::Message() << "rim " << c.n << (c.closed ? " closed" : " open"));
    Positions p;
    for (int k = 0; k < c.n; ++k) p.push_back({std::cos(6.283185307 * k / c.n), std::sin(6.283185307 * k / c.n), 0});
    p.push_back({0, 0, 1});
    p.push_back({0, 0, -1});
    FaceList f;
    for (int k = 0; k < (c.closed ? c.n : c.n - 1); ++k) {
      f.push_back({c.n, k, (k + 1) % c.n});
      f.push_back({c.n + 1, (k + 1) % c.n, k});
    }
    Mesh m;
    FillMesh(m, p, f);
    ASSERT_EQ(1, m.BuildConnectivity());
    ASSERT_TRUE(HasMeshInvariants(m));
    const std::vector<int> twins = ReferenceTwins(m);
    for (int h = 0; h < m.halfEdgeCount; ++h) ASSERT_EQ(twins[std::size_t(h)], m.Twin(h)) << "half-edge " << h;
    for (int v = 0; v < m.vertexCount; ++v) {
      bool open = m.vertices[v].valence < 2;
      for (int h = 0; h < m.halfEdgeCount; ++h) open = open || (m.From(h) == v && twins[std::size_t(h)] < 0);
      ASSERT_EQ(open, bool(m.vertices[v].boundary)) << "vertex " << v;
      ASSERT_EQ(ReferenceRing(m, v), RingOf(m, v)) << "vertex " << v;
    }
    EXPECT_EQ(0u, m.RingStorageSize());  // the faces about every vertex form one fan: every ring a rotation
  }
}

// A face whose normal is shorter than the limit its mesh's size sets keeps it unscaled, and
// the vertices about it take their normals from that; the size counts every vertex, also
// one that no face uses. The sliver's cross product is 1e-12: above the limit of a mesh
// about 2 across, below that of one 1e6 across.
TEST(BuildConnectivity, ShortFaceNormalsStayUnscaledAndTheVertexNormalsFollow) {
  struct Case {
    const char* name;
    double far;  // where a vertex without faces lies
    bool unscaled;
  };
  for (const Case& c : {Case{"small mesh", 0.5, false}, Case{"a far vertex makes it large", 1e6, true}}) {
    SCOPED_TRACE(c.name);
    Mesh m;
    FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {2, 1, 0}, {3, 1 + 1e-12, 0}, {c.far, c.far, 0}},
             {{0, 1, 2}, {3, 4, 5}});
    ASSERT_EQ(1, m.BuildConnectivity());
    EXPECT_DOUBLE_EQ(1, m.faces[0].normal[2]);
    const double* n = m.faces[1].normal;
    EXPECT_EQ(c.unscaled, std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]) < 1e-6) << n[2];
    for (int v = 3; v <= 5; ++v)  // the sliver's corners, in no other face
      for (int k = 0; k < 3; ++k) EXPECT_EQ(n[k], m.vertices[v].normal[k]) << "vertex " << v;
  }
}

// A connected mesh whose corners change in place is derived again in full: a vertex that
// was at the boundary and no longer is loses its flag.
TEST(BuildConnectivity, BuildingAgainAfterTheMeshClosesClearsTheBoundaryFlags) {
  Mesh m;
  // The tetrahedron with its last face turned over: its edges run the way their
  // neighbours' do, so that they get no twins.
  FillMesh(m, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 3, 0}});
  ASSERT_EQ(1, m.BuildConnectivity());
  ASSERT_EQ(1u, m.vertices[0].boundary);
  const int turned[3] = {2, 0, 3};
  std::copy(turned, turned + 3, m.FaceCorners(3));
  ASSERT_EQ(1, m.BuildConnectivity());
  for (int v = 0; v < m.vertexCount; ++v) EXPECT_EQ(0u, m.vertices[v].boundary) << "vertex " << v;
  EXPECT_TRUE(HasMeshInvariants(m));
}

}  // namespace

namespace {

// A grid of triangles with random extra faces among random vertices on top, so that it
// has interior, boundary, crowded and non-manifold vertices, and enough half-edges for
// the build to split its work across threads.
void FillBigMixedMesh(Mesh& m) {
  std::mt19937 rng(42);
  const int n = 260;
  Positions p;
  FaceList f;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) p.push_back({double(i), double(j), double(rng() % 5)});
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      const int a = j * n + i;
      f.push_back({a, a + 1, a + n + 1});
      f.push_back({a, a + n + 1, a + n});
    }
  for (int k = 0; k < 20000; ++k) {
    const int a = int(rng() % 300), b = int(rng() % unsigned(n * n)), c = int(rng() % unsigned(n * n));
    if (a != b && b != c && a != c) f.push_back({a, b, c});
  }
  FillMesh(m, p, f);
}

// Half-edges, twins, rings, boundary flags and normals of `many` are those of `one`.
void ExpectSameConnectivity(const Mesh& one, const Mesh& many) {
  ASSERT_EQ(one.vertexCount, many.vertexCount);
  ASSERT_EQ(one.faceCount, many.faceCount);
  ASSERT_EQ(one.halfEdgeCount, many.halfEdgeCount);
  for (int h = 0; h < one.halfEdgeCount; ++h) {
    const HalfEdge a = one.HalfEdgeAt(h), b = many.HalfEdgeAt(h);
    ASSERT_TRUE(one.From(h) == many.From(h) && a.to == b.to && a.twin == b.twin && one.Next(h) == many.Next(h) &&
                one.FaceOf(h) == many.FaceOf(h) && one.FromWedge(h) == many.FromWedge(h) &&
                one.ToWedge(h) == many.ToWedge(h))
        << h;
  }
  for (int v = 0; v < one.vertexCount; ++v) {
    ASSERT_EQ(one.vertices[v].boundary, many.vertices[v].boundary) << v;
    ASSERT_EQ(RingOf(one, v), RingOf(many, v)) << v;
    for (int k = 0; k < 3; ++k) ASSERT_EQ(one.vertices[v].normal[k], many.vertices[v].normal[k]) << v;
  }
  for (int f = 0; f < one.faceCount; ++f)
    for (int k = 0; k < 3; ++k) ASSERT_EQ(one.faces[f].normal[k], many.faces[f].normal[k]) << f;
  EXPECT_TRUE(HasMeshInvariants(many));
}

TEST(BuildConnectivity, ThreadsGiveTheSameMeshAsOneThread) {
  Mesh one, many;
  FillBigMixedMesh(one);
  FillBigMixedMesh(many);
  {
    ThreadCountScope scope("1");
    ASSERT_EQ(1, one.BuildConnectivity());
  }
  {
    ThreadCountScope scope("7");
    ASSERT_EQ(1, many.BuildConnectivity());
  }
  ASSERT_GT(one.halfEdgeCount, 300000);
  ExpectSameConnectivity(one, many);
}

// Triangles a reader lays out itself (CreateTriangles) connect as the same faces given
// corner by corner; a corner beyond the last vertex fails as it does there.
TEST(BuildConnectivity, TrianglesLaidOutByTheReaderGiveTheSameMesh) {
  for (const MeshFixture& fixture : kMeshes) {
    Mesh given;
    fixture.fill(given);
    bool triangles = true;
    for (int f = 0; f < given.faceCount; ++f) triangles = triangles && given.FaceSize(f) == 3;
    if (!triangles) continue;
    SCOPED_TRACE(fixture.name);
    Mesh laid;
    ASSERT_TRUE(laid.CreateVertices(given.vertexCount));
    for (int v = 0; v < given.vertexCount; ++v) std::memcpy(laid.vertices[v].pos, given.vertices[v].pos, sizeof(double) * 3);
    int* corners = laid.CreateTriangles(given.faceCount);
    ASSERT_NE(nullptr, corners);
    for (int f = 0; f < given.faceCount; ++f) std::memcpy(corners + 3 * f, given.FaceVerts(f), sizeof(int) * 3);
    ASSERT_EQ(1, given.BuildConnectivity());
    ASSERT_EQ(1, laid.BuildConnectivity());
    ExpectSameConnectivity(given, laid);
  }
  Mesh bad;
  ASSERT_TRUE(bad.CreateVertices(3));
  int* corners = bad.CreateTriangles(1);
  ASSERT_NE(nullptr, corners);
  corners[0] = 0;
  corners[1] = 1;
  corners[2] = 3;
  EXPECT_EQ(0, bad.BuildConnectivity());
  EXPECT_EQ(0, bad.halfEdgeCount);
}

TEST(Normalize, ThreadsGiveTheSamePositions) {
  // Enough vertices to be split; the z extent is 0 with zeros of both signs, so the side of
  // the box kept among equal values shows in the signs of the results.
  auto fill = [](Mesh& m) {
    std::mt19937 rng(7);
    m.CreateVertices(300000);
    for (int v = 0; v < m.vertexCount; ++v) {
      m.vertices[v].pos[0] = double(rng() % 1000) * 0.01;
      m.vertices[v].pos[1] = v % 3 == 0 ? -0.0 : 0.0;
      m.vertices[v].pos[2] = rng() % 7 == 0 ? -0.0 : 0.0;
    }
    m.vertices[0].pos[2] = -0.0;
    for (int v = 1; v < m.vertexCount; v += 50000) m.vertices[v].pos[2] = 0.0;
  };
  Mesh one, many;
  fill(one);
  fill(many);
  {
    ThreadCountScope scope("1");
    one.Normalize();
  }
  {
    ThreadCountScope scope("7");
    many.Normalize();
  }
  for (int v = 0; v < one.vertexCount; ++v)
    ASSERT_EQ(0, std::memcmp(one.vertices[v].pos, many.vertices[v].pos, sizeof one.vertices[v].pos)) << v;
}

}  // namespace
