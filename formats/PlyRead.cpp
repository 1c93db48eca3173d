// PLY meshes: the "vertex" element (positions, optional colours and normals) and the
// "face" element (vertex index lists), read through PlyReader; any other element is
// skipped. Views fit the model into the cube from -0.5 to 0.5 along its longest side. A file of the
// common layout is read in pieces on several threads (PlyPieces.cpp); every other file,
// and every damaged one, element by element from the start here.
#include <climits>
#include <string>
#include <vector>

#include "FileIo.h"
#include "Formats.h"
#include "Mesh.h"
#include "PlyLib.h"
#include "PlyRecords.h"
#include "TextScan.h"

namespace {

// The elements read in header order into the mesh; the first problem fails with its reason.
class PlyMeshReader {
 public:
  PlyMeshReader(Mesh& mesh, PlyReader& ply, std::size_t dataSize, const char* name, FileReport* report)
      : m_mesh(mesh), m_ply(ply), m_dataSize(dataSize), m_name(name), m_report(report) {}
  int Read();

 private:
  int ReadVertices(int index, const PlyElement& e);
  int ReadFaces(int index, const PlyElement& e);
  int Fail(FileError code, long line, const std::string& what) { return ::Fail(m_report, code, m_name, line, what); }

  Mesh& m_mesh;
  PlyReader& m_ply;
  std::size_t m_dataSize;
  const char* m_name;
  FileReport* m_report;
  bool m_haveVertices = false, m_haveFaces = false;
};

int PlyMeshReader::Read() {
  const std::vector<PlyElement>& elements = m_ply.Elements();
  for (int i = 0; i < int(elements.size()); ++i) {
    const PlyElement& e = elements[std::size_t(i)];
    // Instances without properties take no bytes, so their count is not bounded by the
    // file's size: such an element cannot make vertices or faces.
    if ((e.name == "vertex" || e.name == "face") && e.properties.empty() && e.count > 0)
      return Fail(FileError::BadHeader, e.line, "element \"" + e.name + "\" declares no properties");
    if (e.name == "vertex" && !ReadVertices(i, e)) return 0;
    if (e.name == "face" && !ReadFaces(i, e)) return 0;
  }
  if (!m_haveVertices) return Fail(FileError::BadHeader, 0, "the file has no \"vertex\" element");
  // Without a "face" element the file is a point cloud: its vertices and no faces.
  if (!m_haveFaces && !m_mesh.CreateFaces(0)) return Fail(FileError::OutOfMemory, 0, "not enough memory for the mesh");
  // Faces read before the vertices are checked now.
  for (int f = 0; f < m_mesh.faceCount; ++f)
    if (!FaceIndicesValid(m_mesh.Face(f), m_mesh.vertexCount))
      return Fail(FileError::IndexOutOfRange, 0,
                  fmt::format("face {} of {} names a vertex outside 0 to {}", f + 1, m_mesh.faceCount, m_mesh.vertexCount - 1));
  return 1;
}

int PlyMeshReader::ReadVertices(int index, const PlyElement& e) {
  if (m_haveVertices) return Fail(FileError::BadHeader, e.line, "a second \"vertex\" element");
  if (e.count > INT_MAX) return Fail(FileError::TooLarge, e.line, "more vertices than a mesh can hold");
  if (!m_ply.SelectElement(index, m_report)) return 0;
  const PlyVertexFields fields = RequestVertexFields(m_ply, e);
  if (fields.colors.given) m_mesh.colorsGiven = 1;
  if (fields.normals) m_mesh.normalsGiven = 1;
  if (!m_mesh.CreateVertices(int(e.count)) || (fields.colors.given && !m_mesh.CreateVertexColors()))
    return Fail(FileError::OutOfMemory, 0, "not enough memory for the vertices");
  PlyVertexRecord vr{};
  for (int v = 0; v < m_mesh.vertexCount; ++v) {
    if (!m_ply.ReadInstance(&vr, m_report)) return 0;
    MeshVertex& mv = m_mesh.vertices[v];
    if (!StoreVertex(mv, fields.colors.given ? m_mesh.VertexColorData(v) : nullptr, vr, fields))
      return Fail(FileError::BadValue, m_ply.Line(),
                  fmt::format("vertex {} of {} has a coordinate that is not a finite number", v + 1, m_mesh.vertexCount));
  }
  m_haveVertices = true;
  return 1;
}

int PlyMeshReader::ReadFaces(int index, const PlyElement& e) {
  if (m_haveFaces) return Fail(FileError::BadHeader, e.line, "a second \"face\" element");
  if (e.count > INT_MAX) return Fail(FileError::TooLarge, e.line, "more faces than a mesh can hold");
  if (!m_ply.SelectElement(index, m_report)) return 0;
  const PlyColorFields colors = RequestFaceFields(m_ply, e);
  if (!m_mesh.CreateFaces(int(e.count)) || !m_mesh.ReserveCorners(std::min<long long>(e.count * 3, (long long)m_dataSize)) ||
      (colors.given && !m_mesh.faceColors.Allocate(std::size_t(e.count) * 3)))
    return Fail(FileError::OutOfMemory, 0, "not enough memory for the faces");
  const int faces = m_mesh.faceCount;
  for (int f = 0; f < faces; ++f) {
    PlyFaceRecord fr{0, nullptr, 0, 0, 0};
    if (!m_ply.ReadInstance(&fr, m_report)) return 0;
    if (fr.count > kMaxFaceCorners)
      return Fail(FileError::TooLarge, m_ply.Line(),
                  fmt::format("face {} of {} has {} corners; a face can have at most {}", f + 1, faces, fr.count, kMaxFaceCorners));
    if (!m_mesh.SetFaceSize(f, fr.count)) return Fail(FileError::OutOfMemory, 0, "not enough memory for the faces");
    const int bad = StoreFace(fr, m_mesh.FaceCorners(f), m_haveVertices ? m_mesh.vertexCount : -1);
    if (bad >= 0)
      return Fail(FileError::IndexOutOfRange, m_ply.Line(),
                  fmt::format("face {} of {} names vertex {}, but the vertices are numbered 0 to {}", f + 1, faces,
                              fr.verts[bad], m_mesh.vertexCount - 1));
    if (colors.given) StoreFaceColor(m_mesh, f, fr, colors);
  }
  m_haveFaces = true;
  return 1;
}

// The warning a successful read gives: header lines that were skipped, and what of the
// file the mesh does not keep (so that saving it again loses nothing unsaid).
std::string ReadWarning(const PlyReader& ply, const char* name) {
  std::string warning;
  if (const int n = ply.SkippedHeaderLines(); n > 0)
    warning = fmt::format("{}: line {}: \"{}\" is no line of a PLY header and was skipped{}", name, ply.FirstSkippedLine(),
                          ply.FirstSkippedText(), n > 1 ? fmt::format(" (and {} more such lines)", n - 1) : std::string());
  const std::vector<std::string> parts = PlyPartsNotKept(ply.Elements());
  if (!parts.empty()) {
    constexpr std::size_t kNamed = 6;
    std::string list;
    for (std::size_t i = 0; i < parts.size() && i < kNamed; ++i) list += (i ? ", " : "") + parts[i];
    if (parts.size() > kNamed) list += fmt::format(" and {} more", parts.size() - kNamed);
    warning += fmt::format("{}{}: not kept (nothing the viewer shows or saves holds them): {}", warning.empty() ? "" : "; ",
                           name, list);
  }
  return warning;
}

}  // namespace

int ReadPly(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report) {
  PlyReader ply;
  if (!ply.Open(data.data(), data.size(), name, report)) return 0;
  if (report) report->warning = ReadWarning(ply, name);
  if (ReadPlyInPieces(mesh, ply, &mesh.colorsGiven, &mesh.normalsGiven)) {
    ply.Close();
    data.Free();
    if (report) report->readInPieces = true;
    mesh.fitRule = FitRule::HalfUnitCube;
    return FinishMesh(mesh, name, report);
  }
  mesh.Clear();
  if (!PlyMeshReader(mesh, ply, data.size(), name, report).Read()) return Abandon(mesh);
  ply.Close();
  data.Free();
  mesh.fitRule = FitRule::HalfUnitCube;
  return FinishMesh(mesh, name, report);
}

int Mesh::ReadPly(const char* path, FileReport* report) {
  FileBuffer data;
  if (!ReadWholeFile(path, data, report)) return 0;
  return ::ReadPly(*this, data, path, report);
}
