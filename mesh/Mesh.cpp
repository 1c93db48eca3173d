/*
 * Supplies the memory behind the mesh arrays and the steps that create, size, measure and rescale
 * a mesh. Requests below kMappedBlockBytes go to the C heap and larger ones to mmap; while a
 * BlockReuse scope is open, one mutex-guarded list passes freed large blocks on to later
 * allocations. A reader creates vertices and faces first, then sizes the faces, whose corners come
 * from an IndexPool that keeps their addresses fixed. The create methods drop what was derived
 * from earlier faces, so connectivity has to be built again before rings, half-edges or vertex
 * normals are used.
 */
#include "Mesh.h"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "Parallel.h"
#include "Setting.h"
namespace {

// Large blocks freed while a BlockReuse scope is open, kept for the next large allocations.
struct BlockCache {
  std::mutex lock;
  // Counts the open BlockReuse objects of all threads together. FreeBlock adds to the list only
  // while this is above zero, and the scope that brings it back to zero empties the list.
  int scopes = 0;
  std::vector<std::pair<void*, std::size_t>> blocks;
};
BlockCache& Cache() {
  static BlockCache cache;
  return cache;
}

// Large blocks are marked for huge pages only with TAVO_HUGE_PAGES=1 (0 or 1; 0 by
// default). Huge pages save page faults and TLB misses where the kernel has free ones at
// hand; but on a virtual machine whose host backs the guest's memory lazily, the kernel
// takes them from the memory it has given back to the host, and touching them first then
// costs several times what small pages cost (0.5 to 0.8 GB/s against 1.7 to 2.2 on the
// machine this was measured on), which most loads pay after another program ran.
void MarkForHugePages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  const auto setting = WholeNumberSetting("TAVO_HUGE_PAGES", 0, 1);
  if (!setting) WarnAboutSetting("TAVO_HUGE_PAGES", 0, 1, "0");
  // An empty setting compares unequal to 1, so an unusable value acts like 0 after its warning.
  // The result of madvise is ignored because the mapping works the same without huge pages.
  if (setting == 1) ::madvise(p, bytes, MADV_HUGEPAGE);
#else
  (void)p, (void)bytes;
#endif
}

void* MapFresh(std::size_t bytes) {
  void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return nullptr;
  MarkForHugePages(p, bytes);
  return p;
}

