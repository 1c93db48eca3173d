#include "FaceBatches.h"

#include <algorithm>
#include <atomic>

#include "Drawing.h"
#include "Fan.h"
#include "Materials.h"
#include "Parallel.h"

namespace {

// Faces are planned and filled in chunks of this many, whatever the number of threads, so
// that the batch does not depend on it.
constexpr std::size_t kChunkFaces = std::size_t(1) << 15;
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
constexpr unsigned char kApexUnknown = 255;  // or beyond what a byte holds

std::size_t ChunksOf(std::size_t n) { return (n + kChunkFaces - 1) / kChunkFaces; }

// Runs task(chunk) for every chunk of `n` items on the pool's threads.
template <class Task>
void ForChunks(std::size_t n, Task task) {
  const std::size_t chunks = ChunksOf(n);
  if (chunks > 0) ParallelTasks(chunks, ThreadCount(), task);
}

bool IsIdentity(const ViewFit& fit) {
  return fit.scale == 1 && fit.center[0] == 0 && fit.center[1] == 0 && fit.center[2] == 0;
}

// The fan as DrawFaces computes it.
Fan FanOf(const Mesh& mesh, int f, const ViewFit& fit, bool identity) {
  return ComputeFan(mesh, f, identity ? nullptr : &fit);
}

bool AgainstFan(const Fan& fan, const double F[3]) {
  return fan.normal[0] * F[0] + fan.normal[1] * F[1] + fan.normal[2] * F[2] < 0;
}

// A position placed in the scene as the drawing code sends it, in single precision.
void PutPosition(const ViewFit& fit, const double p[3], float* out) {
  double s[3];
  ToScene(fit, p, s);
  for (int i = 0; i < 3; ++i) out[i] = float(s[i]);
}

void PutNormal(const double n[3], float* out) {
  for (int i = 0; i < 3; ++i) out[i] = float(n[i]);
}

// The first of several values wins, whichever thread stores first.
void StoreMin(std::uint32_t& slot, std::uint32_t value) {
  std::atomic_ref<std::uint32_t> a(slot);
  std::uint32_t old = a.load(std::memory_order_relaxed);
  while (value < old && !a.compare_exchange_weak(old, value, std::memory_order_relaxed)) {
  }
}

}  // namespace

std::size_t FaceBatch::PrimitivesOf(int corners) const {
  if (corners < 3) return 0;
  return m_pass.shape == FaceShape::Edges ? std::size_t(corners) : std::size_t(corners - 2);
}

FaceBatch::FaceBatch(const Mesh& mesh, const FacePass& pass)
    : m_mesh(mesh), m_pass(pass), m_identityFit(IsIdentity(pass.fit)) {
  const std::size_t faces = std::size_t(std::max(0, mesh.faceCount));
  const std::size_t chunks = ChunksOf(faces);
  const bool fan = pass.shape == FaceShape::Fan, flat = pass.data == CornerData::FaceNormal;
  std::vector<std::size_t> counts(chunks, 0);
  std::vector<unsigned char> turns(chunks, 0);
  // Flat shading: which positions some fan triangle ends at (the others get a batch
  // vertex of their own after the triangles').
  std::vector<unsigned char> ends(flat ? std::size_t(mesh.vertexCount) : 0, 0);
  ForChunks(faces, [&](std::size_t c) {
    std::size_t n = 0;
    bool turned = false;
    for (std::size_t f = c * kChunkFaces, end = std::min(faces, f + kChunkFaces); f < end; ++f) {
      const int corners = mesh.FaceSize(std::ptrdiff_t(f));
      n += PrimitivesOf(corners);
      if (!fan || corners < 3 || (turned && !flat)) continue;
      const Fan fanOf = FanOf(mesh, int(f), m_pass.fit, m_identityFit);
      turned = turned || AgainstFan(fanOf, mesh.faces[std::ptrdiff_t(f)].normal);
      if (!flat) continue;
      const int* v = mesh.FaceVerts(int(f));
      for (int j = 0; j < fanOf.triangles; ++j)
        std::atomic_ref<unsigned char>(ends[std::size_t(v[(FanCorner(fanOf, corners, j) + 1) % corners])])
            .store(1, std::memory_order_relaxed);
    }
    counts[c] = n;
    turns[c] = turned;
  });
  m_chunkFirst.assign(chunks + 1, 0);
  if (fan) m_apexes.resize(chunks);
  for (std::size_t c = 0; c < chunks; ++c) {
    m_chunkFirst[c + 1] = m_chunkFirst[c] + counts[c];
    m_turns = m_turns || turns[c];
  }
  m_primitives = m_chunkFirst[chunks];
  m_indexCount = m_primitives * (pass.shape == FaceShape::Edges ? 2 : 3);
  if (m_primitives == 0) return;
  m_vertexCount = std::size_t(mesh.vertexCount);  // numbered when filled
  if (flat) m_vertexCount = m_primitives + std::size_t(std::count(ends.begin(), ends.end(), 0));
}

