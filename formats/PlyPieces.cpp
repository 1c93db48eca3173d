// Reading a PLY file of the common layout in pieces on several threads, one PlyReader per
// piece placed where the piece's instances start, through the same record layer as the
// reader from the start. An ascii file must have one instance per line (lines without a
// word are skipped); a binary file has its vertices at fixed places, and the places of the
// faces follow from their counts.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "Mesh.h"
#include "Parallel.h"
#include "PlyLib.h"
#include "PlyRecords.h"
#include "TextPieces.h"

namespace {

// The two elements of the layout read here.
constexpr int kVertexElement = 0, kFaceElement = 1;

// Just a "vertex" element of scalar properties, then a "face" element with one list, its
// vertex indices.
bool CommonLayout(const std::vector<PlyElement>& elements) {
  if (elements.size() != 2 || elements[0].name != "vertex" || elements[1].name != "face") return false;
  const PlyElement& ve = elements[kVertexElement];
  const PlyElement& fe = elements[kFaceElement];
  if (ve.count > 0x7fffffffLL || fe.count > 0x7fffffffLL || ve.properties.empty()) return false;
  for (const PlyProperty& prop : ve.properties)
    if (prop.isList) return false;
  return fe.properties.size() == 1 && fe.properties[0].isList &&
         (fe.properties[0].name == "vertex_indices" || fe.properties[0].name == "vertex_index");
}

inline bool RestBlank(const char* p, const char* lineEnd) {
  while (p < lineEnd && (unsigned char)*p <= 32) ++p;
  return p >= lineEnd;
}

// Where the faces of each piece of a binary file start (offsets from the data's start) and
// how many corners the faces before them have; pieces + 1 entries each.
struct FacePlaces {
  std::vector<std::size_t> at;
  std::vector<long long> cornersBefore;
};

class PlyPieceReading {
 public:
  PlyPieceReading(Mesh& mesh, const PlyReader& ply, std::size_t pieces);
  bool ReadAscii();
  bool ReadBinary();
  /// Sets what the pieces found.
  void Finish(int* colorsGiven, int* normalsGiven);

 private:
  // Selects an element of the piece's reader at an instance and requests its fields.
  void Select(PlyReader& r, int element, long long instance, const char* at);
  // The next instance of the reader's element into the mesh; false on any fault. A face's
  // corners go to `storage`, room for count ints that the caller takes once the count is
  // known.
  bool Vertex(PlyReader& r, long long v);
  bool FaceRecord(PlyReader& r, PlyFaceRecord& fr) { return r.ReadInstance(&fr, nullptr) && fr.count <= kMaxFaceCorners; }
  bool PutFace(const PlyFaceRecord& fr, long long f, int* storage);
  void ReadAsciiPiece(std::size_t p, const std::vector<std::size_t>& at, const std::vector<long long>& records,
                      const std::vector<long long>& faceWeights, SharedCorners& corners);
  bool ReadAsciiLine(PlyReader& r, long long record, const char* line, const char* lineEnd, PieceCorners& store,
                     SharedCorners& corners);
  bool PlaceFaces(const char* faceData, FacePlaces& places) const;
  void ReadBinaryPiece(std::size_t p, std::size_t stride, const FacePlaces& places, int* block);
  void Stop() { m_ok.store(false, std::memory_order_relaxed); }
  bool Ok() const { return m_ok.load(std::memory_order_relaxed); }

