// BuildConnectivity: half-edges, twins, rotation-ordered vertex rings, boundary flags,
// face and vertex normals, wedges.
//
// The work runs on several threads (Parallel.h) and gives the same mesh as one thread:
// every step either writes its own part of the result or, where order matters (the
// pairing of twins on edges used more than twice), runs in half-edge order.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "Mesh.h"
#include "MeshCheck.h"
#include "Parallel.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t kGrain = 1 << 15;  // loops shorter than this stay on one thread

// Ring order of a boundary vertex, as positions in its creation-order list of n
// half-edges: the first start s from which n - 1 rotation steps can be made wins; the
// creation order when none can. step[k] is the position the rotation step from the k-th
// half-edge leads to, or -1. Instead of trying every start (quadratic in the valence),
// count for each position how many steps can be made from it: run(k) = 0 without a step,
// else 1 + run(step(k)), and unbounded on a cycle. A start s succeeds exactly when
// run(s) >= n - 1. True when one did (`order` then holds the rotation).
bool OrderBoundaryRing(const int* step, int n, int* order, std::vector<int>& run, std::vector<int>& state,
                       std::vector<int>& path) {
  const int kUnbounded = n;  // at least n - 1 steps
  run.assign(std::size_t(n), 0);
  state.assign(std::size_t(n), 0);  // 0 new, 1 on the current path, 2 done
  for (int s = 0; s < n; ++s) {
    if (state[std::size_t(s)] == 2) continue;
    path.clear();
    int cur = s;
    int tail;  // run of the element after the path's end; -1 when the path ends without a step
    while (true) {
      if (state[std::size_t(cur)] == 2) { tail = run[std::size_t(cur)]; break; }
      if (state[std::size_t(cur)] == 1) { tail = kUnbounded; break; }  // a cycle: no end
      state[std::size_t(cur)] = 1;
      path.push_back(cur);
      if (step[cur] < 0) { tail = -1; break; }
      cur = step[cur];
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
    order[0] = s;
    for (int i = 1; i < n; ++i) order[i] = step[order[i - 1]];
    return true;
  }
  return false;
}

// True when `order` holds each of the positions 0 ... n - 1 exactly once.
bool VisitsEachOnce(const int* order, int n, std::vector<int>& seen) {
  if (n <= 64) {
    std::uint64_t bits = 0;
    for (int i = 0; i < n; ++i) {
      const int k = order[i];
      if (k < 0 || k >= n || (bits >> k & 1)) return false;
      bits |= std::uint64_t(1) << k;
    }
    return true;
  }
  seen.assign(std::size_t(n), 0);
  for (int i = 0; i < n; ++i) {
    const int k = order[i];
    if (k < 0 || k >= n || seen[std::size_t(k)]) return false;
    seen[std::size_t(k)] = 1;
  }
  return true;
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

// The vertices' outgoing half-edges as lists side by side, each in creation order:
// vertex v's list is entries first[v] ... first[v + 1] - 1 of `halfEdge` (which becomes
// the ring storage).
struct OutgoingLists {
  MeshArray<int> first;  // V + 1
  int* halfEdge = nullptr;

  bool Allocate(std::size_t V, std::size_t H, MeshArray<int>& rings) {
    if (!first.AllocateUninitialized(V + 1) || !rings.AllocateUninitialized(H)) return false;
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

// The face geometry and (when given room) the face of each half-edge, face by face.
// Returns the shortest positive length of an unscaled face normal (infinity without one).
double MakeFaces(Mesh& m, const FaceRanges& ranges, int* faceOf) {
  const std::size_t F = std::size_t(m.faceCount);
  std::vector<double> shortest(ranges.count, std::numeric_limits<double>::infinity());
  ParallelRanges(ranges.count, 1, [&](std::size_t r0, std::size_t r1) {
    for (std::size_t r = r0; r < r1; ++r) {
      int k = int(ranges.firstCorner[r]);
      double least = std::numeric_limits<double>::infinity();
      for (int fi = int(ranges.Begin(r, F)); fi < int(ranges.End(r, F)); ++fi) {
        const int count = m.FaceSize(fi);
        if (count >= 3) {
          const double length = m.ComputeFaceGeometry(fi);
          if (length > 0) least = std::min(least, length);
        } else {
          double* normal = m.faces[fi].normal;
          normal[0] = normal[1] = 0;
          normal[2] = 1;
        }
        if (faceOf) std::fill(faceOf + k, faceOf + k + count, fi);
        k += count;
      }
      shortest[r] = least;
    }
  });
  return *std::min_element(shortest.begin(), shortest.end());
}

// Every half-edge into the list of its start vertex, in half-edge order. Each piece owns
// a range of vertices and goes through the half-edges, taking those that leave its
// vertices: reading the corners again costs less than counting and placing with atomic
// operations, and the lists come out in creation order without sorting. The half-edges
// are read in chunks, and a piece skips the chunks whose start vertices all lie outside
// its range (in most files nearby faces have nearby vertex numbers, so that each piece
// reads little more than its share). While the lists fill, first[v + 1] counts v's
// half-edges, then is the next free entry of v's list, and ends as the start of the next
// list.
void FillOutgoingLists(const Mesh& m, OutgoingLists& lists) {
  const std::size_t V = std::size_t(m.vertexCount), H = std::size_t(m.halfEdgeCount);
  const std::size_t pieces = ParallelPieces(V, kGrain);
  constexpr std::size_t kChunk = 2048;
  const std::size_t chunks = (H + kChunk - 1) / kChunk;
  std::vector<std::pair<int, int>> chunkSpan(pieces > 1 ? chunks : 0);  // lowest and highest start vertex
  if (pieces > 1)
    ParallelRanges(chunks, 64, [&](std::size_t c0, std::size_t c1) {
      for (std::size_t c = c0; c < c1; ++c) {
        int lo = m.vertexCount, hi = -1;
        for (std::size_t h = c * kChunk; h < std::min(H, (c + 1) * kChunk); ++h) {
          const int v = m.From(int(h));
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
        chunkSpan[c] = {lo, hi};
      }
    });
  auto vertexBegin = [&](std::size_t p) { return int(V * p / pieces); };
  // Calls take(h, slot) for the half-edges h leaving vertex v0 + slot of piece p.
  auto forPiece = [&](std::size_t p, auto take) {
    const int v0 = vertexBegin(p), v1 = vertexBegin(p + 1);
    const unsigned span = unsigned(v1 - v0);
    for (std::size_t c = 0; c < chunks; ++c) {
      if (pieces > 1 && (chunkSpan[c].second < v0 || chunkSpan[c].first >= v1)) continue;
      for (std::size_t h = c * kChunk; h < std::min(H, (c + 1) * kChunk); ++h) {
        const unsigned slot = unsigned(m.From(int(h)) - v0);
        if (slot < span) take(h, slot);
      }
    }
  };
  int* next = lists.first.data() + 1;  // next[v] = first[v + 1]
  std::vector<long long> pieceSum(pieces + 1, 0);
  ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) {
      int* count = next + vertexBegin(p);
      std::fill(count, next + vertexBegin(p + 1), 0);
      long long s = 0;
      forPiece(p, [&](std::size_t, unsigned slot) {
        ++count[slot];
        ++s;
      });
      pieceSum[p + 1] = s;
    }
  });
  for (std::size_t p = 0; p < pieces; ++p) pieceSum[p + 1] += pieceSum[p];
  ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) {
      int* cursor = next + vertexBegin(p);
      int at = int(pieceSum[p]);
      for (int* c = cursor; c < next + vertexBegin(p + 1); ++c) {
        const int n = *c;
        *c = at;
        at += n;
      }
      forPiece(p, [&](std::size_t h, unsigned slot) { lists.halfEdge[cursor[slot]++] = int(h); });
    }
  });
  lists.first[0] = 0;
}

