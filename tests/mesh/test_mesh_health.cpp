/*
 * Checks ComputeMeshHealth in two ways: against hand-stated figures for small fixtures, and
 * against an independent count made from face lists alone on random meshes. Fixtures pass through
 * BuildMesh, which fills the mesh and connects it, before the health figures are computed. The
 * integer figures are gathered into one comparable row, while area, volume and bounds are compared
 * separately. Further tests cover bounds, precision far from the origin, the optional list of
 * defects, and the refusal of a mesh that has no half-edges.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "MeshHealth.h"
#include "MeshTestUtil.h"
#include "TestRandom.h"

namespace {

// The counts of MeshHealth that the fixtures state, in one comparable row.
struct Counts {
  // The fixture rows and CountsOf fill these by position, and all are int, so a changed order
  // still compiles but compares the wrong figures.
  int edges, triangles, components, boundaryEdges, boundaryLoops, nonManifoldEdges, nonManifoldVertices,
      isolatedVertices, duplicatePositions, degenerateFaces;
  bool operator==(const Counts&) const = default;
};

// Lets a failed EXPECT_EQ print both rows with a label at each number instead of raw bytes.
std::ostream& operator<<(std::ostream& os, const Counts& c) {
  return os << "edges " << c.edges << ", triangles " << c.triangles << ", components " << c.components
            << ", boundary edges " << c.boundaryEdges << ", boundary loops " << c.boundaryLoops
            << ", non-manifold edges " << c.nonManifoldEdges << ", non-manifold vertices " << c.nonManifoldVertices
            << ", isolated " << c.isolatedVertices << ", duplicates " << c.duplicatePositions << ", degenerate "
            << c.degenerateFaces;
}

// The order here must follow the declaration of Counts, not that of MeshHealth.
Counts CountsOf(const MeshHealth& h) {
  return {h.edges,         h.triangles,           h.components,          h.boundaryEdges,       h.boundaryLoops,
          h.nonManifoldEdges, h.nonManifoldVertices, h.isolatedVertices, h.duplicatePositions, h.degenerateFaces};
}

// A cube of side 2 about the origin (quads turning outwards), and its faces reversed.
const Positions kCube = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                         {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
const FaceList kCubeFaces = {{0, 3, 2, 1}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
// Takes the list by value, so the caller's faces stay as they are. Reversing every face keeps
// neighbours running their shared edges in opposite directions: the cube stays closed and only the
// sign of its volume changes, from 8 to -8.
FaceList Reversed(FaceList faces) {
  for (auto& f : faces) std::reverse(f.begin(), f.end());
  return faces;
}

struct HealthCase {
  const char* name;
  Positions positions;
  FaceList faces;
  Counts counts;
  // Pairs of corner count and number of faces with that many, in ascending corner count: {3, 4},
  // {4, 6} means four triangles and six quads.
  std::vector<std::pair<int, int>> byCorners;
  bool closed;
  std::optional<double> area;  // none where the fixture's shape is not the point
  // Unlike an absent area, which skips the check, an absent volume demands that the result has
  // none either.
  std::optional<double> volume;
};

std::vector<HealthCase> HealthCases() {
  // Three right triangles with legs of 1 give 3 * 1/2 = 1.5; the fourth face is equilateral with
  // side sqrt(2), so its area is sqrt(3)/4 * 2 = sqrt(3)/2.
  const double tetraArea = 1.5 + std::sqrt(3.0) / 2;
  Positions shells = kCube;
  for (const auto& p : Positions{{5, 0, 0}, {6, 0, 0}, {5, 1, 0}, {5, 0, 1}}) shells.push_back(p);
  // The tetrahedron's positions were appended after the cube's eight, so its faces use indices 8
  // to 11.
  FaceList shellFaces = kCubeFaces;
  for (const auto& f : FaceList{{8, 10, 9}, {8, 9, 11}, {9, 10, 11}, {10, 8, 11}}) shellFaces.push_back(f);
  FaceList noTop = kCubeFaces;
  // Entry 1 is the quad at z = 1. Without it, its four edges have one face each and form one
  // boundary loop, and the area falls from 24 to 20.
  noTop.erase(noTop.begin() + 1);
  // a Moebius band of three quads: the last one joins the first with its sides swapped
  const Positions band = {{1, 0, 0}, {1.5, 0, 0}, {-0.5, 0.9, 0.2}, {-0.7, 1.2, -0.2}, {-0.5, -0.9, 0.3}, {-0.8, -1.2, -0.3}};
  Positions circle;
  std::vector<int> touchingItself;  // 18 corners round a circle, vertex 8 in corners 8 and 17
  // 17 steps of 0.3696 come to about 6.283, one full turn, so the points are evenly spread and
  // distinct.
  for (int k = 0; k < 17; ++k) {
    circle.push_back({std::cos(k * 0.3696), std::sin(k * 0.3696), 0});
    touchingItself.push_back(k);
  }
  // The closing sides are 16-8 and 8-0, which no other side repeats. That gives 18 different
  // edges, while vertex 8 has two corners that share no edge and so counts as non-manifold.
  touchingItself.push_back(8);
  // Counts follow the order of Counts. In the first row 12 cube edges and 6 tetrahedron edges make
  // 18, in 2 components. Equal positions are counted but not merged: the row with -0 has 2
  // duplicates yet still 6 edges and 2 components. Edges are shared by use, not by twin: in the
  // pair oriented against each other both faces run 1 > 2, and that edge is still no boundary
  // edge, leaving 4 of 5.
  return {
      {"two disjoint closed shells", shells, shellFaces, {18, 4, 2, 0, 0, 0, 0, 0, 0, 0}, {{3, 4}, {4, 6}}, true,
       24 + tetraArea, 8 + 1.0 / 6},
      {"closed cube turned inside out", kCube, Reversed(kCubeFaces), {12, 0, 1, 0, 0, 0, 0, 0, 0, 0}, {{4, 6}}, true, 24, -8},
      {"open box", kCube, noTop, {12, 0, 1, 4, 1, 0, 0, 0, 0, 0}, {{4, 5}}, false, 20, std::nullopt},
      {"three faces on one edge", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}}, {{0, 1, 2}, {1, 0, 3}, {1, 0, 4}},
       {7, 3, 1, 6, 1, 1, 0, 0, 0, 0}, {{3, 3}}, false, 1.5, std::nullopt},
      {"two triangles sharing only a vertex", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}},
       {{0, 1, 2}, {0, 3, 4}}, {6, 2, 2, 6, 2, 0, 1, 0, 0, 0}, {{3, 2}}, false, 1, std::nullopt},
      {"duplicate positions (one of them -0)", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-0.0, 0, 0}, {1, 1, 0}, {0, 1, 0}},
       {{0, 1, 2}, {3, 4, 5}}, {6, 2, 2, 6, 2, 0, 0, 0, 2, 0}, {{3, 2}}, false, 1, std::nullopt},
      {"zero-area triangle (collinear up to rounding)", {{0, 0, 0}, {0.1, 0.2, 0.3}, {0.3, 0.6, 0.9}}, {{0, 1, 2}},
       {3, 1, 1, 3, 1, 0, 0, 0, 0, 1}, {{3, 1}}, false, std::nullopt, std::nullopt},
      {"quad with a repeated corner", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}}, {{0, 1, 2, 2}}, {3, 0, 1, 3, 1, 0, 0, 0, 0, 1},
       {{4, 1}}, false, 2, std::nullopt},
      {"polygon touching itself at a vertex", circle, {touchingItself}, {18, 0, 1, 18, 1, 0, 1, 0, 0, 1}, {{18, 1}},
       false, std::nullopt, std::nullopt},
      {"isolated vertex", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}}, {{0, 1, 2}}, {3, 1, 1, 3, 1, 0, 0, 1, 0, 0},
       {{3, 1}}, false, 0.5, std::nullopt},
      {"square with a hole (two boundary loops)",
       {{0, 0, 0}, {3, 0, 0}, {3, 3, 0}, {0, 3, 0}, {1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}},
       {{0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}}, {12, 0, 1, 8, 2, 0, 0, 0, 0, 0}, {{4, 4}}, false, 8,
       std::nullopt},
      {"pair oriented against each other (no twins)", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 2, 3}},
       {5, 2, 1, 4, 1, 0, 0, 0, 0, 0}, {{3, 2}}, false, 1, std::nullopt},
      {"Moebius band (one boundary loop)", band, {{0, 1, 3, 2}, {2, 3, 5, 4}, {4, 5, 0, 1}}, {9, 0, 1, 6, 1, 0, 0, 0, 0, 0},
       {{4, 3}}, false, std::nullopt, std::nullopt},
      {"empty", {}, {}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}, false, 0, std::nullopt},
  };
}

TEST(MeshHealth, FiguresOfSmallFixtures) {
  for (const HealthCase& c : HealthCases()) {
    SCOPED_TRACE(c.name);
    Mesh m;
    ASSERT_TRUE(BuildMesh(m, c.positions, c.faces));
    MeshHealth h;
    ASSERT_TRUE(ComputeMeshHealth(m, h));
    EXPECT_EQ(int(c.positions.size()), h.vertices);
    EXPECT_EQ(int(c.faces.size()), h.faces);
    EXPECT_EQ(m.halfEdgeCount, h.halfEdges);
    EXPECT_EQ(c.counts, CountsOf(h));
    EXPECT_EQ(c.byCorners, h.facesByCorners);
    EXPECT_EQ(c.closed, h.closed);
    if (c.area) {
      EXPECT_NEAR(*c.area, h.area, 1e-12);
    }
    if (c.volume) {
      ASSERT_TRUE(h.volume.has_value());
      EXPECT_NEAR(*c.volume, *h.volume, 1e-12);
    } else {
      EXPECT_FALSE(h.volume.has_value());
    }
    // Only the fixture without positions has no bounds; faces are not needed for them.
    EXPECT_EQ(!c.positions.empty(), h.hasBounds);
  }
}

// Vertex 3 is in no face, yet it sets the maximum in x and y and the minimum in z. The sizes
// follow as 1010 - 1000 = 10, 4 - (-2) = 6 and 0.5 - (-3) = 3.5.
TEST(MeshHealth, BoundsCoverIsolatedVerticesInTheMeshCoordinates) {
  Mesh m;
  ASSERT_TRUE(BuildMesh(m, {{1000, -2, 0.5}, {1001, -2, 0.5}, {1000, -1, 0.5}, {1010, 4, -3}}, {{0, 1, 2}}));
  MeshHealth h;
  ASSERT_TRUE(ComputeMeshHealth(m, h));
  ASSERT_TRUE(h.hasBounds);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ((std::array<double, 3>{1000, -2, -3}[std::size_t(k)]), h.min[k]);
    EXPECT_EQ((std::array<double, 3>{1010, 4, 0.5}[std::size_t(k)]), h.max[k]);
    EXPECT_EQ((std::array<double, 3>{10, 6, 3.5}[std::size_t(k)]), h.size[k]);
  }
}

TEST(MeshHealth, VolumeOfAFarAwayClosedMeshKeepsItsDigits) {
  // A tetrahedron a billion units from the origin: its edges are exact differences of
  // the stored positions, so a long double determinant of them is the reference.
  const double far[3] = {1.1e9 + 0.3, -2.3e9 + 0.7, 3.7e9 + 0.1};
  const double legs[4][3] = {{0, 0, 0}, {1, 0.1, 0}, {0.2, 1, 0.3}, {0.1, 0.3, 1}};
  Positions p;
  // Near 3.7e9 neighbouring doubles are about 4.8e-7 apart, so these sums are rounded. The
  // reference must therefore start from the stored positions and not from legs, or it would
  // describe a slightly different tetrahedron.
  for (const auto& l : legs) p.push_back({far[0] + l[0], far[1] + l[1], far[2] + l[2]});
  long double e[3][3];
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) e[i][k] = (long double)(p[std::size_t(i + 1)][std::size_t(k)] - p[0][std::size_t(k)]);
  const long double det = e[0][0] * (e[1][1] * e[2][2] - e[1][2] * e[2][1]) - e[0][1] * (e[1][0] * e[2][2] - e[1][2] * e[2][0]) +
                          e[0][2] * (e[1][0] * e[2][1] - e[1][1] * e[2][0]);
  Mesh m;
  ASSERT_TRUE(BuildMesh(m, p, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}}));
  MeshHealth h;
  ASSERT_TRUE(ComputeMeshHealth(m, h));
  ASSERT_TRUE(h.volume.has_value());
  // The determinant of three edges from one corner is six times the signed volume, positive here
  // as the faces turn outwards. The volume is about 0.15, so terms built from raw coordinates near
  // 1e9 would lose it in rounding.
  EXPECT_NEAR(double(det / 6), *h.volume, 1e-13);
}

TEST(MeshHealth, DefectsNameTheEdgesAndVerticesTheCountsCount) {
  struct Row {
    Positions positions;
    FaceList faces;
    std::set<std::pair<int, int>> boundary, nonManifold;  // as sorted vertex pairs
    std::vector<int> nonManifoldVertices;
  };
  const Row rows[] = {
      {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}},
       {{0, 1, 2}, {1, 0, 3}, {1, 0, 4}},
       {{0, 2}, {1, 2}, {0, 3}, {1, 3}, {0, 4}, {1, 4}},
       {{0, 1}},
       {}},
      {{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 0, 0}, {-1, -1, 0}},
       {{0, 1, 2}, {0, 3, 4}},
       {{0, 1}, {1, 2}, {0, 2}, {0, 3}, {3, 4}, {0, 4}},
       {},
       {0}},
      {kCube, kCubeFaces, {}, {}, {}},
  };
  for (const Row& r : rows) {
    Mesh m;
    ASSERT_TRUE(BuildMesh(m, r.positions, r.faces));
    MeshHealth h;
    MeshDefects d;
    ASSERT_TRUE(ComputeMeshHealth(m, h, &d));
    // Sorts each edge's ends so that direction does not matter. The size comparison must be made
    // here, since the set would silently swallow an edge listed twice.
    auto sorted = [](const std::vector<std::array<int, 2>>& edges) {
      std::set<std::pair<int, int>> s;
      for (const auto& e : edges) s.insert({std::min(e[0], e[1]), std::max(e[0], e[1])});
      EXPECT_EQ(edges.size(), s.size());  // each edge once
      return s;
    };
    EXPECT_EQ(r.boundary, sorted(d.boundaryEdges));
    EXPECT_EQ(r.nonManifold, sorted(d.nonManifoldEdges));
    // Compared as a vector, so order and repeats count as well.
    EXPECT_EQ(r.nonManifoldVertices, d.nonManifoldVertices);
    EXPECT_EQ(h.boundaryEdges, int(d.boundaryEdges.size()));
  }
}

TEST(MeshHealth, AMeshWithoutConnectivityIsRefused) {
  Mesh m;
  ASSERT_TRUE(FillMesh(m, kCube, kCubeFaces));  // faces but no half-edges yet
  MeshHealth h;
  // A marker no real count can equal, which shows whether a refused call wrote to the result.
  h.vertices = -7;
  EXPECT_FALSE(ComputeMeshHealth(m, h));
  EXPECT_EQ(-7, h.vertices);  // left as it was
  ASSERT_EQ(1, m.BuildConnectivity());
  EXPECT_TRUE(ComputeMeshHealth(m, h));
  EXPECT_EQ(8, h.vertices);
}

// ---------------------------------------------------------------------------------------
// The topological figures against a straightforward count from the face lists alone, on
// random small meshes that use edges many times in both directions, repeat corners and
// leave vertices out.

struct Reference {
  int edges = 0, components = 0, boundaryEdges = 0, boundaryLoops = 0, nonManifoldEdges = 0, nonManifoldVertices = 0,
      isolatedVertices = 0;
};

struct Groups {  // plain union-find over map keys
  std::map<std::pair<int, int>, std::pair<int, int>> parent;
  // An unknown key becomes its own root, so calling Find alone registers a group of one. Paths are
  // not shortened, which is good enough for meshes this small.
  std::pair<int, int> Find(std::pair<int, int> x) {
    if (!parent.count(x)) parent[x] = x;
    while (parent[x] != x) x = parent[x];
    return x;
  }
  // Joining two members of one group only sets the root's parent to itself again, so repeated
  // joins do no harm and make no cycle.
  void Join(std::pair<int, int> a, std::pair<int, int> b) { parent[Find(a)] = Find(b); }
  // Each group has exactly one key that is its own parent, so counting the roots counts the
  // groups.
  int Count() {
    int n = 0;
    for (auto& [k, v] : parent) n += Find(k) == k ? 1 : 0;
    return n;
  }
};

// Uses neither half-edges nor twins, so it shares no connectivity with the code under test. Faces
// that use a common edge form a component, and corners linked across common edges form a fan.
// Vertices are then judged by their number of fans, and boundary loops are chains of fans.
Reference CountByHand(int vertexCount, const FaceList& faces) {
  Reference r;
  std::map<std::pair<int, int>, std::vector<std::pair<int, int>>> uses;  // edge -> (face, corner at its start)
  for (int f = 0; f < int(faces.size()); ++f)
    for (int l = 0; l < int(faces[std::size_t(f)].size()); ++l) {
      const int a = faces[std::size_t(f)][std::size_t(l)], b = faces[std::size_t(f)][(std::size_t(l) + 1) % faces[std::size_t(f)].size()];
      // A side between two equal corners is no edge: the face 0 1 2 2 yields only 0-1, 1-2 and
      // 0-2.
      if (a != b) uses[{std::min(a, b), std::max(a, b)}].push_back({f, l});
    }
  Groups faceGroups, corners;  // corners keyed (face, corner)
  // Registers each face first, so one whose corners are all the same vertex, and which has no
  // edge, still counts as a component.
  for (int f = 0; f < int(faces.size()); ++f) faceGroups.Find({f, 0});
  for (int f = 0; f < int(faces.size()); ++f)
    for (int l = 0; l < int(faces[std::size_t(f)].size()); ++l) corners.Find({f, l});
  auto nextCorner = [&](std::pair<int, int> c) { return std::pair<int, int>{c.first, (c.second + 1) % int(faces[std::size_t(c.first)].size())}; };
  auto vertexOf = [&](std::pair<int, int> c) { return faces[std::size_t(c.first)][std::size_t(c.second)]; };
  // Neighbouring corners at the same vertex have no edge between them to link them, so they are
  // joined here; otherwise a repeated corner would look like a second fan.
  for (int f = 0; f < int(faces.size()); ++f)
    for (int l = 0; l < int(faces[std::size_t(f)].size()); ++l)
      if (vertexOf({f, l}) == vertexOf(nextCorner({f, l}))) corners.Join({f, l}, nextCorner({f, l}));
  for (const auto& [edge, list] : uses) {
    ++r.edges;
    if (list.size() == 1) ++r.boundaryEdges;
    if (list.size() > 2) ++r.nonManifoldEdges;
    for (const auto& use : list) {
      // Joining every user to the first is enough to connect them all, whichever way each runs the
      // edge.
      faceGroups.Join({use.first, 0}, {list[0].first, 0});
      for (const auto& other : list)  // corners at the same end of the edge
        for (const auto& c : {use, nextCorner(use)})
          for (const auto& d : {other, nextCorner(other)})
            if (vertexOf(c) == vertexOf(d)) corners.Join(c, d);
    }
  }
  r.components = faceGroups.Count();
  std::vector<std::set<std::pair<int, int>>> fans{std::size_t(vertexCount)};
  // Stores root corners, so each set's size is the vertex's number of fans: 0 for an isolated
  // vertex, 1 for an ordinary one, 2 for the centre of a bow tie.
  for (auto& [c, p] : corners.parent) fans[std::size_t(vertexOf(c))].insert(corners.Find(c));
  for (const auto& f : fans) {
    r.isolatedVertices += f.empty() ? 1 : 0;
    r.nonManifoldVertices += f.size() > 1 ? 1 : 0;
  }
  // Needs all corner joins done, as roots serve as keys. Using fans instead of vertices keeps
  // loops that merely touch apart: a bow tie's centre gives two nodes, hence two loops and not
  // one.
  Groups loops;  // nodes: fans, keyed by their root corner
  for (const auto& [edge, list] : uses)
    if (list.size() == 1) loops.Join(corners.Find(list[0]), corners.Find(nextCorner(list[0])));
  r.boundaryLoops = loops.Count();
  return r;
}

TEST(MeshHealth, TopologyAgreesWithACountFromTheFaceLists) {
  // The fixed seed repeats the same meshes in each run, so the trial number in the trace is enough
  // to find a failing one again.
  Lcg rng{20240611};
  for (int trial = 0; trial < 400; ++trial) {
    // With Unit() in [0, 1) this gives 3 to 9 vertices and 1 to 12 faces. So few vertices make
    // shared edges, repeated corners and unused vertices frequent.
    const int V = 3 + int(rng.Unit() * 7), F = 1 + int(rng.Unit() * 12);
    Positions p;
    for (int v = 0; v < V; ++v) p.push_back({rng.Signed(), rng.Signed(), rng.Signed()});
    FaceList faces;
    for (int f = 0; f < F; ++f) {
      std::vector<int> face(std::size_t(3 + int(rng.Unit() * 2)));
      // Corners are drawn independently, so a face may name a vertex twice, but each index stays
      // below V.
      for (int& c : face) c = int(rng.Unit() * V);
      faces.push_back(face);
    }
    SCOPED_TRACE("trial " + std::to_string(trial));
    Mesh m;
    ASSERT_TRUE(BuildMesh(m, p, faces));
    MeshHealth h;
    ASSERT_TRUE(ComputeMeshHealth(m, h));
    const Reference r = CountByHand(V, faces);
    EXPECT_EQ(r.edges, h.edges);
    EXPECT_EQ(r.components, h.components);
    EXPECT_EQ(r.boundaryEdges, h.boundaryEdges);
    EXPECT_EQ(r.boundaryLoops, h.boundaryLoops);
    EXPECT_EQ(r.nonManifoldEdges, h.nonManifoldEdges);
    EXPECT_EQ(r.nonManifoldVertices, h.nonManifoldVertices);
    EXPECT_EQ(r.isolatedVertices, h.isolatedVertices);
  }
}

}  // namespace