  Mesh& m_mesh;
  const PlyReader& m_ply;
  const std::size_t m_pieces;
  const char* m_begin;
  const std::size_t m_bytes;
  const long long m_nv, m_nf;
  PlyVertexFields m_fields;
  std::atomic<bool> m_ok{true};
};

PlyPieceReading::PlyPieceReading(Mesh& mesh, const PlyReader& ply, std::size_t pieces)
    : m_mesh(mesh), m_ply(ply), m_pieces(pieces), m_begin(ply.DataBegin()), m_bytes(std::size_t(ply.DataEnd() - ply.DataBegin())),
      m_nv(ply.Elements()[kVertexElement].count), m_nf(ply.Elements()[kFaceElement].count) {
  PlyReader r;
  r.OpenLike(ply);
  r.SelectAt(kVertexElement, 0, m_begin);
  m_fields = RequestVertexFields(r, ply.Elements()[kVertexElement]);
}

void PlyPieceReading::Select(PlyReader& r, int element, long long instance, const char* at) {
  r.SelectAt(element, instance, at);
  if (element == kVertexElement)
    RequestVertexFields(r, r.Elements()[kVertexElement]);
  else
    RequestFaceFields(r, r.Elements()[kFaceElement]);
}

inline bool PlyPieceReading::Vertex(PlyReader& r, long long v) {
  PlyVertexRecord vr{};
  MeshVertex& mv = m_mesh.vertices[std::ptrdiff_t(v)];
  double* color = m_fields.colors.given ? m_mesh.VertexColorData(int(v)) : nullptr;
  if (!r.ReadInstance(&vr, nullptr) || !StoreVertex(mv, color, vr, m_fields)) return false;
  return true;
}

inline bool PlyPieceReading::PutFace(const PlyFaceRecord& fr, long long f, int* storage) {
  m_mesh.SetFaceCorners(int(f), fr.count, storage);
  return StoreFace(fr, storage, int(m_nv)) < 0;
}

// ---------------------------------------------------------------------------------------
// Ascii: pieces of whole lines, the lines that hold a word counted per piece; record r of
// the data is then vertex r, and record nv + f is face f.

bool PlyPieceReading::ReadAscii() {
  const std::vector<std::size_t> at = SplitAtLines(m_begin, m_bytes, m_pieces);
  const std::vector<long long> records =
      RecordsBeforePieces(m_begin, at, [](const char* q, const char* lineEnd) { return !RestBlank(q, lineEnd); });
  if (records[m_pieces] < m_nv + m_nf) return false;
  const std::vector<long long> faceWeights = FacesBeforePieces(records, m_nv, m_nf);
  SharedCorners corners(m_mesh);
  if (!m_mesh.CreateVertices(int(m_nv)) || (m_fields.colors.given && !m_mesh.CreateVertexColors()) ||
      !m_mesh.CreateFaces(int(m_nf)) || !corners.Reserve(std::size_t(std::min<long long>(m_nf * 3, (long long)m_bytes))))
    return false;
  ParallelRanges(m_pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1 && Ok(); ++p) ReadAsciiPiece(p, at, records, faceWeights, corners);
  });
  return Ok();
}

void PlyPieceReading::ReadAsciiPiece(std::size_t p, const std::vector<std::size_t>& at,
                                     const std::vector<long long>& records, const std::vector<long long>& faceWeights,
                                     SharedCorners& corners) {
  PieceCorners store;
  corners.Share(faceWeights, p, &store.next, &store.end);
  PlyReader r;
  r.OpenLike(m_ply);
  long long record = records[p];
  int element = -1;
  const char* pieceEnd = m_begin + at[p + 1];
  for (const char* q = m_begin + at[p]; q < pieceEnd && record < m_nv + m_nf;) {
    const char* nl = static_cast<const char*>(std::memchr(q, '\n', std::size_t(pieceEnd - q)));
    const char* lineEnd = nl ? nl : pieceEnd;
    if (!RestBlank(q, lineEnd)) {
      const int want = record < m_nv ? kVertexElement : kFaceElement;
      if (element != want) {
        element = want;
        Select(r, want, want == kVertexElement ? record : record - m_nv, q);
      }
      if (!ReadAsciiLine(r, record++, q, lineEnd, store, corners)) return Stop();
    }
    q = lineEnd + 1;
  }
}

// The instance of the line [line, lineEnd), which must hold it alone.
bool PlyPieceReading::ReadAsciiLine(PlyReader& r, long long record, const char* line, const char* lineEnd,
                                    PieceCorners& store, SharedCorners& corners) {
  r.MoveTo(line);
  if (record < m_nv) {
    if (!Vertex(r, record)) return false;
  } else {
    PlyFaceRecord fr{0, nullptr, 0, 0, 0};
    if (!FaceRecord(r, fr)) return false;
    int* storage = store.Take(corners, fr.count);
    if (!storage || !PutFace(fr, record - m_nv, storage)) return false;
  }
  return r.Position() <= lineEnd && RestBlank(r.Position(), lineEnd);
}

// ---------------------------------------------------------------------------------------
// Binary: the vertices at fixed places, the faces where their counts put them.

