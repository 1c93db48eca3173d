// BuildConnectivity: half-edges, twins, rotation-ordered vertex rings, boundary flags,
// face and vertex normals, wedges.
#include <algorithm>
#include <atomic>
#include <memory>
#include <new>
#include <unordered_map>
#include <vector>

#include "Mesh.h"
#include "Parallel.h"

namespace {

// Half-edges leaving each vertex in creation order, stored as one array with offsets
// (vertex v's list is out[first[v]] ... out[first[v + 1] - 1]).
struct OutgoingLists {
  std::vector<int> first;
  std::unique_ptr<int[]> out;
  std::unique_ptr<int[]> slot;  // position of half-edge h within its start vertex's list
};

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

// Ring order of a boundary vertex: the first start s of the creation-order list L from
// which n - 1 rotation steps can be made wins; the creation order when none can.
// Instead of trying every start (quadratic in the valence), count for each half-edge how
// many steps can be made from it: run(h) = 0 without a twin, else 1 + run(step(h)), and
// unbounded on a cycle. A start s succeeds exactly when run(s) >= n - 1.
void OrderBoundaryRing(const HalfEdge* he, const int* list, int n, const int* slot,
                       int* ring, std::vector<int>& run, std::vector<int>& state,
                       std::vector<int>& path) {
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
      if (nextHe < 0 || he[nextHe].from != v) { tail = -1; break; }
      cur = slot[std::size_t(nextHe)];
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

// Puts every half-edge into the list of its start vertex, in increasing index order. On
// several threads the half-edges are first partitioned (stably) by ranges of start
// vertices holding about equal numbers of half-edges; each thread then fills the lists
// of its own range, so the lists come out the same as with one thread.
bool FillOutgoingLists(const HalfEdge* he, int halfEdgeCount, int vertexCount, OutgoingLists& lists) {
  const std::size_t H = std::size_t(halfEdgeCount);
  const std::size_t pieces = std::min<std::size_t>(std::size_t(ThreadCount()), std::max<std::size_t>(1, H >> 17));
  std::vector<int> fill(lists.first.begin(), lists.first.end() - 1);
  if (pieces <= 1) {
    for (int h = 0; h < halfEdgeCount; ++h) {
      const int v = he[h].from;
      const int at = fill[std::size_t(v)]++;
      lists.out[std::size_t(at)] = h;
      lists.slot[std::size_t(h)] = at - lists.first[std::size_t(v)];
    }
    return true;
  }
  // Vertex range t holds the vertices whose lists start in [t H / P, (t + 1) H / P).
  std::vector<unsigned short> rangeOf(static_cast<std::size_t>(vertexCount));
  for (std::size_t t = 0, v = 0; v < std::size_t(vertexCount); ++v) {
    while (t + 1 < pieces && std::size_t(lists.first[v]) >= (t + 1) * H / pieces) ++t;
    rangeOf[v] = (unsigned short)t;
  }
  std::unique_ptr<int[]> partitioned(new (std::nothrow) int[H]);
  if (!partitioned) return false;
  std::vector<std::size_t> count(pieces * pieces, 0);  // [chunk][range]
  auto chunkBegin = [&](std::size_t c) { return H * c / pieces; };
  ParallelRanges(pieces, 1, [&](std::size_t c0, std::size_t c1) {
    for (std::size_t c = c0; c < c1; ++c)
      for (std::size_t h = chunkBegin(c); h < chunkBegin(c + 1); ++h) ++count[c * pieces + rangeOf[std::size_t(he[h].from)]];
  });
  std::vector<std::size_t> pos(pieces * pieces), rangeStart(pieces + 1, 0);
  std::size_t at = 0;
  for (std::size_t t = 0; t < pieces; ++t) {
    rangeStart[t] = at;
    for (std::size_t c = 0; c < pieces; ++c) {
      pos[c * pieces + t] = at;
      at += count[c * pieces + t];
    }
  }
  rangeStart[pieces] = at;
  ParallelRanges(pieces, 1, [&](std::size_t c0, std::size_t c1) {
    for (std::size_t c = c0; c < c1; ++c) {
      std::size_t* p = &pos[c * pieces];
      for (std::size_t h = chunkBegin(c); h < chunkBegin(c + 1); ++h) partitioned[p[rangeOf[std::size_t(he[h].from)]]++] = int(h);
    }
  });
  ParallelRanges(pieces, 1, [&](std::size_t t0, std::size_t t1) {
    for (std::size_t t = t0; t < t1; ++t)
      for (std::size_t i = rangeStart[t]; i < rangeStart[t + 1]; ++i) {
        const int h = partitioned[i];
        const int v = he[h].from;
        const int slotAt = fill[std::size_t(v)]++;
        lists.out[std::size_t(slotAt)] = h;
        lists.slot[std::size_t(h)] = slotAt - lists.first[std::size_t(v)];
      }
  });
  return true;
}

// True when the ring holds each half-edge leaving v exactly once.
bool VisitsEachOnce(const HalfEdge* he, const int* ring, int n, int v, const int* slot,
                    std::vector<int>& seen) {
  seen.assign(std::size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    const int h = ring[i];
    if (he[h].from != v) return false;
    int& mark = seen[std::size_t(slot[std::size_t(h)])];
    if (mark) return false;
    mark = 1;
  }
  return true;
}

}  // namespace

int Mesh::BuildConnectivity() {
  if (!vertices.exists() || !faces.exists()) return 0;
  constexpr std::size_t kGrain = 1 << 15;  // loops shorter than this stay on one thread
  std::atomic<bool> valid{true};
  ParallelRanges(std::size_t(faceCount), kGrain, [&](std::size_t f0, std::size_t f1) {
    for (std::size_t f = f0; f < f1; ++f)
      if (faces[f].count < 0 || !FaceIndicesValid(faces[f], vertexCount)) valid = false;
  });
  if (!valid) return 0;
  long long corners = 0;
  for (int f = 0; f < faceCount; ++f) corners += faces[f].count;
  if (corners > 0x7fffffff) return 0;

  halfEdges.Free();
  halfEdgeCount = 0;
  if (!halfEdges.AllocateUninitialized(std::size_t(corners))) return 0;
  halfEdgeCount = int(corners);
  HalfEdge* he = halfEdges.data();
  // Running out of memory part-way leaves no half-edges rather than half-built ones.
  auto Abandon = [this] {
    halfEdges.Free();
    halfEdgeCount = 0;
    return 0;
  };

  // Half-edges face by face, corner by corner: face f's run starts after all earlier faces'.
  std::vector<int> faceStart(std::size_t(faceCount) + 1, 0);
  for (int f = 0; f < faceCount; ++f) faceStart[std::size_t(f) + 1] = faceStart[std::size_t(f)] + faces[f].count;
  for (int v = 0; v < vertexCount; ++v) vertices[v].valence = 0;
  ParallelRanges(std::size_t(faceCount), kGrain, [&](std::size_t f0, std::size_t f1) {
    for (int fi = int(f0); fi < int(f1); ++fi) {
      MeshFace& f = faces[fi];
      ComputeFaceGeometry(fi);
      const int n = f.count;
      const int base = faceStart[std::size_t(fi)];
      for (int l = 0; l < n; ++l) {
        const int k = base + l;
        const int g = f.verts[l];
        f.halfEdges[l] = k;
        std::atomic_ref<int>(vertices[g].valence).fetch_add(1, std::memory_order_relaxed);
        HalfEdge& e = he[k];
        e.face = fi;
        e.from = e.fromWedge = g;
        e.to = e.toWedge = f.verts[l + 1 < n ? l + 1 : 0];
        e.next = l + 1 < n ? k + 1 : base;
        e.twin = -1;
        e.cut = 0;
      }
    }
  });

  // Outgoing lists in creation order.
  OutgoingLists lists;
  lists.first.assign(std::size_t(vertexCount) + 1, 0);
  for (int v = 0; v < vertexCount; ++v) lists.first[std::size_t(v) + 1] = lists.first[std::size_t(v)] + vertices[v].valence;
  lists.out.reset(new (std::nothrow) int[std::size_t(halfEdgeCount) + 1]);
  lists.slot.reset(new (std::nothrow) int[std::size_t(halfEdgeCount) + 1]);
  if (!lists.out || !lists.slot) return Abandon();
  if (!FillOutgoingLists(he, halfEdgeCount, vertexCount, lists)) return Abandon();

  // Twins: for half-edge a > b, the first half-edge leaving b that returns to a. Short
  // lists are scanned; a vertex with very many half-edges gets a table from end vertex to
  // the first of its half-edges that ends there, so the search stays linear on any input.
  // The candidates do not depend on each other and are found in parallel; pairing them up
  // (a later half-edge may take an earlier one's partner) runs in half-edge order.
  constexpr int kScanLimit = 64;
  std::vector<int> tableOf(std::size_t(vertexCount), -1);
  std::vector<std::unordered_map<int, int>> tables;
  for (int b = 0; b < vertexCount; ++b) {
    const int count = vertices[b].valence;
    if (count <= kScanLimit) continue;
    const int* list = lists.out.get() + lists.first[std::size_t(b)];
    tableOf[std::size_t(b)] = int(tables.size());
    tables.emplace_back();
    tables.back().reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) tables.back().emplace(he[list[i]].to, list[i]);  // keeps the first
  }
  std::unique_ptr<int[]> candidate(new (std::nothrow) int[std::size_t(halfEdgeCount) + 1]);
  if (!candidate) return Abandon();
  ParallelRanges(std::size_t(halfEdgeCount), kGrain, [&](std::size_t j0, std::size_t j1) {
    for (std::size_t j = j0; j < j1; ++j) {
      const int a = he[j].from, b = he[j].to;
      int t = -1;
      if (tableOf[std::size_t(b)] < 0) {
        const int* list = lists.out.get() + lists.first[std::size_t(b)];
        const int count = vertices[b].valence;
        for (int i = 0; i < count; ++i)
          if (he[list[i]].to == a) {
            t = list[i];
            break;
          }
      } else {
        const auto& table = tables[std::size_t(tableOf[std::size_t(b)])];
        auto it = table.find(a);
        if (it != table.end()) t = it->second;
      }
      candidate[j] = t;
    }
  });
  for (int j = 0; j < halfEdgeCount; ++j) {
    if (he[j].twin != -1) continue;
    const int t = candidate[std::size_t(j)];
    if (t >= 0) {
      he[j].twin = t;
      he[t].twin = j;
    } else {
      vertices[he[j].from].boundary = 1;
    }
  }
  candidate.reset();