// Flat shading: each fan triangle gets a batch vertex of its own for its last corner; the
// corners before it share the first such vertex at their position (`shared`, per mesh
// vertex), or one made for it after the triangles' (`own`, their mesh vertices in order).
void FaceBatch::ShareVertices(std::vector<std::uint32_t>& shared, std::vector<std::uint32_t>& own) const {
  const std::size_t faces = std::size_t(m_mesh.faceCount);
  shared.assign(std::size_t(m_mesh.vertexCount), kNone);
  ForChunks(faces, [&](std::size_t c) {
    std::uint32_t t = std::uint32_t(m_chunkFirst[c]);
    for (std::size_t f = c * kChunkFaces, end = std::min(faces, f + kChunkFaces); f < end; ++f) {
      const FaceView face = m_mesh.Face(std::ptrdiff_t(f));
      const int n = face.count;
      if (n < 3) continue;
      const Fan fanOf = FanOf(m_mesh, int(f), m_pass.fit, m_identityFit);
      for (int j = 0; j < fanOf.triangles; ++j, ++t)
        StoreMin(shared[std::size_t(face.verts[(FanCorner(fanOf, n, j) + 1) % n])], t);
    }
  });
  own.clear();
  for (std::size_t v = 0; v < shared.size(); ++v)
    if (shared[v] == kNone) {
      shared[v] = std::uint32_t(m_primitives + own.size());
      own.push_back(std::uint32_t(v));
    }
}

// The batch vertices are the mesh vertices in the order of their first corner in a face
// that draws something, then the others: the renderer shades the vertices of nearby
// corners together, and the order of the mesh's records need not be near.
void FaceBatch::NumberVertices(std::vector<std::uint32_t>& remap, std::vector<std::uint32_t>& order) const {
  const std::size_t faces = std::size_t(m_mesh.faceCount), chunks = ChunksOf(faces);
  std::vector<std::uint32_t> firstChunk(std::size_t(m_mesh.vertexCount), kNone);
  ForChunks(faces, [&](std::size_t c) {
    for (std::size_t f = c * kChunkFaces, end = std::min(faces, f + kChunkFaces); f < end; ++f) {
      const FaceView face = m_mesh.Face(std::ptrdiff_t(f));
      if (face.count < 3) continue;
      for (int k = 0; k < face.count; ++k) StoreMin(firstChunk[std::size_t(face.verts[k])], std::uint32_t(c));
    }
  });
  // Each chunk numbers the vertices first used in it; the numbers follow the chunks'.
  remap.assign(std::size_t(m_mesh.vertexCount), kNone);
  std::vector<std::vector<std::uint32_t>> used(chunks);
  ForChunks(faces, [&](std::size_t c) {
    std::vector<std::uint32_t>& list = used[c];
    for (std::size_t f = c * kChunkFaces, end = std::min(faces, f + kChunkFaces); f < end; ++f) {
      const FaceView face = m_mesh.Face(std::ptrdiff_t(f));
      if (face.count < 3) continue;
      for (int k = 0; k < face.count; ++k) {
        const std::size_t v = std::size_t(face.verts[k]);
        if (firstChunk[v] != c || remap[v] != kNone) continue;
        remap[v] = std::uint32_t(list.size());
        list.push_back(std::uint32_t(v));
      }
    }
  });
  std::vector<std::size_t> start(chunks + 1, 0);
  for (std::size_t c = 0; c < chunks; ++c) start[c + 1] = start[c] + used[c].size();
  order.resize(remap.size());
  ForChunks(faces, [&](std::size_t c) {
    const std::vector<std::uint32_t>& list = used[c];
    for (std::size_t i = 0; i < list.size(); ++i) {
      order[start[c] + i] = list[i];
      remap[list[i]] += std::uint32_t(start[c]);
    }
  });
  std::size_t next = start[chunks];
  for (std::size_t v = 0; v < remap.size(); ++v)
    if (remap[v] == kNone) {
      remap[v] = std::uint32_t(next);
      order[next++] = std::uint32_t(v);
    }
}