// When every face has the corner count of the first (a triangle mesh, say), face f starts
// f strides after the first, which is checked in parallel; otherwise one pass over the
// counts finds where each piece starts.
bool PlyPieceReading::PlaceFaces(const char* faceData, FacePlaces& places) const {
  const PlyProperty& list = m_ply.Elements()[kFaceElement].properties[0];
  const bool swap = m_ply.SwapsBytes();
  const char* end = m_begin + m_bytes;
  const std::size_t countSize = PlyTypeSize(list.countType), itemSize = PlyTypeSize(list.type);
  places.at.assign(m_pieces + 1, 0);
  places.cornersBefore.assign(m_pieces + 1, 0);
  if (m_nf > 0 && std::size_t(end - faceData) >= countSize) {
    const long long k = PlyDecodeBinary(faceData, list.countType, swap).i;
    const std::size_t stride = countSize + std::size_t(std::max(0LL, k)) * itemSize;
    bool uniform = k >= 0 && k <= kMaxFaceCorners && (unsigned long long)m_nf <= std::size_t(end - faceData) / stride;
    if (uniform) {
      std::atomic<bool> same{true};
      ParallelRanges(std::size_t(m_nf), std::size_t(1) << 16, [&](std::size_t f0, std::size_t f1) {
        for (std::size_t f = f0; f < f1; ++f)
          if (PlyDecodeBinary(faceData + f * stride, list.countType, swap).i != k) {
            same = false;
            return;
          }
      });
      uniform = same;
    }
    if (uniform) {
      for (std::size_t p = 0; p <= m_pieces; ++p) {
        const std::size_t f = std::size_t((unsigned long long)m_nf * p / m_pieces);
        places.at[p] = std::size_t(faceData - m_begin) + f * stride;
        places.cornersBefore[p] = (long long)f * k;
      }
      return true;
    }
  }
  const char* q = faceData;
  long long cornerSum = 0;
  std::size_t nextPiece = 0;
  for (long long f = 0; f < m_nf; ++f) {
    while (nextPiece < m_pieces && f == (long long)((unsigned long long)m_nf * nextPiece / m_pieces)) {
      places.at[nextPiece] = std::size_t(q - m_begin);
      places.cornersBefore[nextPiece++] = cornerSum;
    }
    if (std::size_t(end - q) < countSize) return false;
    const long long n = PlyDecodeBinary(q, list.countType, swap).i;
    q += countSize;
    if (n < 0 || n > kMaxFaceCorners || (unsigned long long)n > std::size_t(end - q) / itemSize) return false;
    q += std::size_t(n) * itemSize;
    cornerSum += n;
  }
  for (; nextPiece <= m_pieces; ++nextPiece) {
    places.at[nextPiece] = std::size_t(q - m_begin);
    places.cornersBefore[nextPiece] = cornerSum;
  }
  return true;
}

bool PlyPieceReading::ReadBinary() {
  std::size_t stride = 0;
  for (const PlyProperty& prop : m_ply.Elements()[kVertexElement].properties) stride += PlyTypeSize(prop.type);
  if ((unsigned long long)m_nv > m_bytes / stride) return false;
  FacePlaces places;
  if (!PlaceFaces(m_begin + std::size_t(m_nv) * stride, places)) return false;
  SharedCorners corners(m_mesh);
  if (!m_mesh.CreateVertices(int(m_nv)) || (m_fields.colors.given && !m_mesh.CreateVertexColors()) ||
      !m_mesh.CreateFaces(int(m_nf)) || !corners.Reserve(std::size_t(places.cornersBefore[m_pieces])))
    return false;
  ParallelRanges(m_pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1 && Ok(); ++p) ReadBinaryPiece(p, stride, places, corners.Block());
  });
  return Ok();
}

void PlyPieceReading::ReadBinaryPiece(std::size_t p, std::size_t stride, const FacePlaces& places, int* block) {
  auto share = [this, p](long long n) { return (long long)((unsigned long long)n * p / m_pieces); };
  PlyReader r;
  r.OpenLike(m_ply);
  const long long v0 = share(m_nv), v1 = (long long)((unsigned long long)m_nv * (p + 1) / m_pieces);
  Select(r, kVertexElement, v0, m_begin + std::size_t(v0) * stride);
  for (long long v = v0; v < v1; ++v)
    if (!Vertex(r, v)) return Stop();
  const long long f0 = share(m_nf), f1 = (long long)((unsigned long long)m_nf * (p + 1) / m_pieces);
  Select(r, kFaceElement, f0, m_begin + places.at[p]);
  int* next = block ? block + std::size_t(places.cornersBefore[p]) : nullptr;
  for (long long f = f0; f < f1; ++f) {
    PlyFaceRecord fr{0, nullptr, 0, 0, 0};
    if (!FaceRecord(r, fr)) return Stop();
    int* storage = next;
    if (fr.count > 0) next += std::size_t(fr.count);
    if (!PutFace(fr, f, storage)) return Stop();
  }
}

void PlyPieceReading::Finish(int* colorsGiven, int* normalsGiven) {
  *colorsGiven = m_fields.colors.given ? 1 : 0;
  *normalsGiven = m_fields.normals ? 1 : 0;
}

}  // namespace

bool ReadPlyInPieces(Mesh& mesh, const PlyReader& ply, int* colorsGiven, int* normalsGiven) {
  if (!CommonLayout(ply.Elements())) return false;
  const std::size_t pieces = TextPieceCount(std::size_t(ply.DataEnd() - ply.DataBegin()));
  if (pieces <= 1) return false;
  PlyPieceReading reading(mesh, ply, pieces);
  if (!(ply.Format() == PlyFormat::Ascii ? reading.ReadAscii() : reading.ReadBinary())) return false;
  reading.Finish(colorsGiven, normalsGiven);
  return true;
}