// A cached block for `bytes` bytes: one that is larger than needed but not more than
// twice; else the front of the smallest larger one, whose rest stays cached as a block of
// its own; else the largest one when it is smaller than needed (it grows). Its pages keep
// their contents as far as they reach. Null when none fits.
void* Reuse(std::size_t bytes) {
  BlockCache& cache = Cache();
  std::pair<void*, std::size_t> taken{nullptr, 0};
  {
    // The lock covers only the search and the removal. Once a block is off the list no other
    // thread can find it, so the slower mremap below runs unlocked.
    std::lock_guard<std::mutex> hold(cache.lock);
    if (cache.scopes == 0 || cache.blocks.empty()) return nullptr;
    const std::size_t none = cache.blocks.size();
    std::size_t fit = none, larger = none, smaller = none;
    for (std::size_t i = 0; i < cache.blocks.size(); ++i) {
      const std::size_t size = cache.blocks[i].second;
      // For a request of 6 MiB a 10 MiB block fits, as half of it is 5 MiB, while a 20 MiB block
      // does not and becomes a candidate for splitting. The first fit ends the search, even if a
      // closer one follows.
      if (size >= bytes && size / 2 <= bytes) {
        fit = i;
        break;
      }
      if (size > bytes && (larger == none || cache.blocks[larger].second > size)) larger = i;
      if (size < bytes && (smaller == none || cache.blocks[smaller].second < size)) smaller = i;
    }
    const std::size_t page = std::size_t(4096);
    // Rounded up to whole pages because the rest's start address is later handed to mremap or
    // munmap, which need it page-aligned: 5,000,000 bytes give a front of 5,001,216.
    const std::size_t front = (bytes + page - 1) / page * page;
    // The subtraction cannot wrap, since a block recorded as larger is over twice the request. A
    // 20 MiB block asked for 6 MiB gives its front away and stays listed with 14 MiB. A rest below
    // kMappedBlockBytes is not worth listing, as no request that small reaches the cache; the
    // block is then taken whole and shrunk below.
    if (fit == none && larger != none && cache.blocks[larger].second - front >= kMappedBlockBytes) {
      // Split: the rest is an address range of the same mapping, cached on its own.
      auto& block = cache.blocks[larger];
      char* start = static_cast<char*>(block.first);
      block = {start + front, block.second - front};
      return start;
    }
    const std::size_t best = fit != none ? fit : larger != none ? larger : smaller;
    if (best == none) return nullptr;
    taken = cache.blocks[best];
    cache.blocks.erase(cache.blocks.begin() + std::ptrdiff_t(best));
  }
  // Brings the mapping to exactly the requested size, because FreeBlock will later be told that
  // size and not the cached one. Growing may move the block, which is harmless as nobody holds its
  // address yet.
  void* p = ::mremap(taken.first, taken.second, bytes, MREMAP_MAYMOVE);
  // A failed mremap leaves the old mapping in place, and it is already off the list, so it has to
  // be unmapped here. AllocateBlock then tries a fresh mapping.
  if (p == MAP_FAILED) {
    ::munmap(taken.first, taken.second);
    return nullptr;
  }
  MarkForHugePages(p, bytes);
  return p;
}

}  // namespace

BlockReuse::BlockReuse() {
  std::lock_guard<std::mutex> hold(Cache().lock);
  ++Cache().scopes;
}

BlockReuse::~BlockReuse() {
  std::vector<std::pair<void*, std::size_t>> release;
  {
    std::lock_guard<std::mutex> hold(Cache().lock);
    // The list is swapped out under the lock and unmapped after it, so that other threads do not
    // wait for the system calls.
    if (--Cache().scopes == 0) release.swap(Cache().blocks);
  }
  for (const auto& b : release) ::munmap(b.first, b.second);
}

// The scope count stays as it is, which is why blocks freed afterwards are cached again.
void BlockReuse::ReleaseKept() {
  std::vector<std::pair<void*, std::size_t>> release;
  {
    std::lock_guard<std::mutex> hold(Cache().lock);
    release.swap(Cache().blocks);
  }
  for (const auto& b : release) ::munmap(b.first, b.second);
}

// The size alone decides between heap and mapping, so the matching free must be given the same
// byte count; MeshArray keeps it in m_bytes for that purpose.
void* AllocateBlock(std::size_t bytes) {
  if (bytes < kMappedBlockBytes) return std::malloc(bytes);
  if (void* p = Reuse(bytes)) return p;
  return MapFresh(bytes);
}

void* AllocateZeroedBlock(std::size_t bytes) {
  if (bytes < kMappedBlockBytes) return std::calloc(bytes, 1);
  // Bypasses the cache, whose blocks still hold old contents; fresh anonymous pages read as zero
  // without being written.
  return MapFresh(bytes);
}

void FreeZeroedBlock(void* block, std::size_t bytes) {
  if (bytes < kMappedBlockBytes)
    std::free(block);
  else
    ::munmap(block, bytes);
}

void FreeBlock(void* block, std::size_t bytes) {
  if (bytes < kMappedBlockBytes) {
    std::free(block);
    return;
  }
  {
    BlockCache& cache = Cache();
    std::lock_guard<std::mutex> hold(cache.lock);
    if (cache.scopes > 0) {
      try {
        // If the list cannot grow, the exception is swallowed and the block is unmapped below, so
        // freeing memory never fails for lack of memory.
        cache.blocks.emplace_back(block, bytes);
        return;
      } catch (const std::bad_alloc&) {
      }
    }
  }
  ::munmap(block, bytes);
}