GeometryBatch FaceBatch::Batch(std::shared_ptr<const FaceBatch> self) const {
  GeometryBatch b;
  b.primitive = Primitive();
  b.attributes = Attributes();
  b.vertexCount = m_vertexCount;
  b.indexCount = m_indexCount;
  b.direct = true;
  b.source = std::move(self);
  return b;
}

void FaceBatch::FillVertices(const std::vector<std::uint32_t>& order, float* vertices) const {
  const ViewFit& fit = m_pass.fit;
  const bool normals = m_pass.data == CornerData::VertexNormal;
  const std::size_t stride = normals ? 6 : 3;
  if (m_pass.data == CornerData::FaceNormal) {
    // The own vertices of positions no triangle ends at; their normal is never used.
    for (std::size_t k = 0; k < order.size(); ++k) {
      float* o = vertices + 6 * (m_primitives + k);
      PutPosition(fit, m_mesh.vertices[std::ptrdiff_t(order[k])].pos, o);
      o[3] = o[4] = o[5] = 0;
    }
    return;
  }
  const std::size_t n = order.size();
  ForChunks(n, [&](std::size_t c) {
    for (std::size_t v = c * kChunkFaces, end = std::min(n, v + kChunkFaces); v < end; ++v) {
      const MeshVertex& mv = m_mesh.vertices[std::ptrdiff_t(order[v])];
      float* o = vertices + stride * v;
      PutPosition(fit, mv.pos, o);
      if (normals) PutNormal(mv.normal, o + 3);
    }
  });
}

namespace {

// The newest fan triangle of a chunk that ends at each position so far, or another batch
// vertex per position, by open addressing.
class NewestEnding {
 public:
  // Sized for about `keys` positions; it grows when there are more.
  explicit NewestEnding(std::size_t keys) {
    std::size_t size = 64;
    while (size < 2 * keys) size *= 2;
    m_keys.assign(size, kNone);
    m_values.resize(size);
  }
  // The triangle for mesh vertex v, or `otherwise`.
  std::uint32_t Find(std::uint32_t v, std::uint32_t otherwise) const {
    for (std::size_t i = Slot(v);; i = (i + 1) & (m_keys.size() - 1)) {
      if (m_keys[i] == v) return m_values[i];
      if (m_keys[i] == kNone) return otherwise;
    }
  }
  void Set(std::uint32_t v, std::uint32_t triangle) {
    std::size_t i = Slot(v);
    while (m_keys[i] != v && m_keys[i] != kNone) i = (i + 1) & (m_keys.size() - 1);
    if (m_keys[i] == kNone) {
      if (2 * (m_count + 1) > m_keys.size()) {  // at most half full, so that lookups end
        Grow();
        Set(v, triangle);
        return;
      }
      ++m_count;
    }
    m_keys[i] = v;
    m_values[i] = triangle;
  }

 private:
  std::size_t Slot(std::uint32_t v) const { return std::size_t((v * 0x9E3779B1u) >> 7) & (m_keys.size() - 1); }
  void Grow() {
    std::vector<std::uint32_t> keys(2 * m_keys.size(), kNone), values(keys.size());
    keys.swap(m_keys);
    values.swap(m_values);
    m_count = 0;
    for (std::size_t i = 0; i < keys.size(); ++i)
      if (keys[i] != kNone) Set(keys[i], values[i]);
  }
  std::vector<std::uint32_t> m_keys, m_values;
  std::size_t m_count = 0;
};

}  // namespace

// Calls emit(t, corners, fan) for every primitive of chunk c in order: t its number in
// the batch, corners its mesh vertices (the first two of an edge), fan its face's fan as
// fanOf(f) gives it (the Fan shape only, else null).
template <class FanOfFace, class Emit>
void FaceBatch::ForPrimitives(std::size_t c, FanOfFace fanOf, Emit emit) const {
  const std::size_t faces = std::size_t(m_mesh.faceCount);
  std::size_t t = m_chunkFirst[c];
  for (std::size_t f = c * kChunkFaces, end = std::min(faces, f + kChunkFaces); f < end; ++f) {
    const FaceView face = m_mesh.Face(std::ptrdiff_t(f));
    const int n = face.count;
    if (n < 3) continue;
    const int* v = face.verts;
    switch (m_pass.shape) {
      case FaceShape::Fan: {
        const Fan fan = fanOf(f);
        const int s = v[fan.apex];
        for (int j = 0; j < fan.triangles; ++j, ++t) {
          const int m = FanCorner(fan, n, j);
          const int corners[3] = {s, v[m], v[(m + 1) % n]};
          emit(t, corners, &fan);
        }
        break;
      }
      case FaceShape::Polygon:
        for (int k = 2; k < n; ++k, ++t) {
          const int corners[3] = {v[k - 1], v[k], v[0]};
          emit(t, corners, static_cast<const Fan*>(nullptr));
        }
        break;
      case FaceShape::Edges:
        for (int k = 0; k < n; ++k, ++t) {
          const int corners[3] = {v[k], v[(k + 1) % n], v[k]};
          emit(t, corners, static_cast<const Fan*>(nullptr));
        }
        break;
    }
  }
}

