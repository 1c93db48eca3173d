// BuildConnectivity: half-edges, twins, rotation-ordered vertex rings, boundary flags,
// face and vertex normals, wedges.
//
// The work runs on several threads (Parallel.h) and gives the same mesh as one thread:
// every step either writes its own part of the result or, where order matters (the
// pairing of twins on edges used more than twice), runs in half-edge order.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "Mesh.h"
#include "MeshCheck.h"
#include "Parallel.h"

namespace {

constexpr std::size_t kGrain = 1 << 15;  // loops shorter than this stay on one thread

// The rotation step about a vertex: from a half-edge leaving it to its twin (arriving at
// it) and on to the twin's next (leaving it again). -1 when there is no twin.
inline int RotationStep(const Mesh& m, int h) {
  const int t = m.Twin(h);
  return t < 0 ? -1 : m.Next(t);
}

// Position of half-edge h in a vertex's list of outgoing half-edges, which is sorted by
// index; -1 when h is not in it.
inline int SlotOf(const int* list, int n, int h) {
  const int* at = std::lower_bound(list, list + n, h);
  return at != list + n && *at == h ? int(at - list) : -1;
}

// Ring order of a boundary vertex: the first start s of the creation-order list L from
// which n - 1 rotation steps can be made wins; the creation order when none can.
// Instead of trying every start (quadratic in the valence), count for each half-edge how
// many steps can be made from it: run(h) = 0 without a twin, else 1 + run(step(h)), and
// unbounded on a cycle. A start s succeeds exactly when run(s) >= n - 1. True when one
// did (the ring is then a rotation).
bool OrderBoundaryRing(const Mesh& m, const int* list, int n, int* ring, std::vector<int>& run,
                       std::vector<int>& state, std::vector<int>& path) {
  const int kUnbounded = n;  // at least n - 1 steps
  const int v = m.From(list[0]);
  run.assign(std::size_t(n), 0);
  state.assign(std::size_t(n), 0);  // 0 new, 1 on the current path, 2 done
  for (int s = 0; s < n; ++s) {
    if (state[std::size_t(s)] == 2) continue;
    path.clear();
    int cur = s;
    int tail;  // run of the element after the path's end; -1 when the path ends without a twin
    while (true) {
      if (state[std::size_t(cur)] == 2) { tail = run[std::size_t(cur)]; break; }
      if (state[std::size_t(cur)] == 1) { tail = kUnbounded; break; }  // a cycle: no end
      state[std::size_t(cur)] = 1;
      path.push_back(cur);
      const int nextHe = RotationStep(m, list[cur]);
      const int slot = nextHe < 0 || m.From(nextHe) != v ? -1 : SlotOf(list, n, nextHe);
      if (slot < 0) { tail = -1; break; }
      cur = slot;
    }
    for (std::size_t k = path.size(); k-- > 0;) {
      const int r = tail < 0 ? 0 : std::min(tail + 1, kUnbounded);
      run[std::size_t(path[k])] = r;
      state[std::size_t(path[k])] = 2;
      tail = r;
    }
  }
  for (int s = 0; s < n; ++s) {
    if (run[std::size_t(s)] < n - 1) continue;
    int h = list[s];
    ring[0] = h;
    for (int i = 1; i < n; ++i) ring[i] = h = RotationStep(m, h);
    return true;
  }
  for (int i = 0; i < n; ++i) ring[i] = list[i];
  return false;
}

// True when the ring holds each half-edge of the (sorted) list exactly once.
bool VisitsEachOnce(const Mesh& m, const int* ring, const int* list, int n, int v, std::vector<int>& seen) {
  seen.assign(std::size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    const int h = ring[i];
    if (h < 0 || m.From(h) != v) return false;
    const int slot = SlotOf(list, n, h);
    if (slot < 0 || seen[std::size_t(slot)]) return false;
    seen[std::size_t(slot)] = 1;
  }
  return true;
}

// Sorts a list of half-edges and, along with it, their end vertices. Insertion sort, as
// the lists are short and nearly sorted; a long unsorted one goes through a copy.
void SortList(int* list, int* ends, int n) {
  int i = 1;
  while (i < n && list[i - 1] < list[i]) ++i;
  if (i >= n) return;
  if (n > 64) {
    std::vector<std::pair<int, int>> pairs(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) pairs[std::size_t(k)] = {list[k], ends[k]};
    std::sort(pairs.begin(), pairs.end());
    for (int k = 0; k < n; ++k) {
      list[k] = pairs[std::size_t(k)].first;
      ends[k] = pairs[std::size_t(k)].second;
    }
    return;
  }
  for (; i < n; ++i) {
    const int x = list[i], y = ends[i];
    int j = i;
    for (; j > 0 && list[j - 1] > x; --j) {
      list[j] = list[j - 1];
      ends[j] = ends[j - 1];
    }
    list[j] = x;
    ends[j] = y;
  }
}

// Adds 1 to a counter, atomically when other threads may add to it too.
inline int FetchAdd(int& counter, bool atomic) {
  if (!atomic) return counter++;
  return std::atomic_ref<int>(counter).fetch_add(1, std::memory_order_relaxed);
}

// The faces in consecutive ranges, handled one range per task; each range's half-edges
// follow all earlier ranges' half-edges.
struct FaceRanges {
  std::size_t count = 1;
  bool triangles = true;  // every face has three corners
  std::vector<long long> firstCorner;  // count + 1 entries: corners before each range, then all corners
  std::size_t Begin(std::size_t r, std::size_t faces) const { return faces * r / count; }
  std::size_t End(std::size_t r, std::size_t faces) const { return faces * (r + 1) / count; }
};

// Checks every face's corners and counts the corners before each range. False when a
// face has a negative count or names a vertex outside the mesh, or when there are more
// corners than half-edge indices.
bool CountCorners(const Mesh& m, FaceRanges& ranges) {
  const std::size_t F = std::size_t(m.faceCount);
  ranges.count = std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(ThreadCount()) * 4, F / kGrain));
  ranges.firstCorner.assign(ranges.count + 1, 0);
  std::atomic<bool> valid{true}, triangles{true};
  ParallelRanges(ranges.count, 1, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t r = r0; r < r1; ++r) {
      long long sum = 0;
      bool three = true;
      for (std::size_t f = ranges.Begin(r, F); f < ranges.End(r, F); ++f) {
        const FaceView face = m.Face(int(f));
        if (face.count < 0 || !FaceIndicesValid(face, m.vertexCount)) valid = false;
        three = three && face.count == 3;
        sum += face.count;
      }
      ranges.firstCorner[r + 1] = sum;
      if (!three) triangles = false;
    }
  });
  if (!valid) return false;
  ranges.triangles = triangles;
  for (std::size_t r = 0; r < ranges.count; ++r) ranges.firstCorner[r + 1] += ranges.firstCorner[r];
  return ranges.firstCorner[ranges.count] <= 0x7fffffff;
}