// Takes a plain function pointer and a context so that the MeshArray template can fill its records
// in parallel without the header including Parallel.h.
void ParallelFill(std::size_t n, void (*fn)(void*, std::size_t, std::size_t), void* context) {
  ParallelRanges(n, std::size_t(1) << 16, [&](std::size_t b, std::size_t e) { fn(context, b, e); });
}

int* IndexPool::Take(std::size_t n) {
  if (n == 0) return nullptr;
  // m_size and m_used describe the last block only. When a request does not fit there, a new block
  // is opened and the tail of the old one stays unused, so earlier addresses never move.
  if (m_size - m_used < n && !Reserve(n)) return nullptr;
  int* p = m_blocks.back().data() + m_used;
  m_used += n;
  return p;
}

bool IndexPool::Reserve(std::size_t n) {
  if (m_size - m_used >= n) return true;
  // Starting empty, a request for 10 ints opens a block of 16384; one for 20000 then exceeds the
  // 16374 left and opens a block of 32768. Sizes double up to 4194304 ints, and a larger request
  // gets a block of its own size.
  const std::size_t size = std::max(n, m_nextBlock);
  MeshArray<int> block;
  if (!block.AllocateUninitialized(size)) return false;
  try {
    // When the vector grows it moves the MeshArray owners, not the ints they point to, so pointers
    // given out by Take stay valid.
    m_blocks.push_back(std::move(block));
  } catch (const std::bad_alloc&) {
    return false;
  }
  m_size = size;
  m_used = 0;
  m_nextBlock = std::min<std::size_t>(m_nextBlock * 2, std::size_t(1) << 22);
  return true;
}

void IndexPool::Clear() {
  m_blocks.clear();
  m_used = m_size = 0;
  m_nextBlock = std::size_t(1) << 14;
}

void Mesh::Clear() {
  vertices.Free();
  faces.Free();
  m_faceInput.Free();
  m_cornerVertex.Free();
  m_faceFirst.Free();
  m_twin.Free();
  m_cut.Free();
  wedges.Free();
  faceTypes.Free();
  fileVertexIds.Free();
  faceColors.Free();
  vertexColors.Free();
  fitRule = FitRule::None;
  m_corners.Clear();
  m_rings.Free();
  m_ringStorageSize = 0;
  m_faceOfHalfEdge.Free();
  m_cornerWedges.Free();
  vertexCount = halfEdgeCount = faceCount = wedgeCount = wedgeCapacity = 0;
  normalsGiven = colorsGiven = 0;
}

bool Mesh::CreateVertices(int n) {
  if (n < 0 || !vertices.Allocate(std::size_t(n))) return false;
  vertexCount = n;
  return true;
}

bool Mesh::CreateFaces(int n) {
  // The face records are written first by BuildConnectivity, so that they take no memory
  // while a reader still holds its file.
  if (n < 0 || !faces.AllocateZeroed(std::size_t(n)) || !m_faceInput.Allocate(std::size_t(n))) {
    faces.Free();
    return false;
  }
  faceCount = n;
  // Runs after m_faceInput has been replaced by empty records, so no face still points into the
  // pool that is cleared here.
  DropCornersAndHalfEdges();
  return true;
}

// m_faceFirst and m_faceOfHalfEdge must go together: without them the accessors compute with three
// corners per face, and one left over would describe the old faces.
void Mesh::DropCornersAndHalfEdges() {
  m_corners.Clear();
  m_cornerVertex.Free();
  m_faceFirst.Free();
  m_twin.Free();
  m_cut.Free();
  m_faceOfHalfEdge.Free();
  m_cornerWedges.Free();
  halfEdgeCount = 0;
}

