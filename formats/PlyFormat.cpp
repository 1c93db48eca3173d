// PLY meshes: the "vertex" element (positions, optional colours and normals) and the
// "face" element (vertex index lists), read through PlyReader; any other element is
// skipped. The reader centres the model and scales its longest side to 1.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "FileIo.h"
#include "Mesh.h"
#include "PlyLib.h"
#include "TextScan.h"

namespace {

// The records the PLY reader stores one instance into. The vertex record starts at 0 and
// keeps the previous instance's value of a property the file lacks.
struct PlyVertexRecord {
  float x, y, z, r, g, b, nx, ny, nz;
};
struct PlyFaceRecord {
  int count;
  const int* verts;  // the reader's buffer, valid until the next instance is read
};

}  // namespace

int Mesh::ReadPly(const char* path, FileReport* report) {
  std::string data;
  if (!ReadWholeFile(path, data, report)) return 0;
  PlyReader ply;
  if (!ply.Open(data.data(), data.size(), path, report)) return 0;

  // A failure of the PLY reader has already filled the report.
  auto Abandon = [this]() {
    Clear();
    return 0;
  };
  bool haveVertices = false, haveFaces = false;
  PlyVertexRecord vr{};
  const std::vector<PlyElement>& elements = ply.Elements();
  for (int i = 0; i < int(elements.size()); ++i) {
    const PlyElement& e = elements[std::size_t(i)];
    // Instances without properties take no bytes, so their count is not bounded by the
    // file's size: such an element cannot make vertices or faces.
    if ((e.name == "vertex" || e.name == "face") && e.properties.empty() && e.count > 0)
      return FailClear(*this, report, FileError::BadHeader, path, e.line,
                       "element \"" + e.name + "\" declares no properties");
    if (e.name == "vertex") {
      if (haveVertices) return FailClear(*this, report, FileError::BadHeader, path, e.line, "a second \"vertex\" element");
      if (e.count > 0x7fffffffLL)
        return FailClear(*this, report, FileError::TooLarge, path, e.line, "more vertices than a mesh can hold");
      if (!ply.SelectElement(i, report)) return Abandon();
      ply.RequestProperty("x", PlyType::Float32, offsetof(PlyVertexRecord, x));
      ply.RequestProperty("y", PlyType::Float32, offsetof(PlyVertexRecord, y));
      ply.RequestProperty("z", PlyType::Float32, offsetof(PlyVertexRecord, z));
      for (const PlyProperty& prop : e.properties) {
        const std::string& n = prop.name;
        if (n == "r" || n == "g" || n == "b") {
          const std::size_t at = n == "r" ? offsetof(PlyVertexRecord, r)
                                 : n == "g" ? offsetof(PlyVertexRecord, g) : offsetof(PlyVertexRecord, b);
          if (ply.RequestProperty(n.c_str(), PlyType::Float32, at)) colorsGiven = 1;
        } else if (n == "nx" || n == "ny" || n == "nz") {
          const std::size_t at = n == "nx" ? offsetof(PlyVertexRecord, nx)
                                 : n == "ny" ? offsetof(PlyVertexRecord, ny) : offsetof(PlyVertexRecord, nz);
          if (ply.RequestProperty(n.c_str(), PlyType::Float32, at)) normalsGiven = 1;
        }
      }
      if (!CreateVertices(int(e.count)))
        return FailClear(*this, report, FileError::OutOfMemory, path, 0, "not enough memory for the vertices");
      double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
      for (int v = 0; v < vertexCount; ++v) {
        if (!ply.ReadInstance(&vr, report)) return Abandon();
        MeshVertex& mv = vertices[v];
        mv.pos[0] = vr.x;
        mv.pos[1] = vr.y;
        mv.pos[2] = vr.z;
        if (!IsFinite3(mv.pos))
          return FailClear(*this, report, FileError::BadValue, path, ply.Line(),
                           fmt::format("vertex {} of {} has a coordinate that is not a finite number", v + 1, vertexCount));
        if (normalsGiven) {
          mv.normal[0] = vr.nx;
          mv.normal[1] = vr.ny;
          mv.normal[2] = vr.nz;
        }
        if (colorsGiven) {
          mv.color[0] = vr.r;
          mv.color[1] = vr.g;
          mv.color[2] = vr.b;
        } else {
          mv.color[0] = mv.color[1] = mv.color[2] = 1;
        }
        for (int k = 0; k < 3; ++k) {
          if (v == 0 || mv.pos[k] < lo[k]) lo[k] = mv.pos[k];
          if (v == 0 || mv.pos[k] > hi[k]) hi[k] = mv.pos[k];
        }
      }
      // Centre on the origin and scale the longest side to 1; a model without extent
      // keeps its positions.
      const double extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2]});
      if (extent > 0 && std::isfinite(extent)) {
        const double m[3] = {(hi[0] + lo[0]) * 0.5, (hi[1] + lo[1]) * 0.5, (hi[2] + lo[2]) * 0.5};
        const double scale = 1.0 / extent;
        for (int v = 0; v < vertexCount; ++v)
          for (int k = 0; k < 3; ++k) vertices[v].pos[k] = (vertices[v].pos[k] - m[k]) * scale;
      }
      haveVertices = true;
    } else if (e.name == "face") {
      if (haveFaces) return FailClear(*this, report, FileError::BadHeader, path, e.line, "a second \"face\" element");
      if (e.count > 0x7fffffffLL)
        return FailClear(*this, report, FileError::TooLarge, path, e.line, "more faces than a mesh can hold");
      if (!ply.SelectElement(i, report)) return Abandon();
      if (!ply.RequestList("vertex_indices", PlyType::Int32, offsetof(PlyFaceRecord, count), PlyType::Int32,
                           offsetof(PlyFaceRecord, verts)))
        ply.RequestList("vertex_index", PlyType::Int32, offsetof(PlyFaceRecord, count), PlyType::Int32,
                        offsetof(PlyFaceRecord, verts));
      if (!CreateFaces(int(e.count)) || !ReserveCorners(std::min<long long>(e.count * 3, (long long)data.size())))
        return FailClear(*this, report, FileError::OutOfMemory, path, 0, "not enough memory for the faces");
      for (int f = 0; f < faceCount; ++f) {
        PlyFaceRecord fr{0, nullptr};
        if (!ply.ReadInstance(&fr, report)) return Abandon();
        if (fr.count > kMaxFaceCorners)
          return FailClear(*this, report, FileError::TooLarge, path, ply.Line(),
                           fmt::format("face {} of {} has {} corners; a face can have at most {}", f + 1, faceCount, fr.count, kMaxFaceCorners));
        if (!SetFaceSize(f, fr.count))
          return FailClear(*this, report, FileError::OutOfMemory, path, 0, "not enough memory for the faces");
        int* verts = faces[f].verts;
        for (int k = 0; k < fr.count; ++k) {
          const int v = fr.verts[k];
          if (haveVertices && (v < 0 || v >= vertexCount))
            return FailClear(*this, report, FileError::IndexOutOfRange, path, ply.Line(),
                             fmt::format("face {} of {} names vertex {}, but the vertices are numbered 0 to {}", f + 1, faceCount, v, vertexCount - 1));
          verts[k] = v;
        }
      }
      haveFaces = true;
    }
  }
  if (!haveVertices) return FailClear(*this, report, FileError::BadHeader, path, 0, "the file has no \"vertex\" element");
  if (!haveFaces) return FailClear(*this, report, FileError::BadHeader, path, 0, "the file has no \"face\" element");
  // Faces read before the vertices are checked now.
  for (int f = 0; f < faceCount; ++f)
    if (!FaceIndicesValid(faces[f], vertexCount))
      return FailClear(*this, report, FileError::IndexOutOfRange, path, 0,
                       fmt::format("face {} of {} names a vertex outside 0 to {}", f + 1, faceCount, vertexCount - 1));
  return FinishMesh(*this, path, report);
}

