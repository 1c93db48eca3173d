// BuildConnectivity: half-edges, twins, rotation-ordered vertex rings, boundary flags,
// face and vertex normals, wedges.
//
// The work runs on several threads (Parallel.h) and gives the same mesh as one thread:
// every step either writes its own part of the result or, where order matters (the
// pairing of twins on edges used more than twice), runs in half-edge order.
#include <algorithm>
#include <atomic>
#include <unordered_map>
#include <vector>

#include "Mesh.h"
#include "Parallel.h"

namespace {

constexpr std::size_t kGrain = 1 << 15;  // loops shorter than this stay on one thread

bool FaceIndicesValid(const MeshFace& f, int vertexCount) {
  for (int k = 0; k < f.count; ++k)
    if (f.verts[k] < 0 || f.verts[k] >= vertexCount) return false;
  return true;
}

// The rotation step about a vertex: from a half-edge leaving it to its twin (arriving at
// it) and on to the twin's next (leaving it again). -1 when there is no twin.
inline int RotationStep(const HalfEdge* he, int h) {
  const int t = he[h].twin;
  return t < 0 ? -1 : he[t].next;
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
// unbounded on a cycle. A start s succeeds exactly when run(s) >= n - 1.
void OrderBoundaryRing(const HalfEdge* he, const int* list, int n, int* ring, std::vector<int>& run,
                       std::vector<int>& state, std::vector<int>& path) {
  const int kUnbounded = n;  // at least n - 1 steps
  const int v = he[list[0]].from;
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
      const int nextHe = RotationStep(he, list[cur]);
      const int slot = nextHe < 0 || he[nextHe].from != v ? -1 : SlotOf(list, n, nextHe);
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
    for (int i = 1; i < n; ++i) ring[i] = h = RotationStep(he, h);
    return;
  }
  for (int i = 0; i < n; ++i) ring[i] = list[i];
}

// True when the ring holds each half-edge of the (sorted) list exactly once.
bool VisitsEachOnce(const HalfEdge* he, const int* ring, const int* list, int n, int v, std::vector<int>& seen) {
  seen.assign(std::size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    const int h = ring[i];
    if (h < 0 || he[h].from != v) return false;
    const int slot = SlotOf(list, n, h);
    if (slot < 0 || seen[std::size_t(slot)]) return false;
    seen[std::size_t(slot)] = 1;
  }
  return true;
}

// Sorts a list of half-edges and, along with it, their end vertices (held in the toWedge
// fields of the half-edges at the same places; see BuildConnectivity). Insertion sort, as
// the lists are short and nearly sorted; a long unsorted one goes through a copy.
void SortList(int* list, HalfEdge* place, int n) {
  int i = 1;
  while (i < n && list[i - 1] < list[i]) ++i;
  if (i >= n) return;
  if (n > 64) {
    std::vector<std::pair<int, int>> pairs(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) pairs[std::size_t(k)] = {list[k], place[k].toWedge};
    std::sort(pairs.begin(), pairs.end());
    for (int k = 0; k < n; ++k) {
      list[k] = pairs[std::size_t(k)].first;
      place[k].toWedge = pairs[std::size_t(k)].second;
    }
    return;
  }
  for (; i < n; ++i) {
    const int x = list[i], y = place[i].toWedge;
    int j = i;
    for (; j > 0 && list[j - 1] > x; --j) {
      list[j] = list[j - 1];
      place[j].toWedge = place[j - 1].toWedge;
    }
    list[j] = x;
    place[j].toWedge = y;
  }
}

// Adds 1 to a counter, atomically when other threads may add to it too.
inline int FetchAdd(int& counter, bool atomic) {
  if (!atomic) return counter++;
  return std::atomic_ref<int>(counter).fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

int Mesh::BuildConnectivity() {
  if (!vertices.exists() || !faces.exists()) return 0;
  const std::size_t V = std::size_t(vertexCount), F = std::size_t(faceCount);

  // Faces are handled in ranges; each range's half-edges start after all earlier ranges'.
  const std::size_t ranges = std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(ThreadCount()) * 4, F / kGrain));
  std::vector<long long> rangeCorners(ranges + 1, 0);
  std::atomic<bool> valid{true};
  ParallelRanges(ranges, 1, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t r = r0; r < r1; ++r) {
      long long sum = 0;
      for (std::size_t f = F * r / ranges; f < F * (r + 1) / ranges; ++f) {
        if (faces[f].count < 0 || !FaceIndicesValid(faces[f], vertexCount)) valid = false;
        sum += faces[f].count;
      }
      rangeCorners[r + 1] = sum;
    }
  });
  if (!valid) return 0;
  for (std::size_t r = 0; r < ranges; ++r) rangeCorners[r + 1] += rangeCorners[r];
  const long long corners = rangeCorners[ranges];
  if (corners > 0x7fffffff) return 0;
  const std::size_t H = std::size_t(corners);

  // Everything that can run out of memory is taken before the mesh changes.
  MeshArray<int> first;  // vertex v's outgoing half-edges are ring storage [first[v], first[v + 1])
  MeshArray<int> fill;
  MeshArray<HalfEdge> newHalfEdges;
  if (!newHalfEdges.AllocateUninitialized(H) || !first.AllocateUninitialized(V + 1) || !fill.AllocateUninitialized(V + 1))
    return 0;
  const bool makeWedges = !wedges.exists() || wedgeCount != vertexCount;
  MeshArray<Wedge> newWedges;
  if (makeWedges && !AllocateWedges(newWedges, vertexCount)) return 0;
  IndexPool rings;
  int* ringBase = H > 0 ? rings.Take(H) : nullptr;
  if (H > 0 && !ringBase) return 0;

  halfEdges = std::move(newHalfEdges);
  halfEdgeCount = int(H);
  HalfEdge* he = halfEdges.data();
  // While the twins are sought, the toWedge field of half-edge i holds the end vertex of
  // entry i of the outgoing lists, so that a vertex's list and its end vertices lie side
  // by side; it is set to `to` again when the rings are made.
  auto outTo = [he](int at) -> int& { return he[at].toWedge; };
  int* count = fill.data();  // outgoing half-edges per vertex, counted first
  ParallelRanges(V, kGrain, [&](std::size_t v0, std::size_t v1) { std::fill(count + v0, count + v1, 0); });

  // Half-edges face by face, corner by corner, with the face geometry.
  const bool threadedFaces = ParallelPieces(ranges, 1) > 1;
  ParallelRanges(ranges, 1, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t r = r0; r < r1; ++r) {
      int k = int(rangeCorners[r]);
      for (int fi = int(F * r / ranges); fi < int(F * (r + 1) / ranges); ++fi) {
        MeshFace& f = faces[fi];
        ComputeFaceGeometry(fi);
        const int n = f.count;
        const int base = k;
        for (int l = 0; l < n; ++l, ++k) {
          const int g = f.verts[l];
          f.halfEdges[l] = k;
          FetchAdd(count[g], threadedFaces);
          HalfEdge& e = he[k];
          e.face = fi;
          e.from = e.fromWedge = g;
          e.to = f.verts[l + 1 < n ? l + 1 : 0];
          e.next = l + 1 < n ? k + 1 : base;
          e.twin = -1;
          e.cut = 0;
        }
      }
    }
  });

  // Outgoing lists: offsets from the counts, then every half-edge into the list of its
  // start vertex (in any order) and each list sorted, which gives creation order.
  {
    const std::size_t pieces = std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(ThreadCount()), V / kGrain));
    std::vector<long long> pieceSum(pieces + 1, 0);
    ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
      for (std::size_t p = p0; p < p1; ++p) {
        long long s = 0;
        for (std::size_t v = V * p / pieces; v < V * (p + 1) / pieces; ++v) s += count[v];
        pieceSum[p + 1] = s;
      }
    });
    for (std::size_t p = 0; p < pieces; ++p) pieceSum[p + 1] += pieceSum[p];
    ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
      for (std::size_t p = p0; p < p1; ++p) {
        int at = int(pieceSum[p]);
        for (std::size_t v = V * p / pieces; v < V * (p + 1) / pieces; ++v) {
          first[std::ptrdiff_t(v)] = at;
          at += count[v];
          count[v] = first[std::ptrdiff_t(v)];  // from here on: the next free place in v's list
        }
      }
    });
    first[std::ptrdiff_t(V)] = int(H);
  }
  const bool threadedScatter = ParallelPieces(H, kGrain) > 1;
  ParallelRanges(H, kGrain, [&](std::size_t h0, std::size_t h1) {
    for (std::size_t h = h0; h < h1; ++h) {
      const int at = FetchAdd(count[he[h].from], threadedScatter);
      ringBase[at] = int(h);
      outTo(at) = he[h].to;
    }
  });
  if (threadedScatter)
    ParallelRanges(V, kGrain, [&](std::size_t v0, std::size_t v1) {
      for (std::size_t v = v0; v < v1; ++v) {
        const int at = first[std::ptrdiff_t(v)], n = first[std::ptrdiff_t(v) + 1] - at;
        SortList(ringBase + at, he + at, n);
      }
    });
  fill.Free();

  // Twins: for half-edge j from a to b, the candidate is the first half-edge leaving b that
  // returns to a. Short lists are scanned; a vertex with very many half-edges gets a table
  // from end vertex to the first of its half-edges that ends there, so the search stays
  // linear on any input. The candidates are found in parallel and stored in `twin`.
  constexpr int kScanLimit = 64;
  std::atomic<bool> longLists{false};
  ParallelRanges(V, kGrain, [&](std::size_t v0, std::size_t v1) {
    for (std::size_t v = v0; v < v1; ++v)
      if (first[std::ptrdiff_t(v) + 1] - first[std::ptrdiff_t(v)] > kScanLimit) {
        longLists = true;
        return;
      }
  });
  const bool anyLong = longLists.load();
  std::vector<int> tableOf(anyLong ? V : 0, -1);  // none for the usual meshes
  std::vector<std::unordered_map<int, int>> tables;
  for (std::size_t b = 0; b < tableOf.size(); ++b) {
    const int n = first[std::ptrdiff_t(b) + 1] - first[std::ptrdiff_t(b)];
    if (n <= kScanLimit) continue;
    const int at = first[std::ptrdiff_t(b)];
    tableOf[b] = int(tables.size());
    tables.emplace_back();
    tables.back().reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) tables.back().emplace(outTo(at + i), ringBase[at + i]);  // keeps the first
  }
  std::atomic<bool> symmetric{true};  // every candidate's candidate is the half-edge itself
  ParallelRanges(H, kGrain, [&](std::size_t j0, std::size_t j1) {
    for (std::size_t j = j0; j < j1; ++j) {
      const int a = he[j].from, b = he[j].to;
      int t = -1;
      if (!anyLong || tableOf[std::size_t(b)] < 0) {
        const int begin = first[b], end = first[b + 1];
        for (int i = begin; i < end; ++i)
          if (he[i].toWedge == a) {
            t = ringBase[i];
            break;
          }
      } else {
        const auto& table = tables[std::size_t(tableOf[std::size_t(b)])];
        auto it = table.find(a);
        if (it != table.end()) t = it->second;
      }
      he[j].twin = t;
      // t's candidate is j when j is the first half-edge leaving a that returns to b.
      if (t >= 0 && symmetric.load(std::memory_order_relaxed)) {
        int back = -1;
        if (!anyLong || tableOf[std::size_t(a)] < 0) {
          const int begin = first[a], end = first[a + 1];
          for (int i = begin; i < end; ++i)
            if (he[i].toWedge == b) {
              back = ringBase[i];
              break;
            }
        } else {
          const auto& table = tables[std::size_t(tableOf[std::size_t(a)])];
          auto it = table.find(b);
          if (it != table.end()) back = it->second;
        }
        if (back != int(j)) symmetric.store(false, std::memory_order_relaxed);
      }
    }
  });
  // Where every candidate's candidate is the half-edge itself (each edge used at most once
  // in each direction), the candidates are the twins. Otherwise they are paired in
  // half-edge order: a half-edge without a twin yet takes its candidate, and the
  // candidate takes it (a later half-edge may so take an earlier one's partner).
  if (!symmetric) {
    std::vector<int> candidate(H);
    for (std::size_t j = 0; j < H; ++j) {
      candidate[j] = he[j].twin;
      he[j].twin = -1;
    }
    for (std::size_t j = 0; j < H; ++j) {
      if (he[j].twin != -1) continue;
      const int t = candidate[j];
      if (t >= 0) {
        he[j].twin = t;
        he[t].twin = int(j);
      }
    }
  }
  // A half-edge that ends without a twin has no candidate, and one without a candidate
  // never gets a twin: the boundary vertices are the start vertices of such half-edges.

  if (makeWedges) {
    wedges = std::move(newWedges);
    wedgeCount = vertexCount;
    wedgeCapacity = 2 * vertexCount;
  }

  // Rings in the storage order of the outgoing lists, boundary flags and vertex normals.
  m_rings = std::move(rings);
  ParallelRanges(V, kGrain, [&](std::size_t v0, std::size_t v1) {
    std::vector<int> run, state, path, list;
    for (int vi = int(v0); vi < int(v1); ++vi) {
      MeshVertex& v = vertices[vi];
      wedges[vi].vertex = vi;
      for (int i = first[vi]; i < first[vi + 1]; ++i) he[i].toWedge = he[i].to;
      const int n = first[vi + 1] - first[vi];
      v.valence = n;
      int* ring = ringBase + first[vi];
      for (int i = 0; i < n; ++i)
        if (he[ring[i]].twin < 0) v.boundary = 1;
      if (n < 2) v.boundary = 1;
      if (n == 0) {
        v.ring = nullptr;
        continue;
      }
      v.ring = ring;
      list.assign(ring, ring + n);
      if (!v.boundary) {
        int h = list[0];
        ring[0] = h;
        for (int i = 1; i < n; ++i) ring[i] = h = he[he[h].twin].next;
      } else if (n > 1) {
        OrderBoundaryRing(he, list.data(), n, ring, run, state, path);
      }
      // Where the faces about v form several fans the walk repeats half-edges and misses
      // others; such a vertex keeps its half-edges in creation order.
      if (n > 1 && !VisitsEachOnce(he, ring, list.data(), n, vi, state)) std::copy(list.begin(), list.end(), ring);
      if (!normalsGiven) ComputeVertexNormal(vi);
    }
  });
  return 1;
}