// The vertices' outgoing half-edges as lists side by side: vertex v's list is entries
// first[v] ... first[v + 1] - 1 of `halfEdge` (which becomes the ring storage) and of
// `to` (their end vertices, so that a list and its ends lie together).
struct OutgoingLists {
  MeshArray<int> count;   // V: half-edges leaving each vertex
  MeshArray<int> first;   // V + 1
  MeshArray<int> cursor;  // V: the next free entry of each list while the lists fill
  MeshArray<int> to;      // H
  int* halfEdge = nullptr;

  bool Allocate(std::size_t V, std::size_t H, MeshArray<int>& rings) {
    if (!count.AllocateUninitialized(V) || !first.AllocateUninitialized(V + 1) || !cursor.AllocateUninitialized(V) ||
        !to.AllocateUninitialized(H) || !rings.AllocateUninitialized(H))
      return false;
    halfEdge = rings.data();
    return true;
  }
  int Begin(std::size_t v) const { return first[std::ptrdiff_t(v)]; }
  int End(std::size_t v) const { return first[std::ptrdiff_t(v) + 1]; }
  int Size(std::size_t v) const { return End(v) - Begin(v); }
};

// The corners face by face into one array (`corners`, one entry per corner) and, unless
// every face is a triangle, each face's first corner (`first`, faceCount + 1 entries).
void LayOutCorners(const Mesh& m, const FaceRanges& ranges, int* corners, int* first) {
  const std::size_t F = std::size_t(m.faceCount);
  ParallelRanges(ranges.count, 1, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t r = r0; r < r1; ++r) {
      int k = int(ranges.firstCorner[r]);
      for (int fi = int(ranges.Begin(r, F)); fi < int(ranges.End(r, F)); ++fi) {
        const FaceView f = m.Face(fi);
        if (first) first[fi] = k;
        if (f.count > 0) std::copy(f.verts, f.verts + f.count, corners + k);
        k += f.count;
      }
    }
  });
  if (first) first[F] = int(ranges.firstCorner[ranges.count]);
}

// The stored half-edge fields, written by BuildConnectivity's steps.
struct HalfEdgeArrays {
  int* twin = nullptr;
  unsigned char* cut = nullptr;
  int* faceOf = nullptr;  // null when every face is a triangle
};