int Mesh::WritePly(const char* path, FileReport* report) {
  AtomicFile out(path);
  if (!out.ok()) return out.Commit(report);
  // An 8-bit count cannot hold a face of more than 255 corners: such a mesh declares a
  // 32-bit count instead.
  bool wide = false;
  for (int f = 0; f < faceCount; ++f) wide = wide || faces[f].count > 255;
  out.Write("ply\nformat ascii 1.0\ncomment generated by tavo_vc7\n");
  out.Print("element vertex {}\n", vertexCount);
  out.Write("property float32 x\nproperty float32 y\nproperty float32 z\n");
  out.Print("element face {}\n", faceCount);
  out.Write(wide ? "property list int32 int32 vertex_indices\n" : "property list uint8 int32 vertex_indices\n");
  out.Write("end_header\n");
  for (int v = 0; v < vertexCount; ++v) {
    const double* p = vertices[v].pos;
    out.Print("{:.6f} {:.6f} {:.6f}\n", p[0], p[1], p[2]);
  }
  for (int f = 0; f < faceCount; ++f) {
    const MeshFace& face = faces[f];
    out.Print("{} ", face.count);
    for (int l = 0; l < face.count; ++l) out.Print("{} ", face.verts[l]);
    out.Write("\n", 1);
  }
  return out.Commit(report);
}