  if (!wedges.exists() || wedgeCount != vertexCount) {
    if (!CreateWedges(vertexCount)) return Abandon();
  }

  // Rings in the storage order of the outgoing lists, and vertex normals.
  m_rings.Clear();
  int* ringBase = halfEdgeCount > 0 ? m_rings.Take(std::size_t(halfEdgeCount)) : nullptr;
  if (halfEdgeCount > 0 && !ringBase) return Abandon();
  ParallelRanges(std::size_t(vertexCount), kGrain, [&](std::size_t v0, std::size_t v1) {
    std::vector<int> run, state, path;
    for (int vi = int(v0); vi < int(v1); ++vi) {
      MeshVertex& v = vertices[vi];
      wedges[vi].vertex = vi;
      if (v.valence < 2) v.boundary = 1;
      if (v.valence == 0) {
        v.ring = nullptr;
        continue;
      }
      const int n = v.valence;
      v.ring = ringBase + lists.first[std::size_t(vi)];
      const int* list = lists.out.get() + lists.first[std::size_t(vi)];
      if (!v.boundary) {
        int h = list[0];
        v.ring[0] = h;
        for (int i = 1; i < n; ++i) v.ring[i] = h = he[he[h].twin].next;
      } else if (n == 1) {
        v.ring[0] = list[0];
      } else {
        OrderBoundaryRing(he, list, n, lists.slot.get(), v.ring, run, state, path);
      }
      // Where the faces about v form several fans the walk repeats half-edges and misses
      // others; such a vertex keeps its half-edges in creation order.
      if (n > 1 && !VisitsEachOnce(he, v.ring, n, vi, lists.slot.get(), state))
        for (int i = 0; i < n; ++i) v.ring[i] = list[i];
      if (!normalsGiven) ComputeVertexNormal(vi);
    }
  });
  return 1;
}
