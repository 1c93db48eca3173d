// BuildConnectivity: half-edges, twins, rotation-ordered vertex rings, boundary flags,
// face and vertex normals, wedges.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "Mesh.h"

namespace {

// Half-edges leaving each vertex in creation order, stored as one array with offsets
// (vertex v's list is out[first[v]] ... out[first[v + 1] - 1]).
struct OutgoingLists {
  std::vector<int> first;
  std::vector<int> out;
  std::vector<int> slot;  // position of half-edge h within its start vertex's list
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
void OrderBoundaryRing(const HalfEdge* he, const int* list, int n, const std::vector<int>& slot,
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

// True when the ring holds each half-edge leaving v exactly once.
bool VisitsEachOnce(const HalfEdge* he, const int* ring, int n, int v, const std::vector<int>& slot,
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
  long long corners = 0;
  for (int f = 0; f < faceCount; ++f) {
    if (faces[f].count < 0 || !FaceIndicesValid(faces[f], vertexCount)) return 0;
    corners += faces[f].count;
  }
  if (corners > 0x7fffffff) return 0;

  halfEdges.Free();
  halfEdgeCount = 0;
  if (!halfEdges.Allocate(std::size_t(corners))) return 0;
  halfEdgeCount = int(corners);
  HalfEdge* he = halfEdges.data();

  for (int v = 0; v < vertexCount; ++v) vertices[v].valence = 0;

  // Half-edges face by face, corner by corner.
  int k = 0;
  for (int fi = 0; fi < faceCount; ++fi) {
    MeshFace& f = faces[fi];
    ComputeFaceGeometry(fi);
    const int n = f.count;
    for (int l = 0; l < n; ++l) {
      const int g = f.verts[l];
      f.halfEdges[l] = k;
      ++vertices[g].valence;
      he[k].face = fi;
      he[k].from = g;
      he[k].to = f.verts[l + 1 < n ? l + 1 : 0];
      he[k].next = k + 1;
      ++k;
    }
    if (n > 0) he[k - 1].next = k - n;
  }

  // Outgoing lists in creation order.
  OutgoingLists lists;
  lists.first.assign(std::size_t(vertexCount) + 1, 0);
  for (int v = 0; v < vertexCount; ++v) lists.first[std::size_t(v) + 1] = lists.first[std::size_t(v)] + vertices[v].valence;
  lists.out.resize(std::size_t(halfEdgeCount));
  lists.slot.resize(std::size_t(halfEdgeCount));
  {
    std::vector<int> fill(lists.first.begin(), lists.first.end() - 1);
    for (int h = 0; h < halfEdgeCount; ++h) {
      const int at = fill[std::size_t(he[h].from)]++;
      lists.out[std::size_t(at)] = h;
      lists.slot[std::size_t(h)] = at - lists.first[std::size_t(he[h].from)];
    }
  }

  // Twins: the first half-edge leaving b that returns to a. Lists are scanned directly;
  // a vertex with very many half-edges gets a table from end vertex to the first of its
  // half-edges that ends there, so the search stays linear on any input.
  constexpr int kScanLimit = 64;
  std::vector<int> tableOf(std::size_t(vertexCount), -1);
  std::vector<std::unordered_map<int, int>> tables;
  auto firstTo = [&](int b, int a) {
    const int* list = lists.out.data() + lists.first[std::size_t(b)];
    const int count = vertices[b].valence;
    if (count <= kScanLimit) {
      for (int i = 0; i < count; ++i)
        if (he[list[i]].to == a) return list[i];
      return -1;
    }
    int& t = tableOf[std::size_t(b)];
    if (t < 0) {
      t = int(tables.size());
      tables.emplace_back();
      tables.back().reserve(std::size_t(count));
      for (int i = 0; i < count; ++i) tables.back().emplace(he[list[i]].to, list[i]);  // keeps the first
    }
    auto it = tables[std::size_t(t)].find(a);
    return it == tables[std::size_t(t)].end() ? -1 : it->second;
  };
  for (int j = 0; j < halfEdgeCount; ++j) {
    if (he[j].twin != -1) continue;
    const int a = he[j].from, b = he[j].to;
    const int t = firstTo(b, a);
    if (t >= 0) {
      he[j].twin = t;
      he[t].twin = j;
    } else {
      vertices[a].boundary = 1;
    }
  }

  if (!wedges.exists() || wedgeCount != vertexCount) {
    if (!CreateWedges(vertexCount)) return 0;
  }

  m_rings.Clear();
  if (halfEdgeCount > 0 && !m_rings.Reserve(std::size_t(halfEdgeCount))) return 0;
  std::vector<int> run, state, path;
  for (int vi = 0; vi < vertexCount; ++vi) {
    MeshVertex& v = vertices[vi];
    wedges[vi].vertex = vi;
    if (v.valence < 2) v.boundary = 1;
    if (v.valence == 0) {
      v.ring = nullptr;
      continue;
    }
    const int n = v.valence;
    v.ring = m_rings.Take(std::size_t(n));
    const int* list = lists.out.data() + lists.first[std::size_t(vi)];
    if (!v.boundary) {
      int h = list[0];
      v.ring[0] = h;
      for (int i = 1; i < n; ++i) v.ring[i] = h = he[he[h].twin].next;
    } else if (n == 1) {
      v.ring[0] = list[0];
    } else {
      OrderBoundaryRing(he, list, n, lists.slot, v.ring, run, state, path);
    }
    // Where the faces about v form several fans the walk repeats half-edges and misses
    // others; such a vertex keeps its half-edges in creation order.
    if (n > 1 && !VisitsEachOnce(he, v.ring, n, vi, lists.slot, state))
      for (int i = 0; i < n; ++i) v.ring[i] = list[i];
    if (!normalsGiven) ComputeVertexNormal(vi);
  }

  for (int h = 0; h < halfEdgeCount; ++h) {
    he[h].fromWedge = he[h].from;
    he[h].toWedge = he[h].to;
  }
  return 1;
}