// Half-edges face by face, corner by corner, with the face geometry and (when given room)
// the face of each half-edge; counts the half-edges leaving each vertex.
void MakeHalfEdges(Mesh& m, const FaceRanges& ranges, MeshArray<int>& count, const HalfEdgeArrays& he) {
  const std::size_t V = std::size_t(m.vertexCount), F = std::size_t(m.faceCount);
  int* leaving = count.data();
  ParallelRanges(V, kGrain, [&](std::size_t v0, std::size_t v1) { std::fill(leaving + v0, leaving + v1, 0); });
  const bool threaded = ParallelPieces(ranges.count, 1) > 1;
  ParallelRanges(ranges.count, 1, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t r = r0; r < r1; ++r) {
      int k = int(ranges.firstCorner[r]);
      for (int fi = int(ranges.Begin(r, F)); fi < int(ranges.End(r, F)); ++fi) {
        const FaceView f = m.Face(fi);
        if (f.count >= 3) {
          m.ComputeFaceGeometry(fi);
        } else {
          double* normal = m.faces[fi].normal;
          normal[0] = normal[1] = 0;
          normal[2] = 1;
        }
        for (int l = 0; l < f.count; ++l, ++k) {
          FetchAdd(leaving[f.verts[l]], threaded);
          he.twin[k] = -1;
          he.cut[k] = 0;
          if (he.faceOf) he.faceOf[k] = fi;
        }
      }
    }
  });
}

// The lists' places from the counts, then every half-edge into the list of its start
// vertex (in any order when threaded) and each list sorted, which gives creation order.
void FillOutgoingLists(const Mesh& m, OutgoingLists& lists) {
  const std::size_t V = std::size_t(m.vertexCount), H = std::size_t(m.halfEdgeCount);
  const std::size_t pieces = std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(ThreadCount()), V / kGrain));
  std::vector<long long> pieceSum(pieces + 1, 0);
  ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) {
      long long s = 0;
      for (std::size_t v = V * p / pieces; v < V * (p + 1) / pieces; ++v) s += lists.count[std::ptrdiff_t(v)];
      pieceSum[p + 1] = s;
    }
  });
  for (std::size_t p = 0; p < pieces; ++p) pieceSum[p + 1] += pieceSum[p];
  ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) {
      int at = int(pieceSum[p]);
      for (std::size_t v = V * p / pieces; v < V * (p + 1) / pieces; ++v) {
        lists.first[std::ptrdiff_t(v)] = lists.cursor[std::ptrdiff_t(v)] = at;
        at += lists.count[std::ptrdiff_t(v)];
      }
    }
  });
  lists.first[std::ptrdiff_t(V)] = int(H);

  int* cursor = lists.cursor.data();
  const bool threaded = ParallelPieces(H, kGrain) > 1;
  ParallelRanges(H, kGrain, [&](std::size_t h0, std::size_t h1) {
    for (std::size_t h = h0; h < h1; ++h) {
      const int at = FetchAdd(cursor[m.From(int(h))], threaded);
      lists.halfEdge[at] = int(h);
      lists.to[at] = m.To(int(h));
    }
  });
  if (threaded)
    ParallelRanges(V, kGrain, [&](std::size_t v0, std::size_t v1) {
      for (std::size_t v = v0; v < v1; ++v) SortList(lists.halfEdge + lists.Begin(v), lists.to.data() + lists.Begin(v), lists.Size(v));
    });
}

// For each half-edge from a to b the twin candidate: the first half-edge leaving b that
// returns to a. Short lists are scanned; a vertex with very many half-edges gets a table
// from end vertex to the first of its half-edges that ends there, so that the search
// stays linear on any input.
class TwinCandidates {
 public:
  explicit TwinCandidates(const OutgoingLists& lists, std::size_t V) : m_lists(lists) {
    std::atomic<bool> longLists{false};
    ParallelRanges(V, kGrain, [&](std::size_t v0, std::size_t v1) {
      for (std::size_t v = v0; v < v1; ++v)
        if (lists.Size(v) > kScanLimit) {
          longLists = true;
          return;
        }
    });
    if (!longLists) return;  // no tables for the usual meshes
    m_tableOf.assign(V, -1);
    for (std::size_t b = 0; b < V; ++b) {
      const int n = lists.Size(b);
      if (n <= kScanLimit) continue;
      const int at = lists.Begin(b);
      m_tableOf[b] = int(m_tables.size());
      m_tables.emplace_back();
      m_tables.back().reserve(std::size_t(n));
      for (int i = 0; i < n; ++i) m_tables.back().emplace(lists.to[at + i], lists.halfEdge[at + i]);  // keeps the first
    }
  }

