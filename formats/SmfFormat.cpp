// SMF (also read from ".dat"): one record per line, "v x y z" for a vertex and "f" or "t"
// with 1-based vertex indices for a face; "#" starts a comment, every other command
// (colours, normals, bindings, transforms) is skipped.
#include <algorithm>
#include <atomic>
#include <string>
#include <string_view>
#include <vector>

#include "FileIo.h"
#include "Formats.h"
#include "Mesh.h"
#include "Parallel.h"
#include "TextOut.h"
#include "TextPieces.h"
#include "TextScan.h"
#include "WriterParts.h"

namespace {

// The first word of the line at the cursor, which is left after it.
std::string_view FirstWord(TextCursor& c) {
  c.SkipBlanks();
  const char* w = c.p;
  while (c.p < c.end && (unsigned char)*c.p > 32 && *c.p != '#') ++c.p;
  return std::string_view(w, std::size_t(c.p - w));
}

// The records read so far and the face vertex beyond them that lies furthest ahead.
class SmfReader {
 public:
  SmfReader(Mesh& mesh, const char* path, FileReport* report) : m_mesh(mesh), m_path(path), m_report(report) {}
  int Read(TextCursor& c);
  /// Makes this the reader of one piece of the file, after `vertices` vertex lines and
  /// `faces` face lines, its faces' corners taken from `store`. It fails (without a reason)
  /// where reading from the start would drop a face or find a fault, so that every face
  /// keeps the number of its line: the whole reading then tells.
  void StartPiece(long long vertices, long long faces, SharedCorners& shared, PieceCorners& store) {
    m_positions = int(vertices);
    m_faces = int(faces);
    m_shared = &shared;
    m_store = &store;
  }

 private:
  int Vertex(TextCursor& c);
  int Face(TextCursor& c);
  int Fail(FileError code, long line, const std::string& what) { return ::Fail(m_report, code, m_path, line, what); }

  Mesh& m_mesh;
  const char* m_path;
  FileReport* m_report;
  int m_positions = 0, m_faces = 0;
  long long m_maxForward = 0;
  long m_maxForwardLine = 0;
  std::vector<int> m_refs;
  SharedCorners* m_shared = nullptr;  // for a piece
  PieceCorners* m_store = nullptr;
};

int SmfReader::Read(TextCursor& c) {
  while (!c.AtEnd()) {
    const std::string_view w = FirstWord(c);
    if (w == "v" && !Vertex(c)) return 0;
    if ((w == "f" || w == "t") && !Face(c)) return 0;
    c.SkipLine();
  }
  if (m_store) return m_maxForward <= m_mesh.vertexCount;
  m_mesh.faceCount = m_faces;
  if (m_maxForward > m_positions)
    return Fail(FileError::IndexOutOfRange, m_maxForwardLine,
                fmt::format("a face names vertex {}, but the file has only {} vertices", m_maxForward, m_positions));
  return 1;
}

// "v" x y z.
int SmfReader::Vertex(TextCursor& c) {
  if (m_positions >= m_mesh.vertexCount) return Fail(FileError::BadValue, c.line, "more vertex lines than counted");
  double* pos = m_mesh.vertices[m_positions].pos;
  for (int k = 0; k < 3; ++k) {
    c.SkipBlanks();
    if (!c.ReadReal(&pos[k])) return Fail(FileError::BadNumber, c.line, "a vertex needs three coordinates, found " + c.Word());
  }
  if (!IsFinite3(pos)) return Fail(FileError::BadValue, c.line, "vertex coordinate is not a finite number");
  ++m_positions;
  return 1;
}

// "f" (or "t") and 1-based vertex indices; a face of fewer than three is dropped.
int SmfReader::Face(TextCursor& c) {
  m_refs.clear();
  while (!c.RestOfLineEmpty('#')) {
    long long v = 0;
    if (!c.ReadInt(&v)) return Fail(FileError::BadNumber, c.line, "cannot read a vertex index: found " + c.Word());
    if (v < 0) v += m_positions + 1;  // relative to the last vertex read
    if (v <= 0) return Fail(FileError::IndexOutOfRange, c.line, "vertex index does not name a vertex (indices start at 1)");
    if (v > 0x7fffffffLL) return Fail(FileError::IndexOutOfRange, c.line, "vertex index is too large");
    if (v > m_positions && v > m_maxForward) {
      m_maxForward = v;
      m_maxForwardLine = c.line;
    }
    if (m_refs.size() >= std::size_t(kMaxFaceCorners))
      return Fail(FileError::TooLarge, c.line, fmt::format("a face has more than {} corners", kMaxFaceCorners));
    m_refs.push_back(int(v - 1));
  }
  if (m_store) {
    int* verts = m_refs.size() < 3 || m_faces >= m_mesh.faceCount ? nullptr : m_store->Take(*m_shared, int(m_refs.size()));
    if (!verts) return 0;
    std::copy(m_refs.begin(), m_refs.end(), verts);
    m_mesh.SetFaceCorners(m_faces++, int(m_refs.size()), verts);
    return 1;
  }
  if (m_refs.size() < 3) return 1;
  if (m_faces >= m_mesh.faceCount || !m_mesh.SetFaceSize(m_faces, int(m_refs.size())))
    return Fail(FileError::OutOfMemory, c.line, "not enough memory for the faces");
  std::copy(m_refs.begin(), m_refs.end(), m_mesh.FaceCorners(m_faces));
  ++m_faces;
  return 1;
}

// The vertex and face lines of [p, end).
struct SmfCounts {
  long long v = 0, f = 0;
};
SmfCounts CountSmfLines(const char* p, const char* end) {
  SmfCounts n;
  TextCursor c(p, end);
  while (!c.AtEnd()) {
    const std::string_view w = FirstWord(c);
    n.v += w == "v";
    n.f += w == "f" || w == "t";
    c.SkipLine();
  }
  return n;
}

// The text (after its byte order mark) read on several threads: it is cut at line starts,
// the vertex and face lines of each piece are counted, and each piece is read from the
// state the counts before it give. False, having read nothing that counts, when it is read
// in one piece or when a piece fails: the reading from the start then tells why.
bool ReadSmfInPieces(Mesh& mesh, const char* text, std::size_t bytes) {
  const std::size_t pieces = TextPieceCount(bytes);
  if (pieces <= 1) return false;
  const std::vector<std::size_t> at = SplitAtLines(text, bytes, pieces);
  const std::vector<SmfCounts> counts = CountPieces(text, at, CountSmfLines);
  std::vector<long long> vBefore(pieces + 1, 0), fBefore(pieces + 1, 0);
  for (std::size_t p = 0; p < pieces; ++p) {
    vBefore[p + 1] = vBefore[p] + counts[p].v;
    fBefore[p + 1] = fBefore[p] + counts[p].f;
  }
  if (vBefore[pieces] > 0x7fffffffLL || fBefore[pieces] > 0x7fffffffLL) return false;
  SharedCorners corners(mesh);
  if (!mesh.CreateVertices(int(vBefore[pieces])) || !mesh.CreateFaces(int(fBefore[pieces])) ||
      !corners.Reserve(std::size_t(std::min<long long>(fBefore[pieces] * 3, (long long)bytes))))
    return false;
  std::atomic<bool> ok{true};
  ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1 && ok.load(std::memory_order_relaxed); ++p) {
      PieceCorners store;
      corners.Share(fBefore, p, &store.next, &store.end);
      SmfReader reader(mesh, "", nullptr);
      reader.StartPiece(vBefore[p], fBefore[p], corners, store);
      TextCursor c(text + at[p], text + at[p + 1]);
      if (!reader.Read(c)) ok = false;
    }
  });
  return ok;
}

}  // namespace

