// The viewer's in-memory polygon mesh: an index-based half-edge structure in flat arrays.
//
// Readers fill the vertex positions (and optionally normals), the faces as lists of vertex
// indices, and then call BuildConnectivity, which derives half-edges, twins, vertex rings,
// boundary flags, face and vertex normals and the wedge array. All cross references are
// 0-based 32-bit indices with -1 for none.
//
// This header includes no window-system or GL header; the model is usable on its own.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

struct FileReport;  // formats/FileReport.h: the reason a load or save failed
struct CutReport;   // formats/CutFile.h: what a load of cuts marked and rejected

/// One vertex. Its ring, the `valence` half-edges leaving it in rotation order, is
/// Mesh::Ring(v) (valid until the next BuildConnectivity or Clear). Its colour, when the
/// file gives one, is the mesh's (Mesh::VertexColor).
struct MeshVertex {
  double pos[3] = {0, 0, 0};
  double normal[3] = {0, 0, 0};
  // A ring that is the rotation about the vertex (each half-edge the next of the one
  // before's twin) is not stored: ringStart is its first half-edge. Any other ring (at the
  // boundary, or where the faces form several fans) is listed in the mesh's ring storage
  // from ringStart on.
  int ringStart = 0;
  unsigned valence : 30;  // a vertex of a real mesh may have more than 32767 half-edges
  unsigned boundary : 1;
  unsigned ringListed : 1;
  MeshVertex() : valence(0), boundary(0), ringListed(0) {}
};

class Mesh;

/// The half-edges leaving a vertex in ring order, as Mesh::Ring gives them: for (int h :
/// mesh.Ring(v)) visits them.
class RingView {
 public:
  class iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = int;
    using difference_type = std::ptrdiff_t;
    using pointer = const int*;
    using reference = int;
    iterator(const RingView* ring, int h, int i) : m_ring(ring), m_h(h), m_i(i) {}
    int operator*() const { return m_ring->m_list ? m_ring->m_list[m_i] : m_h; }
    inline iterator& operator++();
    bool operator==(const iterator& o) const { return m_i == o.m_i; }
    bool operator!=(const iterator& o) const { return m_i != o.m_i; }

   private:
    const RingView* m_ring;
    int m_h;  // the current half-edge of a rotation
    int m_i;
  };
  /// A ring of n half-edges: the listed ones, or (list null) the rotation from `first`
  /// over the twins (all faces triangles: the next half-edge follows from the index).
  RingView(const Mesh* mesh, const int* list, int first, int n, const int* twin, bool triangles)
      : m_mesh(mesh), m_list(list), m_twin(twin), m_first(first), m_n(n), m_triangles(triangles) {}
  iterator begin() const { return {this, m_first, 0}; }
  iterator end() const { return {this, m_first, m_n}; }
  int size() const { return m_n; }

 private:
  const Mesh* m_mesh;
  const int* m_list;
  const int* m_twin;
  int m_first, m_n;
  bool m_triangles;
};

/// One directed half-edge per face corner, as Mesh::HalfEdgeAt gives it. The half-edges of
/// a face lie together, corner after corner, and the faces' half-edges follow each other in
/// face order, so that half-edge h is corner h: it leaves the corner's vertex and ends at
/// the next corner's; the face, the neighbours in the face and the corners' wedges follow
/// from the index (Mesh::From, To, FaceOf, Next, Prev, FromWedge, ToWedge). The mesh stores
/// only the twins and the cut marks, each in an array of its own.
struct HalfEdge {
  int to = -1;
  int twin = -1;
  unsigned char cut = 0;
};

/// One polygon's stored record: its normal. Its corners are read through Mesh::Face,
/// FaceSize, FaceVerts and FaceVertex; after BuildConnectivity the face's half-edges are
/// FaceHalfEdge(f, 0) ... FaceHalfEdge(f, FaceSize(f) - 1), one per corner. The centroid is
/// computed when asked (Mesh::FaceCentroid).
struct MeshFace {
  double normal[3] = {0, 0, 1};
};

/// A face's corners and normal as Mesh::Face gives them; valid until the mesh's faces or
/// connectivity change.
struct FaceView {
  const int* verts = nullptr;
  int count = 0;
  const double* normal = nullptr;
};