int* Mesh::CreateTriangles(int n) {
  MeshArray<int> corners;
  // The limit is 715827882 triangles, whose 2147483646 corners still fit an int. With n = 0 the
  // arrays still hold room for one record, so a null result means failure alone.
  if (n < 0 || std::size_t(n) > std::size_t(0x7fffffff) / 3 || !faces.AllocateZeroed(std::size_t(n)) ||
      !corners.AllocateUninitialized(3 * std::size_t(n))) {
    faces.Free();
    return nullptr;
  }
  faceCount = n;
  // While m_faceInput exists, Face, FaceSize and FaceVerts read it first; freeing it switches them
  // to three consecutive entries of m_cornerVertex per face.
  m_faceInput.Free();
  DropCornersAndHalfEdges();
  m_cornerVertex = std::move(corners);
  return m_cornerVertex.data();
}

bool Mesh::AllocateWedges(MeshArray<Wedge>& array, int n) {
  if (n < 0 || !array.AllocateZeroed(std::size_t(n) * 2)) return false;
  // Zero bytes are not a wedge's initial state, as its vertex starts at -1, so the first n records
  // are constructed. The upper half is left untouched.
  ParallelFill(std::size_t(n), [](void* p, std::size_t b, std::size_t e) {
    Wedge* d = static_cast<Wedge*>(p);
    for (std::size_t i = b; i < e; ++i) new (d + i) Wedge();
  }, array.data());
  return true;
}

bool Mesh::MakeWedges() {
  if (wedges.exists()) return true;
  MeshArray<Wedge> made;
  if (!AllocateWedges(made, vertexCount)) return false;
  for (int v = 0; v < vertexCount; ++v) made[v].vertex = v;
  // Moved in only when complete, so a failed allocation leaves the mesh without records, just as
  // it was.
  wedges = std::move(made);
  wedgeCount = vertexCount;
  wedgeCapacity = 2 * vertexCount;
  return true;
}

void Mesh::DropPlainWedges() {
  // A count above vertexCount means that some corners have their own wedges, which the vertex
  // numbers could not replace. Wedge w is taken to belong to vertex w, since WedgeVertex returns w
  // itself once the records are gone.
  if (!wedges.exists() || wedgeCount != vertexCount) return;
  std::atomic<bool> uv{false};
  ParallelRanges(std::size_t(wedgeCount), std::size_t(1) << 16, [&](std::size_t w0, std::size_t w1) {
    // The relaxed load is only a shortcut that lets the other pieces stop once one has found a
    // coordinate.
    for (std::size_t w = w0; w < w1 && !uv.load(std::memory_order_relaxed); ++w)
      if (wedges[std::ptrdiff_t(w)].hasUV) uv = true;
  });
  if (uv) return;
  wedges.Free();
  wedgeCapacity = 0;
}

bool Mesh::CreateWedges(int n) {
  if (!AllocateWedges(wedges, n)) return false;
  wedgeCount = n;
  wedgeCapacity = 2 * n;
  return true;
}

bool Mesh::CreateCornerWedges(int extra) {
  // Compared by subtraction because the sum itself could overflow an int.
  if (extra < 0 || vertexCount > 0x7fffffff - extra) return false;
  const int n = vertexCount + extra;
  // With 100 vertices, 30 extra wedges give a count of 130 and room for 200; 150 extra give 250
  // for both. The extra wedges keep vertex -1 until the caller assigns them.
  const std::size_t capacity = std::max(std::size_t(n), std::size_t(vertexCount) * 2);
  if (!wedges.AllocateZeroed(capacity)) return false;
  for (int i = 0; i < n; ++i) new (&wedges[i]) Wedge();
  for (int v = 0; v < vertexCount; ++v) wedges[v].vertex = v;
  wedgeCount = n;
  wedgeCapacity = int(std::min<std::size_t>(capacity, 0x7fffffff));
  return true;
}