  /// The first half-edge leaving b that ends at a, or -1.
  int From(int b, int a) const {
    if (m_tableOf.empty() || m_tableOf[std::size_t(b)] < 0) {
      const int end = m_lists.End(std::size_t(b));
      for (int i = m_lists.Begin(std::size_t(b)); i < end; ++i)
        if (m_lists.to[i] == a) return m_lists.halfEdge[i];
      return -1;
    }
    const auto& table = m_tables[std::size_t(m_tableOf[std::size_t(b)])];
    const auto it = table.find(a);
    return it == table.end() ? -1 : it->second;
  }

 private:
  static constexpr int kScanLimit = 64;
  const OutgoingLists& m_lists;
  std::vector<int> m_tableOf;  // per vertex: its table, or -1
  std::vector<std::unordered_map<int, int>> m_tables;
};

// Twins. The candidates are found in parallel and stored in `twin`. Where every
// candidate's candidate is the half-edge itself (each edge used at most once in each
// direction), the candidates are the twins. Otherwise they are paired in half-edge
// order: a half-edge without a twin yet takes its candidate, and the candidate takes it
// (a later half-edge may so take an earlier one's partner). A half-edge that ends
// without a twin has no candidate, and one without a candidate never gets a twin.
void FindTwins(const Mesh& m, const OutgoingLists& lists, int* twin) {
  const std::size_t H = std::size_t(m.halfEdgeCount);
  const TwinCandidates candidates(lists, std::size_t(m.vertexCount));
  std::atomic<bool> symmetric{true};
  ParallelRanges(H, kGrain, [&](std::size_t j0, std::size_t j1) {
    for (std::size_t j = j0; j < j1; ++j) {
      const int a = m.From(int(j)), b = m.To(int(j));
      const int t = candidates.From(b, a);
      twin[j] = t;
      if (t >= 0 && symmetric.load(std::memory_order_relaxed) && candidates.From(a, b) != int(j))
        symmetric.store(false, std::memory_order_relaxed);
    }
  });
  if (symmetric) return;
  std::vector<int> candidate(H);
  for (std::size_t j = 0; j < H; ++j) {
    candidate[j] = twin[j];
    twin[j] = -1;
  }
  for (std::size_t j = 0; j < H; ++j) {
    if (twin[j] != -1) continue;
    const int t = candidate[j];
    if (t >= 0) {
      twin[j] = t;
      twin[t] = int(j);
    }
  }
}

// Rings in the storage order of the outgoing lists, boundary flags, wedge owners and
// vertex normals. The boundary vertices are the start vertices of half-edges without a
// twin, and those with fewer than two half-edges.
void MakeRings(Mesh& m, const OutgoingLists& lists) {
  ParallelRanges(std::size_t(m.vertexCount), kGrain, [&](std::size_t v0, std::size_t v1) {
    std::vector<int> run, state, path, list;
    for (int vi = int(v0); vi < int(v1); ++vi) {
      MeshVertex& v = m.vertices[vi];
      if (m.wedges.exists()) m.wedges[vi].vertex = vi;
      const int n = lists.Size(std::size_t(vi));
      v.valence = unsigned(n);
      v.ringStart = lists.Begin(std::size_t(vi));
      v.ringListed = 1;  // until the rings are made compact
      int* ring = lists.halfEdge + v.ringStart;
      for (int i = 0; i < n; ++i)
        if (m.Twin(ring[i]) < 0) v.boundary = 1;
      if (n < 2) v.boundary = 1;
      if (n == 0) continue;
      list.assign(ring, ring + n);
      bool rotation = true;
      if (!v.boundary) {
        int h = list[0];
        ring[0] = h;
        for (int i = 1; i < n; ++i) ring[i] = h = m.Next(m.Twin(h));
      } else if (n > 1) {
        rotation = OrderBoundaryRing(m, list.data(), n, ring, run, state, path);
      }
      // Where the faces about v form several fans the walk repeats half-edges and misses
      // others; such a vertex keeps its half-edges in creation order.
      if (n > 1 && rotation && !VisitsEachOnce(m, ring, list.data(), n, vi, state)) {
        std::copy(list.begin(), list.end(), ring);
        rotation = false;
      }
      if (rotation) {  // given by its first half-edge
        v.ringStart = ring[0];
        v.ringListed = 0;
      }
      if (!m.normalsGiven) m.ComputeVertexNormal(vi, ring);
    }
  });
}