/// Every corner of face `f` names a vertex in 0 ... vertexCount - 1.
inline bool FaceIndicesValid(const FaceView& f, int vertexCount) {
  for (int k = 0; k < f.count; ++k)
    if (f.verts[k] < 0 || f.verts[k] >= vertexCount) return false;
  return true;
}

/// Texture record. Wedge i belongs to vertex i; a vertex whose corners have different
/// texture coordinates (a seam of the texture map) has further wedges after the
/// vertexCount first ones, and each half-edge names the wedge of its corner. A mesh whose
/// file gave no texture coordinates keeps no wedge records: its wedges are its vertices,
/// without uv (Mesh::WedgeVertex, WedgeHasUV, WedgeUV read both kinds).
struct Wedge {
  double uv[2] = {0, 0};
  int vertex = -1;
  unsigned char hasUV = 0;
};

/// Memory for large arrays: blocks of kMappedBlockBytes and more are mapped directly and
/// marked for huge pages, so that filling them costs fewer page faults. The contents are
/// undefined. Returns null when memory runs out.
constexpr std::size_t kMappedBlockBytes = std::size_t(4) << 20;
void* AllocateBlock(std::size_t bytes);
/// The same with every byte zero; a large block takes no memory until it is written.
void* AllocateZeroedBlock(std::size_t bytes);
void FreeBlock(void* block, std::size_t bytes);
/// Frees a block from AllocateZeroedBlock. It goes back to the system even while a
/// BlockReuse exists: such blocks are often written only in part (or not at all), and
/// handing one out again would make memory of pages nobody wrote.
void FreeZeroedBlock(void* block, std::size_t bytes);

/// While a BlockReuse exists (in any thread), large blocks that are freed are kept and
/// handed out again by AllocateBlock, so that their pages need not be cleared by the
/// system a second time; the last one to end releases them. Loading opens one.
class BlockReuse {
 public:
  BlockReuse();
  ~BlockReuse();
  BlockReuse(const BlockReuse&) = delete;
  BlockReuse& operator=(const BlockReuse&) = delete;
  /// Gives the kept blocks back to the system now (blocks freed later are kept again):
  /// for a step that has taken all the memory it needs, so that what nobody will reuse
  /// does not stay resident while the step fills its arrays.
  static void ReleaseKept();
};

/// Runs fn(begin, end) over pieces of [0, n) on several threads (see Parallel.h).
void ParallelFill(std::size_t n, void (*fn)(void* context, std::size_t begin, std::size_t end), void* context);

/// Widens the box lo ... hi to hold the positions of vertices[0 ... n - 1]. Of equal values
/// (signed zeros) the box keeps the earlier, and positions that are not numbers leave it as
/// it was, so that boxes of consecutive pieces joined in order give the box of one pass.
inline void FoldBounds(const MeshVertex* vertices, std::size_t n, double lo[3], double hi[3]) {
  for (std::size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      lo[k] = std::min(lo[k], vertices[i].pos[k]);
      hi[k] = std::max(hi[k], vertices[i].pos[k]);
    }
}

/// A fixed-size owned array that may be absent (never allocated), as opposed to empty.
/// The records are plain data (trivially destructible).
template <class T>
class MeshArray {
  static_assert(std::is_trivially_destructible_v<T>, "mesh records are plain data");

 public:
  MeshArray() = default;
  MeshArray(const MeshArray&) = delete;
  MeshArray& operator=(const MeshArray&) = delete;
  MeshArray(MeshArray&& o) noexcept : m_data(o.m_data), m_bytes(o.m_bytes), m_zeroed(o.m_zeroed) {
    o.m_data = nullptr;
    o.m_bytes = 0;
  }
  MeshArray& operator=(MeshArray&& o) noexcept {
    if (this != &o) {
      Free();
      m_data = o.m_data;
      m_bytes = o.m_bytes;
      m_zeroed = o.m_zeroed;
      o.m_data = nullptr;
      o.m_bytes = 0;
    }
    return *this;
  }
  ~MeshArray() { Free(); }

