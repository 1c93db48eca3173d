// Mesh health from the face lists, the half-edges and the vertex rings.
//
// What the twins of BuildConnectivity tell, and what they do not: a half-edge's twin is
// a half-edge of the same two vertices that runs the other way, and a half-edge has one
// exactly when some half-edge runs the other way. Where an edge is used once in each
// direction the two are each other's twins. Where it is used more often (three faces on
// one edge, or two faces on it in the same direction) the twins pair the uses greedily in
// half-edge order: uses without a partner have no twin although the edge is not a
// boundary, and on an edge used twice in one direction and once in the other, two
// half-edges name the same twin. So a missing twin does not mean a boundary edge; here
// the uses of every edge are counted from the corners, and twins serve only to find,
// from a half-edge, some use of its edge that runs the other way.
//
// Corners are numbered as the half-edges that leave them: half-edge h is the corner of
// its face at its start vertex, and next(h) the corner at its end vertex.
#include "MeshHealth.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Parallel.h"

namespace {

// The mesh's records are read through these alone.
inline int FromOf(const Mesh& m, int h) { return m.From(h); }
inline int ToOf(const Mesh& m, int h) { return m.To(h); }
inline int NextOf(const Mesh& m, int h) { return m.Next(h); }
inline int TwinOf(const Mesh& m, int h) { return m.Twin(h); }
inline int FaceOf(const Mesh& m, int h) { return m.FaceOf(h); }
inline int ValenceOf(const Mesh& m, int v) { return m.vertices[v].valence; }
// The vertices' rings side by side for the passes below, which read each ring several
// times (and one of them on one thread): reading a table is quicker than walking a
// rotation over the twins each time.
class RingTable {
 public:
  bool Make(const Mesh& m) {
    const std::size_t V = std::size_t(m.vertexCount);
    if (!m_first.AllocateUninitialized(V + 1) || !m_list.AllocateUninitialized(std::size_t(m.halfEdgeCount))) return false;
    long long at = 0;
    for (std::size_t v = 0; v < V; ++v) {
      m_first[std::ptrdiff_t(v)] = int(at);
      at += m.vertices[std::ptrdiff_t(v)].valence;
    }
    m_first[std::ptrdiff_t(V)] = int(at);
    ParallelRanges(V, std::size_t(1) << 15, [&](std::size_t v0, std::size_t v1) {
      for (std::size_t v = v0; v < v1; ++v) {
        int* out = m_list.data() + m_first[std::ptrdiff_t(v)];
        for (const int h : m.Ring(int(v))) *out++ = h;
      }
    });
    return true;
  }
  const int* Of(int v) const { return m_list.data() + m_first[v]; }

 private:
  MeshArray<int> m_first, m_list;
};
inline const double* PositionOf(const Mesh& m, int v) { return m.vertices[v].pos; }

constexpr std::size_t kGrain = std::size_t(1) << 15;  // loops shorter than this stay on one thread

// Sum of term(i) over [0, n) on the pool's threads; a negative term stops the sum and gives -1.
template <class Term>
long long ParallelSum(std::size_t n, Term term) {
  std::atomic<long long> sum{0};
  std::atomic<bool> negative{false};
  ParallelRanges(n, kGrain, [&](std::size_t b, std::size_t e) {
    long long part = 0;
    for (std::size_t i = b; i < e; ++i) {
      const long long t = term(int(i));
      if (t < 0) negative = true;
      part += t;
    }
    sum += part;
  });
  return negative ? -1 : sum.load();
}

// The arrays that the figures read exist and agree: as many half-edges as face corners
// and as ring entries.
bool IsConnected(const Mesh& m) {
  if (m.vertexCount < 0 || m.faceCount < 0 || m.halfEdgeCount < 0) return false;
  if ((m.vertexCount > 0 && !m.vertices.exists()) || (m.faceCount > 0 && !m.faces.exists()) ||
      (m.halfEdgeCount > 0 && !m.HasHalfEdges()))
    return false;
  const long long corners = ParallelSum(std::size_t(m.faceCount), [&](int f) { return (long long)m.FaceSize(f); });
  const long long ringEntries = ParallelSum(std::size_t(m.vertexCount), [&](int v) {
    const int n = ValenceOf(m, v);
    return n < 0 ? -1LL : (long long)n;
  });
  return corners == m.halfEdgeCount && ringEntries == m.halfEdgeCount;
}

// Disjoint sets of 0 ... n - 1: union by rank with path halving.
class DisjointSets {
 public:
  bool Init(int n) {
    if (!m_parent.AllocateUninitialized(std::size_t(n)) || !m_rank.AllocateZeroed(std::size_t(n))) return false;
    int* parent = m_parent.data();
    ParallelRanges(std::size_t(n), kGrain, [parent](std::size_t b, std::size_t e) {
      for (std::size_t i = b; i < e; ++i) parent[i] = int(i);
    });
    return true;
  }
  /// Makes the single elements xs[1 ...] members of the single element xs[0] (several
  /// threads may do so for disjoint lists).
  void Gather(const int* xs, int n) {
    for (int i = 1; i < n; ++i) m_parent[xs[i]] = xs[0];
    if (n > 1) m_rank[xs[0]] = 1;
  }
  int Find(int x) {
    while (m_parent[x] != x) {
      m_parent[x] = m_parent[m_parent[x]];
      x = m_parent[x];
    }
    return x;
  }
  /// Joins the sets of a and b; false when they were one already.
  bool Join(int a, int b) {
    a = Find(a);
    b = Find(b);
    if (a == b) return false;
    if (m_rank[a] < m_rank[b]) std::swap(a, b);
    m_parent[b] = a;
    if (m_rank[a] == m_rank[b]) ++m_rank[a];
    return true;
  }
  bool IsRoot(int x) const { return m_parent[x] == x; }