// What one thread keeps between vertices.
struct RingScratch {
  std::vector<int> end, source, arriving, step, order, ring, run, state, path;
  std::vector<std::pair<int, int>> byEnd, bySource;
  // Room for n half-edges; `end` is padded with -1 to a multiple of four.
  void Size(int n) {
    const std::size_t k = std::size_t(n) + 4;
    if (end.size() < k)
      for (auto* a : {&end, &source, &arriving, &step, &order, &ring}) a->resize(k);
    for (std::size_t i = std::size_t(n); i < k; ++i) end[i] = -1;
  }
};

constexpr int kScanLimit = 64;  // longer lists are matched through sorted copies

// Bit k set where values[k] == x, for the n <= kScanLimit values (which the caller pads
// with -1 up to a multiple of four; x is never negative).
inline std::uint64_t Matches(const int* values, int n, int x) {
  std::uint64_t bits = 0;
#ifdef __SSE2__
  const __m128i all = _mm_set1_epi32(x);
  for (int k = 0; k < n; k += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
    bits |= std::uint64_t(unsigned(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, all))))) << k;
  }
#else
  for (int k = 0; k < n; ++k) bits |= std::uint64_t(values[k] == x) << k;
#endif
  return bits;
}

// The twin candidates of the half-edges arriving at vertex v, found in v's own list. With
// list[k] leaving v for end[k], the half-edges arriving at v are arriving[k] =
// Prev(list[k]), from source[k]. The candidate of a half-edge from a to v is the first
// half-edge leaving v that returns to a; it is stored in twin[arriving[k]] (-1 without).
// Also step[k]: the position in the list of Next(Twin(list[k])) under the twins the
// candidates give when they are symmetric (each one's candidate's candidate is itself),
// -1 without a twin. Returns false when they are not symmetric here: a vertex a with a
// half-edge to v and one from v has more than one of either kind. (Where every vertex
// returns true, the candidates are the twins.) `boundary` tells whether a half-edge
// leaving v has no twin under them.
bool MatchAtVertex(const Mesh& m, const int* list, int n, int* twin, RingScratch& s, bool& boundary) {
  for (int k = 0; k < n; ++k) {
    const int h = list[k], back = m.Prev(h);
    s.end[std::size_t(k)] = m.To(h);
    s.arriving[std::size_t(k)] = back;
    s.source[std::size_t(k)] = m.From(back);
    s.step[std::size_t(k)] = -1;
  }
  const int* end = s.end.data();
  const int* source = s.source.data();
  int* step = s.step.data();
  bool symmetric = true;
  if (n <= kScanLimit) {
    int matched = 0;
    for (int i = 0; i < n; ++i) {
      const std::uint64_t same = Matches(end, n, source[i]);
      twin[s.arriving[std::size_t(i)]] = same ? list[std::countr_zero(same)] : -1;
      if (!same) continue;
      const int match = std::countr_zero(same);
      if ((same & (same - 1)) || step[match] >= 0) symmetric = false;
      step[match] = i;
      ++matched;
    }
    boundary = matched < n;
    return symmetric;
  }
  s.byEnd.resize(std::size_t(n));
  s.bySource.resize(std::size_t(n));
  for (int k = 0; k < n; ++k) {
    s.byEnd[std::size_t(k)] = {end[k], k};
    s.bySource[std::size_t(k)] = {source[k], k};
  }
  std::sort(s.byEnd.begin(), s.byEnd.end());
  std::sort(s.bySource.begin(), s.bySource.end());
  std::size_t e = 0;
  for (std::size_t i = 0; i < std::size_t(n);) {
    const int a = s.bySource[i].first;
    std::size_t i1 = i;
    while (i1 < std::size_t(n) && s.bySource[i1].first == a) ++i1;
    while (e < std::size_t(n) && s.byEnd[e].first < a) ++e;
    std::size_t e1 = e;
    while (e1 < std::size_t(n) && s.byEnd[e1].first == a) ++e1;
    const int match = e1 > e ? s.byEnd[e].second : -1;  // the first of them in the list
    for (std::size_t j = i; j < i1; ++j) twin[s.arriving[std::size_t(s.bySource[j].second)]] = match < 0 ? -1 : list[match];
    if (match >= 0) {
      if (i1 - i > 1 || e1 - e > 1) symmetric = false;
      step[match] = s.bySource[i].second;
    }
    i = i1;
  }
  boundary = std::find(step, step + n, -1) != step + n;
  return symmetric;
}