  bool exists() const { return m_data != nullptr; }
  T& operator[](std::ptrdiff_t i) { return m_data[i]; }
  const T& operator[](std::ptrdiff_t i) const { return m_data[i]; }
  T* data() { return m_data; }
  const T* data() const { return m_data; }
  /// Allocates n records in their initial state; false when memory runs out.
  bool Allocate(std::size_t n) {
    if (!AllocateUninitialized(n)) return false;
    ParallelFill(n, [](void* p, std::size_t b, std::size_t e) {
      T* d = static_cast<T*>(p);
      for (std::size_t i = b; i < e; ++i) new (d + i) T();
    }, m_data);
    return true;
  }
  /// Allocates n records whose contents the caller writes before reading them.
  bool AllocateUninitialized(std::size_t n) { return Take(n, false); }
  /// Allocates n records whose bytes are all zero.
  bool AllocateZeroed(std::size_t n) { return Take(n, true); }
  void Free() {
    if (m_data) (m_zeroed ? FreeZeroedBlock : FreeBlock)(m_data, m_bytes);
    m_data = nullptr;
    m_bytes = 0;
  }

 private:
  bool Take(std::size_t n, bool zeroed) {
    Free();
    const std::size_t count = n == 0 ? 1 : n;
    if (count > std::size_t(-1) / sizeof(T)) return false;
    m_bytes = count * sizeof(T);
    m_data = static_cast<T*>(zeroed ? AllocateZeroedBlock(m_bytes) : AllocateBlock(m_bytes));
    m_zeroed = zeroed;
    if (!m_data) m_bytes = 0;
    return m_data != nullptr;
  }

  T* m_data = nullptr;
  std::size_t m_bytes = 0;
  bool m_zeroed = false;
};

/// Storage for many small int arrays whose addresses stay fixed until Clear. Large blocks
/// come from AllocateBlock.
class IndexPool {
 public:
  /// n uninitialised ints; null when memory runs out.
  int* Take(std::size_t n);
  /// Makes the next Take calls draw from one block of at least n ints.
  bool Reserve(std::size_t n);
  void Clear();

 private:
  std::vector<MeshArray<int>> m_blocks;
  std::size_t m_used = 0;
  std::size_t m_size = 0;
  std::size_t m_nextBlock = std::size_t(1) << 14;
};

/// The face type of a face whose file gave no tag.
constexpr unsigned char kNoFaceTag = 6;

/// How a view fits a mesh into its scene. The mesh keeps the file's coordinates; each file
/// format's reader names the fit its pictures have always had.
enum class FitRule : unsigned char {
  None,          // drawn in the file's coordinates (TMP, GTS)
  UnitCube,      // bounding box centred on the origin, its longest side from -1 to 1
  HalfUnitCube,  // the same with the longest side from -0.5 to 0.5 (PLY)
};

/// A fit: scene position = (file position - center) * scale, computed in double.
struct ViewFit {
  double center[3] = {0, 0, 0};
  double scale = 1;
};

/// A face whose cross product of diagonals is shorter than this, measured in the cube from
/// -1 to 1 that holds the mesh's bounding box, keeps it unscaled as its normal: the limit
/// grows with the square of the mesh's size, so that a model in metres and the same model
/// in millimetres get the same normals.
constexpr double kDegenerateNormal = 1e-20;

/// Largest number of corners a face can hold (its count is 16-bit).
constexpr int kMaxFaceCorners = 32767;

class Mesh {
 public:
  Mesh() = default;
  Mesh(const Mesh&) = delete;
  Mesh& operator=(const Mesh&) = delete;
  Mesh(Mesh&&) noexcept = default;
  Mesh& operator=(Mesh&&) noexcept = default;