 private:
  MeshArray<int> m_parent;
  MeshArray<unsigned char> m_rank;
};

// The undirected edges: each half-edge's edge and each edge's first use and number of
// uses (counted up to 3).
struct EdgeTable {
  MeshArray<int> edgeOf;           // per half-edge; -1 where the next corner is the same vertex
  MeshArray<int> firstUse;         // per edge (room for one per half-edge)
  MeshArray<unsigned char> uses;   // per edge
  int count = 0;
};

// Numbers the edges vertex by vertex. At vertex v, a half-edge from v to w joins the edge
// {v, w} that an earlier half-edge of v's ring to w opened, or opens it; except when
// w < v and it has a twin: then a half-edge from w to v exists, met in w's ring before,
// and the edge is its twin's. A half-edge to a smaller w without a twin has no reverse
// anywhere, so its edge is met only in v's ring. `slot[w]` holds the edge last opened
// towards w; those opened at v are the ones numbered from `firstAtV` on.
bool NumberEdges(const Mesh& m, const RingTable& rings, EdgeTable& t) {
  const int V = m.vertexCount, H = m.halfEdgeCount;
  MeshArray<int> slot;
  if (!t.edgeOf.AllocateUninitialized(std::size_t(H)) || !t.firstUse.AllocateUninitialized(std::size_t(H)) ||
      !t.uses.AllocateUninitialized(std::size_t(H)) || !slot.AllocateUninitialized(std::size_t(V)))
    return false;
  for (int v = 0; v < V; ++v) slot[v] = -1;
  int edges = 0;
  for (int v = 0; v < V; ++v) {
    const int firstAtV = edges;
    const int* ring = rings.Of(v);
    const int n = ValenceOf(m, v);
    for (int i = 0; i < n; ++i) {
      const int h = ring[i];
      const int w = ToOf(m, h);
      int e;
      if (w == v) {
        t.edgeOf[h] = -1;
        continue;
      }
      if (w < v && TwinOf(m, h) >= 0) {
        e = t.edgeOf[TwinOf(m, h)];
      } else if (slot[w] >= firstAtV) {
        e = slot[w];
      } else {
        e = slot[w] = edges++;
        t.firstUse[e] = h;
        t.uses[e] = 0;
      }
      t.edgeOf[h] = e;
      if (t.uses[e] < 3) ++t.uses[e];
    }
  }
  t.count = edges;
  return true;
}

// True when the ring of v is in rotation order without a corner followed by v itself:
// each corner then shares an edge with the one before it, so all are one fan.
bool RingIsOneFan(const Mesh& m, const int* ring, int v) {
  const int n = ValenceOf(m, v);
  if (n == 0) return false;
  for (int i = 0; i < n; ++i)
    if (ToOf(m, ring[i]) == v) return false;
  if (!m.vertices[v].ringListed) return true;  // a rotation by construction
  for (int i = 1; i < n; ++i) {
    const int t = TwinOf(m, ring[i - 1]);
    if (t < 0 || NextOf(m, t) != ring[i]) return false;
  }
  return true;
}

// The corner of edge e's first use at vertex v, an end of e.
inline int CornerOfFirstUse(const Mesh& m, const EdgeTable& t, int e, int v) {
  const int h0 = t.firstUse[e];
  return FromOf(m, h0) == v ? h0 : NextOf(m, h0);
}

// Counts of one block of faces, summed in block order so that the totals do not depend
// on the number of threads.
struct FaceSums {
  double area = 0;
  double volume6 = 0;  // six times the signed volume about the centre
  int degenerate = 0;
};

constexpr std::size_t kFaceBlock = std::size_t(1) << 14;

// True when a vertex stands in two corners of the face.
bool RepeatsCorner(const int* verts, int n, std::vector<int>& scratch) {
  if (n <= 16) {
    for (int i = 1; i < n; ++i)
      for (int j = 0; j < i; ++j)
        if (verts[i] == verts[j]) return true;
    return false;
  }
  scratch.assign(verts, verts + n);
  std::sort(scratch.begin(), scratch.end());
  return std::adjacent_find(scratch.begin(), scratch.end()) != scratch.end();
}

void AddFace(const Mesh& m, int f, const double c[3], FaceSums& s, std::vector<int>& scratch) {
  const FaceView face = m.Face(f);
  const int n = face.count;
  if (n < 3) {
    ++s.degenerate;
    return;
  }
  const double* p0 = PositionOf(m, face.verts[0]);
  const double q0[3] = {p0[0] - c[0], p0[1] - c[1], p0[2] - c[2]};
  double vec[3] = {0, 0, 0}, reach = 0, volume6 = 0;
  double prev[3] = {0, 0, 0};  // corner i - 1 relative to corner 0
  for (int i = 1; i < n; ++i) {
    const double* p = PositionOf(m, face.verts[i]);
    const double d[3] = {p[0] - p0[0], p[1] - p0[1], p[2] - p0[2]};
    reach = std::max(reach, d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (i >= 2) {
      const double x[3] = {prev[1] * d[2] - prev[2] * d[1], prev[2] * d[0] - prev[0] * d[2], prev[0] * d[1] - prev[1] * d[0]};
      for (int k = 0; k < 3; ++k) vec[k] += x[k];
      // (q0, q0 + prev, q0 + d) about the centre: q0 . ((q0 + prev) x (q0 + d)) = q0 . (prev x d)
      volume6 += q0[0] * x[0] + q0[1] * x[1] + q0[2] * x[2];
    }
    std::memcpy(prev, d, sizeof prev);
  }
  const double twiceArea = std::sqrt(vec[0] * vec[0] + vec[1] * vec[1] + vec[2] * vec[2]);
  s.area += 0.5 * twiceArea;
  s.volume6 += volume6;
  if (!(twiceArea > 64 * DBL_EPSILON * reach) || RepeatsCorner(face.verts, n, scratch)) ++s.degenerate;
}

// Area, volume and degenerate faces, block by block on the pool's threads.
FaceSums SumFaces(const Mesh& m, const double center[3]) {
  const std::size_t F = std::size_t(m.faceCount);
  const std::size_t blocks = (F + kFaceBlock - 1) / kFaceBlock;
  std::vector<FaceSums> sums(blocks);
  ParallelRanges(blocks, 1, [&](std::size_t b0, std::size_t b1) {
    std::vector<int> scratch;
    for (std::size_t b = b0; b < b1; ++b)
      for (std::size_t f = b * kFaceBlock; f < std::min(F, (b + 1) * kFaceBlock); ++f)
        AddFace(m, int(f), center, sums[b], scratch);
  });
  FaceSums total;
  for (const FaceSums& s : sums) {
    total.area += s.area;
    total.volume6 += s.volume6;
    total.degenerate += s.degenerate;
  }
  return total;
}

inline std::uint64_t Mix(std::uint64_t x) {  // splitmix64's finaliser
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

inline std::uint64_t BitsOf(double x) {
  if (x == 0) x = 0;  // -0 and 0 are one position
  std::uint64_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

inline std::uint64_t PositionHash(const double* p) { return Mix(BitsOf(p[0]) ^ Mix(BitsOf(p[1]) ^ Mix(BitsOf(p[2])))); }

// The distinct positions among the vertices whose hash falls in one part, through an
// open-addressing table of vertex numbers; -1 when memory runs out.
int DistinctPositionsOfPart(const Mesh& m, const std::uint64_t* hashes, std::size_t part, std::size_t parts) {
  const int V = m.vertexCount;
  int members = 0;
  for (int v = 0; v < V; ++v) members += (hashes[v] >> 32) % parts == part ? 1 : 0;
  std::size_t capacity = 16;
  while (capacity < 2 * std::size_t(members)) capacity *= 2;
  MeshArray<int> table;
  if (!table.AllocateUninitialized(capacity)) return -1;
  for (std::size_t i = 0; i < capacity; ++i) table[std::ptrdiff_t(i)] = -1;
  int distinct = 0;
  for (int v = 0; v < V; ++v) {
    if ((hashes[v] >> 32) % parts != part) continue;
    const double* p = PositionOf(m, v);
    for (std::size_t at = hashes[v] & (capacity - 1);; at = (at + 1) & (capacity - 1)) {
      const int u = table[std::ptrdiff_t(at)];
      if (u < 0) {
        table[std::ptrdiff_t(at)] = v;
        ++distinct;
        break;
      }
      const double* q = PositionOf(m, u);
      if (q[0] == p[0] && q[1] == p[1] && q[2] == p[2]) break;
    }
  }
  return distinct;
}

// Vertices at the position of an earlier one: all but the first at each distinct
// position. The positions are split by their hashes into parts counted side by side.
int CountDuplicatePositions(const Mesh& m) {
  const int V = m.vertexCount;
  MeshArray<std::uint64_t> hashes;
  if (!hashes.AllocateUninitialized(std::size_t(V))) return -1;
  ParallelRanges(std::size_t(V), kGrain, [&](std::size_t v0, std::size_t v1) {
    for (std::size_t v = v0; v < v1; ++v) hashes[std::ptrdiff_t(v)] = PositionHash(PositionOf(m, int(v)));
  });
  const std::size_t parts = ParallelPieces(std::size_t(V), std::size_t(1) << 17);
  std::vector<int> distinct(parts, 0);
  ParallelRanges(parts, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) distinct[p] = DistinctPositionsOfPart(m, hashes.data(), p, parts);
  });
  int total = 0;
  for (const int d : distinct) {
    if (d < 0) return -1;
    total += d;
  }
  return V - total;
}

// The faces by their corner counts, and the triangles among them.
void CountFacesByCorners(const Mesh& m, MeshHealth& h) {
  std::vector<int> byCorners;
  for (int f = 0; f < m.faceCount; ++f) {
    const int n = m.FaceSize(f);
    if (std::size_t(n) >= byCorners.size()) byCorners.resize(std::size_t(n) + 1, 0);
    ++byCorners[std::size_t(n)];
  }
  for (std::size_t n = 0; n < byCorners.size(); ++n)
    if (byCorners[n] > 0) h.facesByCorners.emplace_back(int(n), byCorners[n]);
  h.triangles = byCorners.size() > 3 ? byCorners[3] : 0;
}

// Corners join across each edge they touch at the same vertex (and across a corner
// followed by the same vertex); faces join across each edge. The corners of a vertex
// whose ring is one fan are gathered at once (on a closed manifold mesh, all of them).
bool JoinCornersAndFaces(const Mesh& m, const RingTable& rings, const EdgeTable& edges, DisjointSets& corners,
                         DisjointSets& faces) {
  const int V = m.vertexCount, H = m.halfEdgeCount;
  MeshArray<unsigned char> oneFan;
  if (!corners.Init(H) || !faces.Init(m.faceCount) || !oneFan.AllocateUninitialized(std::size_t(V))) return false;
  ParallelRanges(std::size_t(V), kGrain, [&](std::size_t v0, std::size_t v1) {
    for (int v = int(v0); v < int(v1); ++v) {
      oneFan[v] = RingIsOneFan(m, rings.Of(v), v) ? 1 : 0;
      if (oneFan[v]) corners.Gather(rings.Of(v), ValenceOf(m, v));
    }
  });
  for (int he = 0; he < H; ++he) {
    const int e = edges.edgeOf[he], next = NextOf(m, he);
    if (e < 0) {
      corners.Join(he, next);
      continue;
    }
    const int first = edges.firstUse[e];
    if (he == first) continue;
    if (!oneFan[FromOf(m, he)]) corners.Join(he, CornerOfFirstUse(m, edges, e, FromOf(m, he)));
    if (!oneFan[ToOf(m, he)]) corners.Join(next, CornerOfFirstUse(m, edges, e, ToOf(m, he)));
    faces.Join(FaceOf(m, he), FaceOf(m, first));
  }
  return true;
}

// Isolated and non-manifold vertices: the fans of a vertex are the sets of corners that
// have their root among its corners.
void CountVertexFans(const Mesh& m, const RingTable& rings, const DisjointSets& corners, MeshHealth& h, MeshDefects* d) {
  const int V = m.vertexCount;
  auto fansOf = [&](int v) {
    int fans = 0;
    for (int i = 0; i < ValenceOf(m, v); ++i) fans += corners.IsRoot(rings.Of(v)[i]) ? 1 : 0;
    return fans;
  };
  h.isolatedVertices = int(ParallelSum(std::size_t(V), [&](int v) { return ValenceOf(m, v) == 0 ? 1LL : 0LL; }));
  h.nonManifoldVertices = int(ParallelSum(std::size_t(V), [&](int v) { return fansOf(v) > 1 ? 1LL : 0LL; }));
  if (d && h.nonManifoldVertices > 0)
    for (int v = 0; v < V; ++v)
      if (fansOf(v) > 1) d->nonManifoldVertices.push_back(v);
}

// Non-manifold and boundary edges, and the boundary loops: the fans that boundary edges
// touch, joined along those edges.
bool CountEdgesAndLoops(const Mesh& m, const EdgeTable& edges, DisjointSets& corners, MeshHealth& h, MeshDefects* d) {
  MeshArray<unsigned char> touched;
  if (!touched.AllocateZeroed(std::size_t(m.halfEdgeCount))) return false;
  int fanEnds = 0;
  for (int e = 0; e < edges.count; ++e) {
    const int first = edges.firstUse[e];
    if (edges.uses[e] > 2) {
      ++h.nonManifoldEdges;
      if (d) d->nonManifoldEdges.push_back({FromOf(m, first), ToOf(m, first)});
    }
    if (edges.uses[e] != 1) continue;
    ++h.boundaryEdges;
    if (d) d->boundaryEdges.push_back({FromOf(m, first), ToOf(m, first)});
    for (const int c : {corners.Find(first), corners.Find(NextOf(m, first))})
      if (!touched[c]) {
        touched[c] = 1;
        ++fanEnds;
      }
  }
  int joins = 0;
  for (int e = 0; e < edges.count; ++e)
    if (edges.uses[e] == 1) joins += corners.Join(edges.firstUse[e], NextOf(m, edges.firstUse[e])) ? 1 : 0;
  h.boundaryLoops = fanEnds - joins;
  return true;
}

// The bounding box, and area, degenerate faces and (closed meshes only) volume, summed
// about the box's centre.
void MeasureBoundsAndFaces(const Mesh& m, MeshHealth& h) {
  double center[3] = {0, 0, 0};
  if (m.vertexCount > 0) {
    h.hasBounds = true;
    m.GetBounds(h.min, h.max);
    for (int k = 0; k < 3; ++k) {
      h.size[k] = h.max[k] - h.min[k];
      center[k] = h.min[k] + h.size[k] / 2;
    }
  }
  const FaceSums sums = SumFaces(m, center);
  h.area = sums.area;
  h.degenerateFaces = sums.degenerate;
  if (h.closed) h.volume = sums.volume6 / 6;
}

}  // namespace

bool ComputeMeshHealth(const Mesh& m, MeshHealth& health, MeshDefects* defects) {
  if (!IsConnected(m)) return false;
  MeshHealth h;
  MeshDefects d;
  h.vertices = m.vertexCount;
  h.faces = m.faceCount;
  h.halfEdges = m.halfEdgeCount;
  CountFacesByCorners(m, h);

  RingTable rings;
  EdgeTable edges;
  if (!rings.Make(m) || !NumberEdges(m, rings, edges)) return false;
  h.edges = edges.count;

  DisjointSets corners, faces;
  if (!JoinCornersAndFaces(m, rings, edges, corners, faces)) return false;
  for (int f = 0; f < m.faceCount; ++f) h.components += faces.IsRoot(f) ? 1 : 0;
  MeshDefects* wanted = defects ? &d : nullptr;
  CountVertexFans(m, rings, corners, h, wanted);
  if (!CountEdgesAndLoops(m, edges, corners, h, wanted)) return false;
  h.closed = h.faces > 0 && h.boundaryEdges == 0 && h.nonManifoldEdges == 0;

  const int duplicates = CountDuplicatePositions(m);
  if (duplicates < 0) return false;
  h.duplicatePositions = duplicates;
  MeasureBoundsAndFaces(m, h);

  health = std::move(h);
  if (defects) *defects = std::move(d);
  return true;
}