// Vertex vi's record from its list of n outgoing half-edges (creation order) and the
// rotation steps between them (as MatchAtVertex gives them): valence, boundary flag,
// ring, wedge owner and normal. Interior vertices walk from their first half-edge;
// boundary vertices take the first start from which n - 1 steps can be made. Where the
// faces about the vertex form several fans the walk repeats half-edges and misses others;
// such a vertex keeps its half-edges in creation order (a listed ring).
void MakeRing(Mesh& m, int vi, const int* list, int listStart, int n, const int* step, bool boundary,
              RingScratch& s) {
  MeshVertex& v = m.vertices[vi];
  if (m.wedges.exists()) m.wedges[vi].vertex = vi;
  v.valence = unsigned(n);
  v.ringStart = listStart;
  v.ringListed = 1;
  v.boundary = boundary || n < 2;
  if (n == 0) return;
  int* order = s.order.data();
  order[0] = 0;
  bool rotation = true;
  if (!v.boundary) {
    for (int i = 1; i < n && rotation; ++i) rotation = (order[i] = step[order[i - 1]]) >= 0;
  } else if (n > 1) {
    rotation = OrderBoundaryRing(step, n, order, s.run, s.state, s.path);
  }
  if (n > 1 && rotation && !VisitsEachOnce(order, n, s.state)) rotation = false;
  if (rotation) {  // given by its first half-edge
    v.ringStart = list[order[0]];
    v.ringListed = 0;
  }
  if (m.normalsGiven) return;
  if (!rotation) {
    m.ComputeVertexNormal(vi, list);
    return;
  }
  for (int i = 0; i < n; ++i) s.ring[std::size_t(i)] = list[order[i]];
  m.ComputeVertexNormal(vi, s.ring.data());
}