int ReadSmf(Mesh& mesh, FileBuffer& data, const char* path, FileReport* report) {
  TextCursor start(data.data(), data.end());
  start.SkipByteOrderMark();
  const std::size_t begin = std::size_t(start.p - data.data());
  if (ReadSmfInPieces(mesh, data.data() + begin, data.size() - begin)) {
    if (report) report->readInPieces = true;
  } else {
    mesh.Clear();
    // First pass: count the vertex and face records so that both arrays are made once.
    const SmfCounts n = CountSmfLines(start.p, data.end());
    if (n.v > 0x7fffffffLL || n.f > 0x7fffffffLL)
      return Fail(report, FileError::TooLarge, path, 0, "the file has more vertices or faces than a mesh can hold");
    if (!mesh.CreateVertices(int(n.v)) || !mesh.CreateFaces(int(n.f)) ||
        !mesh.ReserveCorners(std::min<long long>(n.f * 3, (long long)data.size())))
      return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");
    TextCursor c = start;
    if (!SmfReader(mesh, path, report).Read(c)) return Abandon(mesh);
  }
  mesh.fitRule = FitRule::UnitCube;
  data.Free();  // its pages serve the connectivity's arrays
  return FinishMesh(mesh, path, report);
}

int WriteSmf(Mesh& mesh, const char* path, FileReport* report) {
  if (!mesh.vertices.exists() || !mesh.faces.exists())
    return Fail(report, FileError::BadValue, path, 0, "there is no mesh to save");
  const WrittenVertices written(mesh);
  // Polygons are written as fans of triangles, so that no corner is lost.
  long long triangles = 0;
  for (int f = 0; f < mesh.faceCount; ++f)
    if (mesh.FaceSize(f) >= 3) triangles += mesh.FaceSize(f) - 2;
  AtomicFile out(path);
  if (!out.ok()) return out.Commit(report);
  TextOut text;
  text.Print("# vertices : {}\r\n# faces    : {}\r\n\r\n", written.Count(), triangles);
  // The shortest text that reads back as the same double.
  for (int i = 0; i < written.Count(); ++i) {
    const double* p = mesh.vertices[written.Source(i)].pos;
    text.Print("v {} {} {}\r\n", p[0], p[1], p[2]);
    text.Flush(out);
  }
  for (int f = 0; f < mesh.faceCount; ++f) {
    const FaceView face = mesh.Face(f);
    for (int l = 1; l + 1 < face.count; ++l)
      text.Print("f {} {} {}\r\n", written.Of(face.verts[0]) + 1, written.Of(face.verts[l]) + 1, written.Of(face.verts[l + 1]) + 1);
    text.Flush(out);
  }
  text.Flush(out, true);
  if (!out.Commit(report)) return 0;
  if (report) report->warning = LossWarning(mesh, path, "SMF", kKeepsLoneVertices);
  return 1;
}