bool Mesh::SetCornerWedges(const int* wedgeOfCorner) {
  // Frees any earlier list before the copy, so wedgeOfCorner must not point into it.
  if (!m_cornerWedges.AllocateUninitialized(std::size_t(halfEdgeCount))) return false;
  std::copy(wedgeOfCorner, wedgeOfCorner + halfEdgeCount, m_cornerWedges.data());
  return true;
}

bool Mesh::CreateFaceTypes() {
  if (!faceTypes.Allocate(std::size_t(faceCount))) return false;
  std::fill(faceTypes.data(), faceTypes.data() + faceCount, kNoFaceTag);
  return true;
}

bool Mesh::ReserveCorners(long long corners) {
  return corners >= 0 && m_corners.Reserve(std::size_t(corners));
}

bool Mesh::SetFaceSize(int face, int n) {
  if (n < 0 || n > kMaxFaceCorners || face < 0 || face >= faceCount) return false;
  if (!m_faceInput.exists()) return false;  // a connected mesh keeps its face sizes
  FaceInput& in = m_faceInput[face];
  // An unchanged count keeps its storage and the corners in it. Any other count takes new ints,
  // even a smaller one, and the old ones stay in the pool until it is cleared. If the pool runs
  // out, the face keeps its previous size and corners.
  if (in.count != n || (n > 0 && !in.verts)) {
    int* p = m_corners.Take(std::size_t(n));
    if (n > 0 && !p) return false;
    in.verts = p;
  }
  in.count = n;
  return true;
}

void Mesh::Normalize() {
  double center[3], size[3];
  GetCenterAndSize(center, size);
  const double extent = std::max({size[0], size[1], size[2]});
  // Written as a negation so that NaN is refused too. When no position is a number the bounds stay
  // at their start values, and the extent of -2e30 also ends here.
  if (!(extent > 0) || !std::isfinite(extent)) return;
  // A longest side from 0 to 10 gives centre 5 and scale 0.2, so it runs from -1 to 1; a side from
  // 0 to 4 becomes -0.4 to 0.4, which keeps the proportions.
  const double scale = 1.0 / (extent * 0.5);
  ParallelRanges(std::size_t(vertexCount), std::size_t(1) << 16, [&](std::size_t b, std::size_t e) {
    for (std::size_t i = b; i < e; ++i)
      for (int k = 0; k < 3; ++k) vertices[std::ptrdiff_t(i)].pos[k] = (vertices[std::ptrdiff_t(i)].pos[k] - center[k]) * scale;
  });
}

void Mesh::SetDegenerateNormalLimit(const double lo[3], const double hi[3]) {
  double size[3] = {0, 0, 0};
  if (vertexCount > 0)
    for (int k = 0; k < 3; ++k) size[k] = hi[k] - lo[k];
  const double half = std::max({size[0], size[1], size[2]}) * 0.5;
  // A cross product grows with the square of lengths, hence half squared: a longest side of 2000
  // gives a limit of 1e-14. An extent that is not finite falls back to the plain constant.
  m_degenerateNormal = std::isfinite(half) ? kDegenerateNormal * half * half : kDegenerateNormal;
}

ViewFit Mesh::ViewFitOf() const {
  ViewFit fit;
  if (fitRule == FitRule::None) return fit;
  double center[3], size[3];
  GetCenterAndSize(center, size);
  const double extent = std::max({size[0], size[1], size[2]});
  if (!(extent > 0) || !std::isfinite(extent)) return fit;
  for (int k = 0; k < 3; ++k) fit.center[k] = center[k];
  fit.scale = fitRule == FitRule::UnitCube ? 1.0 / (extent * 0.5) : 1.0 / extent;
  return fit;
}