// Twins and rings vertex by vertex, each vertex from its own list (MatchAtVertex), with
// the boundary flags, wedge owners and vertex normals. The boundary vertices are the
// start vertices of half-edges without a twin, and those with fewer than two half-edges.
// Returns false when the candidates are not symmetric: then `twin` holds the candidates
// and the rings are to be made again from the twins. Also gives the bounding box of the
// positions (as Mesh::GetBounds does), as this pass reads every vertex anyway.
bool MakeTwinsAndRings(Mesh& m, const OutgoingLists& lists, int* twin, double lo[3], double hi[3]) {
  const std::size_t V = std::size_t(m.vertexCount);
  const std::size_t pieces = ParallelPieces(V, kGrain);
  std::vector<double> box(pieces * 6);
  std::atomic<bool> symmetric{true};
  ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
    RingScratch s;
    for (std::size_t p = p0; p < p1; ++p) {
      const int v0 = int(V * p / pieces), v1 = int(V * (p + 1) / pieces);
      double* l = &box[p * 6];
      double* h = l + 3;
      for (int k = 0; k < 3; ++k) {
        l[k] = 1e30;
        h[k] = -1e30;
      }
      FoldBounds(m.vertices.data() + v0, std::size_t(v1 - v0), l, h);
      bool here = true;
      for (int vi = v0; vi < v1; ++vi) {
        const int n = lists.Size(std::size_t(vi));
        const int* list = lists.halfEdge + lists.Begin(std::size_t(vi));
        s.Size(n);
        bool boundary = false;
        here = MatchAtVertex(m, list, n, twin, s, boundary) && here;
        if (!here) continue;  // the rings are made again
        MakeRing(m, vi, list, lists.Begin(std::size_t(vi)), n, s.step.data(), boundary, s);
      }
      if (!here) symmetric = false;
    }
  });
  for (int k = 0; k < 3; ++k) {
    lo[k] = 1e30;
    hi[k] = -1e30;
  }
  for (std::size_t p = 0; p < pieces; ++p)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], box[p * 6 + std::size_t(k)]);
      hi[k] = std::max(hi[k], box[p * 6 + 3 + std::size_t(k)]);
    }
  return symmetric;
}

// Twins from candidates that are not symmetric (an edge used more than twice, or twice in
// one direction): they are paired in half-edge order. A half-edge without a twin yet
// takes its candidate, and the candidate takes it (a later half-edge may so take an
// earlier one's partner). A half-edge without a candidate never gets a twin.
void PairCandidates(std::size_t H, int* twin) {
  std::vector<int> candidate(twin, twin + H);
  std::fill(twin, twin + H, -1);
  for (std::size_t j = 0; j < H; ++j) {
    if (twin[j] != -1) continue;
    const int t = candidate[j];
    if (t >= 0) {
      twin[j] = t;
      twin[t] = int(j);
    }
  }
}

