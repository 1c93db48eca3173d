// SMF (also read from ".dat"): one record per line, "v x y z" for a vertex and "f" or "t"
// with 1-based vertex indices for a face; "#" starts a comment, every other command
// (colours, normals, bindings, transforms) is skipped.
#include <algorithm>
#include <string>
#include <vector>

#include "FileIo.h"
#include "Formats.h"
#include "Mesh.h"
#include "TextOut.h"
#include "TextScan.h"
#include "WriterParts.h"

namespace {

// The first word of the line at the cursor, which is left after it.
std::string FirstWord(TextCursor& c) {
  c.SkipBlanks();
  const char* w = c.p;
  while (c.p < c.end && (unsigned char)*c.p > 32 && *c.p != '#') ++c.p;
  return std::string(w, c.p);
}

// The records read so far and the face vertex beyond them that lies furthest ahead.
class SmfReader {
 public:
  SmfReader(Mesh& mesh, const char* path, FileReport* report) : m_mesh(mesh), m_path(path), m_report(report) {}
  int Read(TextCursor& c);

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
};

int SmfReader::Read(TextCursor& c) {
  while (!c.AtEnd()) {
    const std::string w = FirstWord(c);
    if (w == "v" && !Vertex(c)) return 0;
    if ((w == "f" || w == "t") && !Face(c)) return 0;
    c.SkipLine();
  }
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
  if (m_refs.size() < 3) return 1;
  if (m_faces >= m_mesh.faceCount || !m_mesh.SetFaceSize(m_faces, int(m_refs.size())))
    return Fail(FileError::OutOfMemory, c.line, "not enough memory for the faces");
  std::copy(m_refs.begin(), m_refs.end(), m_mesh.FaceCorners(m_faces));
  ++m_faces;
  return 1;
}

}  // namespace

int ReadSmf(Mesh& mesh, FileBuffer& data, const char* path, FileReport* report) {
  // First pass: count the vertex and face records so that both arrays are made once.
  long long vLines = 0, fLines = 0;
  {
    TextCursor c(data.data(), data.end());
    c.SkipByteOrderMark();
    while (!c.AtEnd()) {
      const std::string w = FirstWord(c);
      vLines += w == "v";
      fLines += w == "f" || w == "t";
      c.SkipLine();
    }
  }
  if (vLines > 0x7fffffffLL || fLines > 0x7fffffffLL)
    return Fail(report, FileError::TooLarge, path, 0, "the file has more vertices or faces than a mesh can hold");
  if (!mesh.CreateVertices(int(vLines)) || !mesh.CreateFaces(int(fLines)) ||
      !mesh.ReserveCorners(std::min<long long>(fLines * 3, (long long)data.size())))
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");
  TextCursor c(data.data(), data.end());
  c.SkipByteOrderMark();
  if (!SmfReader(mesh, path, report).Read(c)) return Abandon(mesh);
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