void FaceBatch::FillChunk(std::size_t c, const std::vector<std::uint32_t>& remap, float* vertices,
                          std::uint32_t* indices) const {
  const std::size_t first = m_chunkFirst[c], corners = CornersPerPrimitive();
  std::uint32_t* out = indices + first * corners;
  const bool own = m_pass.data == CornerData::FaceNormal;
  // Flat shading: a corner before the last shares the newest batch vertex at its position
  // (the renderer keeps the vertices it shaded last), else the first one.
  NewestEnding newest(own ? m_chunkFirst[c + 1] - first : 0);
  auto fanOf = [&](std::size_t f) { return FanOf(m_mesh, int(f), m_pass.fit, m_identityFit); };
  ForPrimitives(c, fanOf, [&](std::size_t t, const int* v, const Fan* fan) {
    if (!own || fan == nullptr) {  // flat shading draws fans only
      for (std::size_t k = 0; k < corners; ++k) *out++ = remap[std::size_t(v[k])];
      return;
    }
    float* o = vertices + 6 * t;
    PutPosition(m_pass.fit, m_mesh.vertices[v[2]].pos, o);
    PutNormal(fan->normal, o + 3);
    *out++ = newest.Find(std::uint32_t(v[0]), remap[std::size_t(v[0])]);
    *out++ = newest.Find(std::uint32_t(v[1]), remap[std::size_t(v[1])]);
    *out++ = std::uint32_t(t);
    newest.Set(std::uint32_t(v[2]), std::uint32_t(t));
  });
}

std::size_t FaceBatch::FillPiece(std::size_t c, float* vertices, std::uint32_t* indices) const {
  const std::size_t first = m_chunkFirst[c], corners = CornersPerPrimitive();
  const std::size_t primitives = m_chunkFirst[c + 1] - first;
  std::uint32_t* out = indices;
  const bool own = m_pass.data == CornerData::FaceNormal;
  const bool normals = m_pass.data != CornerData::Position;
  const std::size_t stride = normals ? 6 : 3;
  // Per mesh vertex, the piece's vertex at its position: under flat shading the newest fan
  // triangle's own vertex, else one made for it; otherwise the one vertex made for it.
  NewestEnding at(primitives);
  std::size_t count = own ? primitives : 0;  // flat: triangle t's own vertex is t - first
  auto vertexAt = [&](int v) {
    std::uint32_t i = at.Find(std::uint32_t(v), kNone);
    if (i != kNone) return i;
    i = std::uint32_t(count++);
    const MeshVertex& mv = m_mesh.vertices[v];
    float* o = vertices + stride * i;
    PutPosition(m_pass.fit, mv.pos, o);
    if (own)
      o[3] = o[4] = o[5] = 0;  // never the corner whose normal is used
    else if (normals)
      PutNormal(mv.normal, o + 3);
    at.Set(std::uint32_t(v), i);
    return i;
  };
  // The fans' apexes, found when the piece is first filled: looking for them is most of
  // the work, and a fan with a known apex has the same triangles and normal.
  std::vector<unsigned char> none;
  std::vector<unsigned char>& apexes = m_pass.shape == FaceShape::Fan ? m_apexes[c] : none;
  const bool apexesKnown = !apexes.empty();
  if (m_pass.shape == FaceShape::Fan && !apexesKnown)
    apexes.assign(std::min(std::size_t(m_mesh.faceCount), (c + 1) * kChunkFaces) - c * kChunkFaces, kApexUnknown);
  auto fanOf = [&](std::size_t f) {  // called for the Fan shape only
    unsigned char& apex = apexes[f - c * kChunkFaces];
    if (apexesKnown && apex != kApexUnknown)
      return FanWithApex(m_mesh, int(f), apex, m_identityFit ? nullptr : &m_pass.fit, own);
    const Fan fan = FanOf(m_mesh, int(f), m_pass.fit, m_identityFit);
    if (fan.apex < kApexUnknown) apex = static_cast<unsigned char>(fan.apex);
    return fan;
  };
  ForPrimitives(c, fanOf, [&](std::size_t t, const int* v, const Fan* fan) {
    if (!own || fan == nullptr) {  // flat shading draws fans only
      for (std::size_t k = 0; k < corners; ++k) *out++ = vertexAt(v[k]);
      return;
    }
    const std::uint32_t self = std::uint32_t(t - first);
    float* o = vertices + 6 * self;
    PutPosition(m_pass.fit, m_mesh.vertices[v[2]].pos, o);
    PutNormal(fan->normal, o + 3);
    *out++ = vertexAt(v[0]);
    *out++ = vertexAt(v[1]);
    *out++ = self;
    at.Set(std::uint32_t(v[2]), self);
  });
  return count;
}