// Rings from the stored twins, for meshes whose twins are not the symmetric candidates.
void MakeRingsFromTwins(Mesh& m, const OutgoingLists& lists) {
  ParallelRanges(std::size_t(m.vertexCount), kGrain, [&](std::size_t v0, std::size_t v1) {
    RingScratch s;
    for (int vi = int(v0); vi < int(v1); ++vi) {
      const int n = lists.Size(std::size_t(vi));
      const int* list = lists.halfEdge + lists.Begin(std::size_t(vi));
      s.Size(n);
      bool boundary = false;
      for (int k = 0; k < n; ++k) {
        const int t = m.Twin(list[k]);
        int& step = s.step[std::size_t(k)];
        step = -1;
        if (t < 0) {
          boundary = true;
          continue;
        }
        const int next = m.Next(t);
        if (m.From(next) != vi) continue;
        const int* at = std::lower_bound(list, list + n, next);
        if (at != list + n && *at == next) step = int(at - list);
      }
      MakeRing(m, vi, list, lists.Begin(std::size_t(vi)), n, s.step.data(), boundary, s);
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
  const BlockReuse reuse;  // the half-edges take the place of the reader's storage
  FaceRanges ranges;
  if (!CountCorners(*this, ranges)) return 0;
  const std::size_t V = std::size_t(vertexCount), F = std::size_t(faceCount);
  const std::size_t H = std::size_t(ranges.firstCorner[ranges.count]);

  // The corners as the reader gave them are laid out face by face (unless they already are:
  // triangles the reader made so, or a mesh connected before). The faces stay what they
  // were, so the mesh is unchanged if memory runs out later; the reader's storage is freed
  // first, so that the half-edges can take its place.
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
  // The face records are made again (every one is written below), so that they too can
  // take the place of freed storage rather than fresh pages.
  MeshArray<MeshFace> faceRecords;
  MeshArray<int> twin, faceOf;
  MeshArray<unsigned char> cut;
  OutgoingLists lists;
  MeshArray<int> rings;
  if (!faceRecords.AllocateUninitialized(F) || !twin.AllocateUninitialized(H) || !cut.AllocateZeroed(H) ||
      !lists.Allocate(V, H, rings))
    return 0;
  if (!ranges.triangles && !faceOf.AllocateUninitialized(H)) return 0;
  BlockReuse::ReleaseKept();  // what the reader freed and nothing above took
  // Wedge records are kept where the reader made them for texture coordinates.
  const bool keepWedges = wedges.exists() && wedgeCount >= vertexCount;

  faces = std::move(faceRecords);
  m_twin = std::move(twin);
  m_cut = std::move(cut);
  halfEdgeCount = int(H);
  m_faceOfHalfEdge = std::move(faceOf);
  m_cornerWedges.Free();
  // The face normals are made before the bounding box is known, each of positive length
  // scaled to 1; the few faces whose normals are shorter than the limit the box then gives
  // are made again below.
  m_degenerateNormal = 0;
  int* const faceOfHalfEdge = m_faceOfHalfEdge.exists() ? m_faceOfHalfEdge.data() : nullptr;
  const double shortestNormal = MakeFaces(*this, ranges, faceOfHalfEdge);
  FillOutgoingLists(*this, lists);
  if (!keepWedges) {
    wedges.Free();
    wedgeCount = vertexCount;
    wedgeCapacity = 0;
  }
  m_rings = std::move(rings);
  m_ringStorageSize = H;
  double lo[3], hi[3];
  if (!MakeTwinsAndRings(*this, lists, m_twin.data(), lo, hi)) {
    PairCandidates(H, m_twin.data());
    MakeRingsFromTwins(*this, lists);
  }
  m_ringStorageSize = CompactListedRings(*this, m_rings, H);
  SetDegenerateNormalLimit(lo, hi);
  if (shortestNormal < m_degenerateNormal) {  // such faces keep their normals unscaled
    MakeFaces(*this, ranges, faceOfHalfEdge);
    if (!normalsGiven)
      ParallelRanges(V, kGrain, [&](std::size_t v0, std::size_t v1) {
        for (std::size_t v = v0; v < v1; ++v)
          if (vertices[std::ptrdiff_t(v)].valence > 0) ComputeVertexNormal(int(v));
      });
  }
#ifndef NDEBUG
  if (const std::string problem = CheckMeshInvariants(*this); !problem.empty()) {
    std::fprintf(stderr, "BuildConnectivity broke an invariant: %s\n", problem.c_str());
    std::abort();
  }
#endif
  return 1;
}