double Mesh::ComputeFaceGeometry(int fi) {
  const FaceView f = Face(fi);
  if (f.count < 3) return 0;
  const double* p0 = vertices[f.verts[0]].pos;
  const double* p1 = vertices[f.verts[1]].pos;
  const double* p2 = vertices[f.verts[2]].pos;
  // A triangle uses its third corner twice, which makes the cross product that of two edges.
  // Polygons with more than four corners are judged by their first four alone.
  const double* pq = vertices[f.verts[f.count == 3 ? 2 : 3]].pos;
  const double a[3] = {p2[0] - p0[0], p2[1] - p0[1], p2[2] - p0[2]};
  const double b[3] = {pq[0] - p1[0], pq[1] - p1[1], pq[2] - p1[2]};
  double n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const double len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  // The limit is 0 when the bounding box has no extent, so the second test is what prevents a
  // division by zero. For a unit square the diagonals give a length of 2, twice its area.
  if (len >= m_degenerateNormal && len > 0)
    for (double& c : n) c /= len;
  for (int k = 0; k < 3; ++k) faces[fi].normal[k] = n[k];
  return len;
}

std::array<double, 3> Mesh::FaceCentroid(int fi) const {
  const FaceView f = Face(fi);
  std::array<double, 3> c = {0, 0, 0};
  if (f.count < 3) return c;
  for (int l = 0; l < f.count; ++l)
    for (int k = 0; k < 3; ++k) c[std::size_t(k)] += vertices[f.verts[l]].pos[k];
  for (double& x : c) x /= f.count;
  return c;
}

void Mesh::ComputeVertexNormal(int vi) {
  MeshVertex& v = vertices[vi];
  // Reads stored face normals, so ComputeFaceGeometry must have run for the surrounding faces.
  // Each ring entry counts equally, whatever the face's size or angle.
  MeanFaceNormal(Ring(vi), int(v.valence), v.normal);
}

void Mesh::GetCenterAndSize(double center[3], double size[3]) const {
  for (int k = 0; k < 3; ++k) center[k] = size[k] = 0;
  // Without this return the start values of GetBounds would give a size of -2e30.
  if (vertexCount <= 0) return;
  double lo[3], hi[3];
  GetBounds(lo, hi);
  for (int k = 0; k < 3; ++k) {
    center[k] = (lo[k] + hi[k]) / 2;
    size[k] = hi[k] - lo[k];
  }
}

void Mesh::GetBounds(double lo[3], double hi[3]) const {
  for (int k = 0; k < 3; ++k) {
    lo[k] = 1e30;
    hi[k] = -1e30;
  }
  // Pieces are folded the same way from the same start values and joined in order; a
  // minimum or maximum keeps the earlier of equal values, so the result is that of one
  // pass (signed zeros included).
  const std::size_t n = std::size_t(vertexCount);
  const std::size_t pieces = ParallelPieces(n, std::size_t(1) << 16);
  // Six doubles per piece, minimum then maximum; each piece writes only its own six, so no lock is
  // needed.
  std::vector<double> part(pieces * 6);
  ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) {
      double* l = &part[p * 6];
      double* h = l + 3;
      for (int k = 0; k < 3; ++k) {
        l[k] = 1e30;
        h[k] = -1e30;
      }
      // Piece p runs from n * p / pieces to n * (p + 1) / pieces, so neighbours meet without gap
      // or overlap: 10 vertices in 3 pieces give 0 to 3, 3 to 6 and 6 to 10.
      FoldBounds(vertices.data() + n * p / pieces, n * (p + 1) / pieces - n * p / pieces, l, h);
    }
  });
  for (std::size_t p = 0; p < pieces; ++p)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], part[p * 6 + std::size_t(k)]);
      hi[k] = std::max(hi[k], part[p * 6 + 3 + std::size_t(k)]);
    }
}

int Mesh::FindHalfEdge(int a, int b) const {
  if (a < 0 || b < 0 || a >= vertexCount || b >= vertexCount) return -1;
  // Walks only the half-edges leaving a, so the cost is a's valence and the direction matters: on
  // a boundary edge, b to a may exist where a to b gives -1. Of several matches the first in ring
  // order is returned.
  for (const int h : Ring(a))
    if (To(h) == b) return h;
  return -1;
}