  int vertexCount = 0;
  MeshArray<MeshVertex> vertices;
  int halfEdgeCount = 0;  // one per face corner after BuildConnectivity
  int faceCount = 0;
  MeshArray<MeshFace> faces;
  int wedgeCount = 0;     // vertexCount, or more when corners have wedges of their own
  int wedgeCapacity = 0;  // records `wedges` has room for (0 without records)
  MeshArray<Wedge> wedges;
  int normalsGiven = 0;
  int colorsGiven = 0;
  MeshArray<unsigned char> faceTypes;  // faceCount entries when present; kNoFaceTag = no tag
  int selectedVertex = -1;
  int selectedEdge = -1;
  int selectedFace = -1;
  /// How views fit this mesh (set by the reader; None for meshes made in memory).
  FitRule fitRule = FitRule::None;
  /// The file's own number of each vertex (an M file's vertex ids), vertexCount entries, when
  /// the file numbered its vertices otherwise than 1 ... n in order; absent otherwise.
  MeshArray<int> fileVertexIds;
  /// Colours of the faces when the file gives them: 3 floats (r, g, b in 0 ... 1) per face.
  MeshArray<float> faceColors;
  /// Colours of the vertices: 3 doubles (r, g, b) per vertex, present when colorsGiven is
  /// set (and while a reader fills them).
  MeshArray<double> vertexColors;
  /// The colour of vertex v; white when the mesh has no vertex colours.
  const double* VertexColor(int v) const {
    static constexpr double kWhite[3] = {1, 1, 1};
    return vertexColors.exists() ? &vertexColors[3 * std::ptrdiff_t(v)] : kWhite;
  }
  /// The colour of vertex v to be written; only while vertexColors exist.
  double* VertexColorData(int v) { return &vertexColors[3 * std::ptrdiff_t(v)]; }
  /// Creates vertexColors for the vertexCount vertices, all zero (so that the colours of a
  /// file that names none take no memory); false when memory runs out.
  bool CreateVertexColors() { return vertexColors.AllocateZeroed(3 * std::size_t(vertexCount)); }

  /// The fit of `fitRule` for the current positions: for UnitCube and HalfUnitCube the
  /// bounding box's centre and the scale that brings its longest side to 2 or 1; identity
  /// for None and for a mesh whose largest extent is 0 or not finite.
  ViewFit ViewFitOf() const;
  /// The number the file gave vertex v: fileVertexIds[v], or v + 1 when they are absent.
  int FileVertexId(int v) const { return fileVertexIds.exists() ? fileVertexIds[v] : v + 1; }

  /// The revision of what is drawn from the mesh: whoever changes its positions, normals,
  /// cut marks or face types in place calls NoteChanged, and what was drawn or derived
  /// from the mesh is made again. Every mesh starts with a revision of its own, and every
  /// NoteChanged gives one that no mesh had before, so that a revision names one state of
  /// one mesh (also when a later mesh takes a freed one's place). The selection is not part
  /// of it: a view draws the selected element from the three fields above every frame.
  std::uint64_t Revision() const { return m_revision; }
  void NoteChanged() { m_revision = NewRevision(); }

  /// Frees every array, sets all counts and the given-flags to 0 and the fit rule to None;
  /// keeps the selection.
  void Clear();

  /// Reads a mesh file chosen by the path's extension. Returns 1 or 0; on 0 the report
  /// (when given) holds the reason.
  int Load(const char* path, FileReport* report = nullptr);
  /// Writes the mesh in the format the path's extension names, through a temporary file
  /// that replaces the target only when complete. Returns 1 or 0.
  int Save(const char* path, FileReport* report = nullptr);
  /// Marks the half-edges a cut file names; 1 when the file was read, else 0. The report
  /// (when given) counts the marked and rejected pairs and keeps the first rejections.
  int LoadCuts(const char* path, CutReport* report = nullptr);
  /// Removes every cut mark.
  void ClearCuts();
  int ReadPly(const char* path, FileReport* report = nullptr);
  int WritePly(const char* path, FileReport* report = nullptr);