void FaceBatch::Fill(float* vertices, std::uint32_t* indices) const {
  if (m_indexCount == 0) return;
  // Per mesh vertex its batch vertex (flat: the one its corners share), and the mesh
  // vertices in the order of the batch's (flat: of those after the triangles').
  std::vector<std::uint32_t> remap, order;
  if (m_pass.data == CornerData::FaceNormal)
    ShareVertices(remap, order);
  else
    NumberVertices(remap, order);
  FillVertices(order, vertices);
  ForChunks(std::size_t(m_mesh.faceCount), [&](std::size_t c) { FillChunk(c, remap, vertices, indices); });
}

void FaceBatch::MaterialRuns(const Material* first, bool byFaceType, std::vector<MaterialRun>& runs) const {
  runs.clear();
  if (m_indexCount == 0) return;
  if (!byFaceType) {
    runs.push_back({0, m_indexCount, first});
    return;
  }
  const std::size_t corners = m_pass.shape == FaceShape::Edges ? 2 : 3;
  std::size_t at = 0;
  for (int f = 0; f < m_mesh.faceCount; ++f) {
    const std::size_t n = PrimitivesOf(m_mesh.FaceSize(f)) * corners;
    if (n == 0) continue;
    const Material* m = &MaterialAt(FaceTypeMaterial(m_mesh.faceTypes[f]));
    if (runs.empty() || runs.back().material != m) runs.push_back({at, 0, m});
    runs.back().count += n;
    at += n;
  }
}

const Material* FaceBatch::LastMaterial(const Material* first, bool byFaceType) const {
  if (!byFaceType || m_mesh.faceCount < 1) return first;
  return &MaterialAt(FaceTypeMaterial(m_mesh.faceTypes[m_mesh.faceCount - 1]));
}

bool FaceBatch::LastNormal(bool flat, float out[3]) const {
  const Mesh& m = m_mesh;
  if (m.faceCount < 1) return false;
  const bool fan = m_pass.shape == FaceShape::Fan;
  if (flat) {
    // Every face sends its own normal first; a triangulated one then its fan's.
    const int f = m.faceCount - 1;
    if (fan && m.FaceSize(f) >= 3)
      PutNormal(FanOf(m, f, m_pass.fit, m_identityFit).normal, out);
    else
      PutNormal(m.faces[f].normal, out);
    return true;
  }
  // The last corner sent: of the last fan triangle, or of the last face with corners.
  for (int f = m.faceCount - 1; f >= 0; --f) {
    const FaceView face = m.Face(f);
    const int n = face.count;
    if (n < (fan ? 3 : 1)) continue;
    const int k = fan ? (FanOf(m, f, m_pass.fit, m_identityFit).apex + n - 1) % n : n - 1;
    PutNormal(m.vertices[face.verts[k]].normal, out);
    return true;
  }
  return false;
}

bool FaceBatch::TurnFaceNormals(Mesh& mesh, const ViewFit& fit) {
  const bool identity = IsIdentity(fit);
  const std::size_t faces = std::size_t(std::max(0, mesh.faceCount));
  std::vector<unsigned char> turned(ChunksOf(faces), 0);
  ForChunks(faces, [&](std::size_t c) {
    for (std::size_t f = c * kChunkFaces, end = std::min(faces, f + kChunkFaces); f < end; ++f) {
      if (mesh.FaceSize(int(f)) < 3) continue;
      double* normal = mesh.faces[std::ptrdiff_t(f)].normal;
      const Fan fan = FanOf(mesh, int(f), fit, identity);
      if (!AgainstFan(fan, normal)) continue;
      for (int i = 0; i < 3; ++i) normal[i] = fan.normal[i];
      turned[c] = 1;
    }
  });
  return std::find(turned.begin(), turned.end(), 1) != turned.end();
}