// The rings that are no rotations move from the storage of all of them into one of their
// own, in vertex order, unless they are most of it (then it stays as it is). Returns the
// storage's size.
std::size_t CompactListedRings(Mesh& m, MeshArray<int>& rings, std::size_t H) {
  const std::size_t V = std::size_t(m.vertexCount);
  const std::size_t pieces = std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(ThreadCount()), V / kGrain));
  std::vector<long long> listed(pieces + 1, 0);
  ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) {
      long long s = 0;
      for (std::size_t v = V * p / pieces; v < V * (p + 1) / pieces; ++v) {
        const MeshVertex& x = m.vertices[std::ptrdiff_t(v)];
        if (x.ringListed) s += x.valence;
      }
      listed[p + 1] = s;
    }
  });
  for (std::size_t p = 0; p < pieces; ++p) listed[p + 1] += listed[p];
  const std::size_t total = std::size_t(listed[pieces]);
  MeshArray<int> compact;
  if (2 * total > H || !compact.AllocateUninitialized(total)) return H;
  ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) {
      long long at = listed[p];
      for (std::size_t v = V * p / pieces; v < V * (p + 1) / pieces; ++v) {
        MeshVertex& x = m.vertices[std::ptrdiff_t(v)];
        if (!x.ringListed) continue;
        std::copy(rings.data() + x.ringStart, rings.data() + x.ringStart + x.valence, compact.data() + at);
        x.ringStart = int(at);
        at += x.valence;
      }
    }
  });
  rings = std::move(compact);
  return total;
}

}  // namespace

int Mesh::BuildConnectivity() {
  if (!vertices.exists() || !faces.exists()) return 0;
  FaceRanges ranges;
  if (!CountCorners(*this, ranges)) return 0;
  const std::size_t V = std::size_t(vertexCount), F = std::size_t(faceCount);
  const std::size_t H = std::size_t(ranges.firstCorner[ranges.count]);

  // The corners as the reader gave them are laid out face by face. The faces stay what
  // they were, so the mesh is unchanged if memory runs out later; the reader's storage is
  // freed first, so that the half-edges can take its place.
  if (m_faceInput.exists() || !m_cornerVertex.exists()) {
    MeshArray<int> corners, first;
    if (!corners.AllocateUninitialized(H) || (!ranges.triangles && !first.AllocateUninitialized(F + 1))) return 0;
    LayOutCorners(*this, ranges, corners.data(), first.exists() ? first.data() : nullptr);
    m_faceInput.Free();
    m_corners.Clear();
    m_cornerVertex = std::move(corners);
    m_faceFirst = std::move(first);
    halfEdgeCount = 0;
    m_twin.Free();
    m_cut.Free();
    m_faceOfHalfEdge.Free();
    m_cornerWedges.Free();
  }

  // Everything else that can run out of memory is taken before the half-edges change.
  MeshArray<int> twin, faceOf;
  MeshArray<unsigned char> cut;
  OutgoingLists lists;
  MeshArray<int> rings;
  if (!twin.AllocateUninitialized(H) || !cut.AllocateUninitialized(H) || !lists.Allocate(V, H, rings)) return 0;
  if (!ranges.triangles && !faceOf.AllocateUninitialized(H)) return 0;
  BlockReuse::ReleaseKept();  // what the reader freed and nothing above took
  // Wedge records are kept where the reader made them for texture coordinates.
  const bool keepWedges = wedges.exists() && wedgeCount >= vertexCount;

  m_twin = std::move(twin);
  m_cut = std::move(cut);
  halfEdgeCount = int(H);
  m_faceOfHalfEdge = std::move(faceOf);
  m_cornerWedges.Free();
  SetDegenerateNormalLimit();
  MakeHalfEdges(*this, ranges, lists.count,
                {m_twin.data(), m_cut.data(), m_faceOfHalfEdge.exists() ? m_faceOfHalfEdge.data() : nullptr});
  FillOutgoingLists(*this, lists);
  lists.count.Free();
  lists.cursor.Free();
  FindTwins(*this, lists, m_twin.data());
  lists.to.Free();
  if (!keepWedges) {
    wedges.Free();
    wedgeCount = vertexCount;
    wedgeCapacity = 0;
  }
  m_rings = std::move(rings);
  m_ringStorageSize = H;
  MakeRings(*this, lists);
  m_ringStorageSize = CompactListedRings(*this, m_rings, H);
#ifndef NDEBUG
  if (const std::string problem = CheckMeshInvariants(*this); !problem.empty()) {
    std::fprintf(stderr, "BuildConnectivity broke an invariant: %s\n", problem.c_str());
    std::abort();
  }
#endif
  return 1;
}