  /// Creates n vertices (vertexCount = n) in their initial state; false when out of memory.
  bool CreateVertices(int n);
  /// Creates n faces (faceCount = n) without corners; their normals are all zero until
  /// BuildConnectivity sets them. False when out of memory.
  bool CreateFaces(int n);
  /// Creates n triangles (faceCount = n) for a reader whose faces are all triangles: the
  /// corners are 3n uninitialised ints, triangle f's at 3f ... 3f + 2, which the reader
  /// fills before BuildConnectivity (there are no per-face corner records, as CreateFaces
  /// makes). Null when out of memory.
  int* CreateTriangles(int n);
  /// Creates the wedge array: wedgeCount = n, wedgeCapacity = 2n. Wedges 0 ... n - 1 are
  /// in their initial state; the room beyond them is reserved, unused and all zero bytes
  /// (so that it takes no memory until something is stored there).
  bool CreateWedges(int n);
  /// The same for an array that is not yet the mesh's.
  static bool AllocateWedges(MeshArray<Wedge>& array, int n);
  /// Gives a connected mesh without wedge records one per vertex (wedge v of vertex v,
  /// without uv, room for as many more), so that texture coordinates can be stored; true
  /// when it has them, false when memory runs out.
  bool MakeWedges();
  /// Frees the wedge records of a mesh whose wedges are its vertices and none of which has
  /// a texture coordinate (for readers that make records for every vertex).
  void DropPlainWedges();
  /// Wedge w's vertex, whether it has a texture coordinate, and the coordinate.
  int WedgeVertex(int w) const { return wedges.exists() ? wedges[w].vertex : w; }
  bool WedgeHasUV(int w) const { return wedges.exists() && wedges[w].hasUV; }
  const double* WedgeUV(int w) const {
    static constexpr double kNone[2] = {0, 0};
    return wedges.exists() ? wedges[w].uv : kNone;
  }
  /// Creates the wedges of a mesh whose corners name their own: one per vertex (wedge v of
  /// vertex v) and `extra` more, all in their initial state; wedgeCount = vertexCount +
  /// extra, wedgeCapacity = the larger of that and 2 vertexCount.
  bool CreateCornerWedges(int extra);
  /// After BuildConnectivity: the corners' own wedges, one per half-edge in half-edge order
  /// (face by face, corner by corner), each a wedge of its corner's vertex (FromWedge
  /// gives them until the next BuildConnectivity or Clear). False when memory runs out.
  bool SetCornerWedges(const int* wedgeOfCorner);
  /// Creates faceTypes for every face, all kNoFaceTag.
  bool CreateFaceTypes();
  /// Makes room for `corners` face corners so that SetFaceSize draws from one block.
  bool ReserveCorners(long long corners);

  /// Prepares face `face` for n corners (0 <= n <= kMaxFaceCorners); the corner indices are
  /// undefined until the caller fills them (FaceCorners). Returns false when n is out of range or memory runs out.
  bool SetFaceSize(int face, int n);
  /// Corner storage for readers that lay out many faces at once: `ints` uninitialised
  /// ints that live as long as the faces (until Clear or the next CreateFaces); null when
  /// memory runs out. Not to be called by several threads at once.
  int* TakeCorners(std::size_t ints) { return m_corners.Take(ints); }
  /// SetFaceSize for a new face (count 0) with storage for its n corners taken from
  /// TakeCorners: the face's corners are storage[0 ... n - 1].
  void SetFaceCorners(int face, int n, int* storage) {
    FaceInput& in = m_faceInput[face];
    in.count = n;
    in.verts = n > 0 ? storage : nullptr;
  }
  /// Before BuildConnectivity: moves faces src ... src + n - 1 (their corners and normals)
  /// to dst ... dst + n - 1, as memmove does; for readers that close gaps.
  void MoveFaces(int dst, int src, int n) {
    std::memmove(&faces[dst], &faces[src], std::size_t(n) * sizeof(MeshFace));
    std::memmove(&m_faceInput[dst], &m_faceInput[src], std::size_t(n) * sizeof(FaceInput));
  }
  /// The corners of face f for writing: the vertex of each, FaceSize(f) entries. A reader
  /// fills them after SetFaceSize; on a connected mesh they may be changed in place
  /// (BuildConnectivity then derives the rest again).
  int* FaceCorners(int f) { return const_cast<int*>(FaceVerts(f)); }
  /// The number of corners of face f.
  int FaceSize(int f) const {
    if (m_faceInput.exists()) return m_faceInput[f].count;
    return m_faceFirst.exists() ? m_faceFirst[f + 1] - m_faceFirst[f] : 3;
  }
  /// The vertices of face f's corners, FaceSize(f) entries (null for a face without).
  const int* FaceVerts(int f) const {
    return m_faceInput.exists() ? m_faceInput[f].verts : m_cornerVertex.data() + FirstCorner(f);
  }
  /// The vertex of corner l of face f.
  int FaceVertex(int f, int l) const { return FaceVerts(f)[l]; }
  /// Face f's corners and normal together.
  FaceView Face(int f) const {
    if (m_faceInput.exists()) return {m_faceInput[f].verts, m_faceInput[f].count, faces[f].normal};
    if (!m_faceFirst.exists()) return {m_cornerVertex.data() + 3 * std::ptrdiff_t(f), 3, faces[f].normal};
    const int first = m_faceFirst[f];
    return {m_cornerVertex.data() + first, m_faceFirst[f + 1] - first, faces[f].normal};
  }

  /// Centres the bounding box on the origin and scales its longest side to -1 ... 1.
  /// A mesh whose largest extent is 0 (or not finite) keeps its positions.
  void Normalize();

  /// Derives half-edges, twins, rings, boundary flags, normals and wedges. Returns 0 and
  /// changes nothing when the vertex or face array is missing or a face names a vertex
  /// outside 0 ... vertexCount - 1; otherwise 1.
  int BuildConnectivity();
  /// Unit normal of one face (from the diagonals for polygons). A normal shorter than the
  /// mesh's degenerate limit (see kDegenerateNormal) is left unscaled. Returns the length
  /// of the unscaled normal (0 for a face of fewer than three corners).
  double ComputeFaceGeometry(int f);
  /// The mean of the corners' positions of face f; zeros for a face of fewer than three.
  std::array<double, 3> FaceCentroid(int f) const;

  /// After BuildConnectivity: whether the mesh has its half-edges.
  bool HasHalfEdges() const { return m_twin.exists(); }
  /// After BuildConnectivity: the half-edge of corner l of face f (the one leaving it).
  int FaceHalfEdge(int f, int l) const { return FirstCorner(f) + l; }
  /// After BuildConnectivity: the face of half-edge h.
  int FaceOf(int h) const { return m_faceOfHalfEdge.exists() ? m_faceOfHalfEdge[h] : h / 3; }
  /// The half-edge after h in its face (the first one after the last).
  int Next(int h) const {
    if (!m_faceOfHalfEdge.exists()) return h % 3 == 2 ? h - 2 : h + 1;
    const int f = m_faceOfHalfEdge[h];
    return h + 1 < m_faceFirst[f + 1] ? h + 1 : m_faceFirst[f];
  }
  /// The half-edge before h in its face (the last one before the first).
  int Prev(int h) const {
    if (!m_faceOfHalfEdge.exists()) return h % 3 == 0 ? h + 2 : h - 1;
    const int f = m_faceOfHalfEdge[h];
    return h > m_faceFirst[f] ? h - 1 : m_faceFirst[f + 1] - 1;
  }
  /// The vertex half-edge h leaves: its corner's.
  int From(int h) const { return m_cornerVertex[h]; }
  /// The vertex half-edge h ends at: the next corner's.
  int To(int h) const { return m_cornerVertex[Next(h)]; }
  /// The half-edge running the other way along h's edge, or -1.
  int Twin(int h) const { return m_twin[h]; }
  /// Whether h's edge is marked as cut (a cut marks both half-edges of an edge).
  unsigned char Cut(int h) const { return m_cut[h]; }
  void SetCut(int h, unsigned char cut) { m_cut[h] = cut; }
  /// Pairs half-edge h with t (or with none, -1) without touching t: for tools that
  /// repair or test the pairing; BuildConnectivity pairs every half-edge itself.
  void SetTwin(int h, int t) { m_twin[h] = t; }
  /// Half-edge h's end, twin and cut mark together.
  HalfEdge HalfEdgeAt(int h) const { return {To(h), m_twin[h], m_cut[h]}; }
  /// The wedge of half-edge h's corner: the corner's own (SetCornerWedges), else its
  /// vertex's.
  int FromWedge(int h) const { return m_cornerWedges.exists() ? m_cornerWedges[h] : From(h); }
  /// The wedge at the end of half-edge h: that of the next corner.
  int ToWedge(int h) const { return FromWedge(Next(h)); }
  /// After BuildConnectivity: the half-edges leaving vertex v in ring order,
  /// vertices[v].valence of them.
  RingView Ring(int v) const {
    const MeshVertex& x = vertices[v];
    return {this, x.ringListed ? m_rings.data() + x.ringStart : nullptr, x.ringStart, int(x.valence), m_twin.data(),
            !m_faceOfHalfEdge.exists()};
  }
  /// The stored list of a listed ring (vertices[v].ringListed), for writing; null for a
  /// ring that is a rotation.
  int* ListedRing(int v) { return vertices[v].ringListed ? m_rings.data() + vertices[v].ringStart : nullptr; }
  /// The number of ints the listed rings take together.
  std::size_t RingStorageSize() const { return m_ringStorageSize; }
  /// Mean of the normals of the faces around vertex v (not rescaled).
  void ComputeVertexNormal(int v);
  /// The same with v's ring given as a list of its valence half-edges in ring order.
  void ComputeVertexNormal(int v, const int* ring) {
    MeshVertex& x = vertices[v];
    MeanFaceNormal(RingList{ring, int(x.valence)}, int(x.valence), x.normal);
  }
  /// Bounding-box centre and extent per axis; zeros for a mesh without vertices.
  void GetCenterAndSize(double center[3], double size[3]) const;
  /// Bounding-box minimum and maximum; +-1e30 for a mesh without vertices.
  void GetBounds(double min[3], double max[3]) const;
  /// The half-edge from vertex a to vertex b, or -1.
  int FindHalfEdge(int a, int b) const;

 private:
  // The mean of the normals of the faces of the half-edges in `ring`, in ring order.
  template <class Ring>
  void MeanFaceNormal(const Ring& ring, int valence, double* out) const {
    double n[3] = {0, 0, 0};
    for (const int h : ring) {
      const double* fn = faces[FaceOf(h)].normal;
      for (int k = 0; k < 3; ++k) n[k] += fn[k];
    }
    for (int k = 0; k < 3; ++k) out[k] = n[k] / valence;
  }
  struct RingList {
    const int* first;
    int n;
    const int* begin() const { return first; }
    const int* end() const { return first + n; }
  };

  static std::uint64_t NewRevision() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
  }

  // Sets m_degenerateNormal for a bounding box (BuildConnectivity does, for the current
  // positions).
  void SetDegenerateNormalLimit(const double lo[3], const double hi[3]);

  // The first corner of face f after BuildConnectivity.
  int FirstCorner(int f) const { return m_faceFirst.exists() ? m_faceFirst[f] : 3 * f; }
  // For new faces: frees the corner storage and everything BuildConnectivity made of it.
  void DropCornersAndHalfEdges();

  // A face's corners as a reader gives them, until BuildConnectivity lays them out in
  // m_cornerVertex.
  struct FaceInput {
    int* verts;
    int count;
  };
  MeshArray<FaceInput> m_faceInput;
  IndexPool m_corners;  // the storage of m_faceInput's corners
  // After BuildConnectivity: the vertex of every corner, face by face (halfEdgeCount).
  MeshArray<int> m_cornerVertex;
  // The first corner of each face and, last, the number of corners (faceCount + 1
  // entries), unless every face is a triangle (face f's corners are 3f ... 3f + 2).
  MeshArray<int> m_faceFirst;
  MeshArray<int> m_twin;           // halfEdgeCount
  MeshArray<unsigned char> m_cut;  // halfEdgeCount
  // The face of each half-edge, unless every face is a triangle (face h / 3).
  MeshArray<int> m_faceOfHalfEdge;
  // The wedge of each half-edge's corner, when corners have wedges of their own.
  MeshArray<int> m_cornerWedges;
  double m_degenerateNormal = kDegenerateNormal;
  MeshArray<int> m_rings;  // the listed rings side by side
  std::size_t m_ringStorageSize = 0;
  std::uint64_t m_revision = NewRevision();
};

inline RingView::iterator& RingView::iterator::operator++() {
  if (++m_i < m_ring->m_n && !m_ring->m_list) {
    const int t = m_ring->m_twin[m_h];
    m_h = m_ring->m_triangles ? (t % 3 == 2 ? t - 2 : t + 1) : m_ring->m_mesh->Next(t);
  }
  return *this;
}
