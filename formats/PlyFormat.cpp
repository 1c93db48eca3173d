// PLY meshes: the "vertex" element (positions, optional colours and normals) and the
// "face" element (vertex index lists), read through PlyReader; any other element is
// skipped. The reader centres the model and scales its longest side to 1.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>
#include <cstddef>
#include <string>

#include "FileIo.h"
#include "Mesh.h"
#include "Parallel.h"
#include "PlyLib.h"
#include "TextPieces.h"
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

// The bounding box of the vertices read so far, as the reader keeps it: the first vertex
// sets it, and a later one moves a side only when it lies strictly beyond it.
struct PlyBox {
  bool any = false;
  double lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
  void Add(const double* p) {
    for (int k = 0; k < 3; ++k) {
      if (!any || p[k] < lo[k]) lo[k] = p[k];
      if (!any || p[k] > hi[k]) hi[k] = p[k];
    }
    any = true;
  }
  // Joins the box of the vertices that follow.
  void Add(const PlyBox& b) {
    if (!b.any) return;
    for (int k = 0; k < 3; ++k) {
      if (!any || b.lo[k] < lo[k]) lo[k] = b.lo[k];
      if (!any || b.hi[k] > hi[k]) hi[k] = b.hi[k];
    }
    any = true;
  }
};

// Which property of the vertex element feeds each record field (the first scalar one of
// that name, as the reader requests them), -1 for none.
struct PlyVertexFields {
  static constexpr const char* kNames[9] = {"x", "y", "z", "r", "g", "b", "nx", "ny", "nz"};
  int of[9];
  bool colors = false, normals = false;
  explicit PlyVertexFields(const PlyElement& e) {
    for (int k = 0; k < 9; ++k) {
      of[k] = -1;
      for (std::size_t i = 0; i < e.properties.size() && of[k] < 0; ++i)
        if (!e.properties[i].isList && e.properties[i].name == kNames[k]) of[k] = int(i);
    }
    colors = of[3] >= 0 || of[4] >= 0 || of[5] >= 0;
    normals = of[6] >= 0 || of[7] >= 0 || of[8] >= 0;
  }
  // The field each property feeds (-1: skipped).
  std::vector<int> FieldOfProperty(std::size_t properties) const {
    std::vector<int> field(properties, -1);
    for (int k = 0; k < 9; ++k)
      if (of[k] >= 0) field[std::size_t(of[k])] = k;
    return field;
  }
};

// Stores a vertex record into the mesh as the reader does; false when a coordinate is not
// finite.
inline bool StoreVertex(MeshVertex& mv, const float* rec, const PlyVertexFields& f) {
  mv.pos[0] = rec[0];
  mv.pos[1] = rec[1];
  mv.pos[2] = rec[2];
  if (!IsFinite3(mv.pos)) return false;
  if (f.normals) {
    mv.normal[0] = rec[6];
    mv.normal[1] = rec[7];
    mv.normal[2] = rec[8];
  }
  if (f.colors) {
    mv.color[0] = rec[3];
    mv.color[1] = rec[4];
    mv.color[2] = rec[5];
  } else {
    mv.color[0] = mv.color[1] = mv.color[2] = 1;
  }
  return true;
}

// Skips blanks on a line; false at its end.
inline bool NextWord(const char*& p, const char* lineEnd, const char*& wordEnd) {
  while (p < lineEnd && (unsigned char)*p <= 32) ++p;
  if (p >= lineEnd) return false;
  wordEnd = p;
  while (wordEnd < lineEnd && (unsigned char)*wordEnd > 32) ++wordEnd;
  return true;
}

inline bool RestBlank(const char* p, const char* lineEnd) {
  while (p < lineEnd && (unsigned char)*p <= 32) ++p;
  return p >= lineEnd;
}

// The file read on several threads, for files with just a "vertex" element of scalar
// properties followed by a "face" element with its index list. An ascii file must have one
// instance per line (lines without a word are skipped); a binary file has its vertices at
// fixed places, and the places of the faces are found by one quick pass over their counts.
// Returns false, having read nothing that counts, for any other layout and for any fault:
// the reader then goes through the file as always and reports the first fault.
bool ReadPlyInPieces(Mesh& mesh, const PlyReader& ply, int* colorsGiven, int* normalsGiven) {
  const std::vector<PlyElement>& elements = ply.Elements();
  if (elements.size() != 2 || elements[0].name != "vertex" || elements[1].name != "face") return false;
  const PlyElement& ve = elements[0];
  const PlyElement& fe = elements[1];
  if (ve.count > 0x7fffffffLL || fe.count > 0x7fffffffLL || ve.properties.empty()) return false;
  for (const PlyProperty& prop : ve.properties)
    if (prop.isList) return false;
  if (fe.properties.size() != 1 || !fe.properties[0].isList ||
      (fe.properties[0].name != "vertex_indices" && fe.properties[0].name != "vertex_index"))
    return false;
  const char* begin = ply.DataBegin();
  const char* end = ply.DataEnd();
  const std::size_t bytes = std::size_t(end - begin);
  const std::size_t pieces = TextPieceCount(bytes);
  if (pieces <= 1) return false;
  const PlyVertexFields fields(ve);
  const std::vector<int> fieldOf = fields.FieldOfProperty(ve.properties.size());
  const long long nv = ve.count, nf = fe.count;
  const PlyProperty& list = fe.properties[0];
  const bool swap = ply.SwapsBytes();
  std::atomic<bool> ok{true};
  auto Stop = [&ok] { ok.store(false, std::memory_order_relaxed); };
  std::vector<PlyBox> boxes;

  if (ply.Format() == PlyFormat::Ascii) {
    const std::vector<std::size_t> at = SplitAtLines(begin, bytes, pieces);
    const std::vector<long long> records =
        RecordsBeforePieces(begin, at, [](const char* q, const char* lineEnd) { return !RestBlank(q, lineEnd); });
    if (records[pieces] < nv + nf) return false;
    const std::vector<long long> faceWeights = FacesBeforePieces(records, nv, nf);
    SharedCorners corners(mesh);
    if (!mesh.CreateVertices(int(nv)) || !mesh.CreateFaces(int(nf)) ||
        !corners.Reserve(std::size_t(std::min<long long>(nf * 3, (long long)bytes)) * 2))
      return false;
    boxes.resize(pieces);
    ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
      for (std::size_t p = p0; p < p1 && ok.load(std::memory_order_relaxed); ++p) {
        PieceCorners store;
        corners.Share(faceWeights, p, &store.next, &store.end);
        long long r = records[p];
        const char* q = begin + at[p];
        const char* pieceEnd = begin + at[p + 1];
        PlyBox box;
        while (q < pieceEnd && r < nv + nf) {
          const char* nl = static_cast<const char*>(std::memchr(q, '\n', std::size_t(pieceEnd - q)));
          const char* lineEnd = nl ? nl : pieceEnd;
          const char* w = nullptr;
          if (!RestBlank(q, lineEnd)) {
            PlyValue v;
            if (r < nv) {
              float rec[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
              for (std::size_t k = 0; k < fieldOf.size(); ++k) {
                if (!NextWord(q, lineEnd, w)) return Stop();
                if (fieldOf[k] >= 0) {
                  if (PlyParseAscii(q, w, ve.properties[k].type, &v) != 1) return Stop();
                  PlyStoreValue(v, PlyType::Float32, &rec[fieldOf[k]]);
                }
                q = w;
              }
              MeshVertex& mv = mesh.vertices[std::ptrdiff_t(r)];
              if (!RestBlank(q, lineEnd) || !StoreVertex(mv, rec, fields)) return Stop();
              box.Add(mv.pos);
            } else {
              if (!NextWord(q, lineEnd, w) || PlyParseAscii(q, w, list.countType, &v) != 1) return Stop();
              long long n = v.i;
              if (v.isFloat) {
                if (!(v.d >= 0 && v.d <= 9e15) || v.d != std::floor(v.d)) return Stop();
                n = (long long)v.d;
              }
              if (n < 0 || n > kMaxFaceCorners) return Stop();
              q = w;
              int* verts = store.Take(corners, int(n));
              if (!verts) return Stop();
              mesh.SetFaceCorners(int(r - nv), int(n), verts);
              for (int k = 0; k < int(n); ++k) {
                int index = 0;
                if (!NextWord(q, lineEnd, w) || PlyParseAscii(q, w, list.type, &v) != 1 || !PlyStoreValue(v, PlyType::Int32, &index) ||
                    index < 0 || index >= nv)
                  return Stop();
                verts[k] = index;
                q = w;
              }
              if (!RestBlank(q, lineEnd)) return Stop();
            }
            ++r;
          }
          q = lineEnd + 1;
        }
        boxes[p] = box;
      }
    });
  } else {
    // Vertices at fixed places.
    std::size_t stride = 0;
    std::vector<std::size_t> offset;
    for (const PlyProperty& prop : ve.properties) {
      offset.push_back(stride);
      stride += PlyTypeSize(prop.type);
    }
    if ((unsigned long long)nv > bytes / stride) return false;
    const char* faceData = begin + std::size_t(nv) * stride;
    // The faces' places. When every face has the corner count of the first (a triangle
    // mesh, say), face f starts f strides after the first, which is checked in parallel;
    // otherwise one pass over the counts finds where each piece starts.
    const std::size_t countSize = PlyTypeSize(list.countType), itemSize = PlyTypeSize(list.type);
    std::vector<std::size_t> faceAt(pieces + 1, 0);
    std::vector<long long> cornersBefore(pieces + 1, 0);
    bool uniform = false;
    if (nf > 0 && std::size_t(end - faceData) >= countSize) {
      const long long k = PlyDecodeBinary(faceData, list.countType, swap).i;
      const std::size_t stride = countSize + std::size_t(std::max(0LL, k)) * itemSize;
      uniform = k >= 0 && k <= kMaxFaceCorners && (unsigned long long)nf <= std::size_t(end - faceData) / stride;
      if (uniform) {
        std::atomic<bool> same{true};
        ParallelRanges(std::size_t(nf), std::size_t(1) << 16, [&](std::size_t f0, std::size_t f1) {
          for (std::size_t f = f0; f < f1; ++f)
            if (PlyDecodeBinary(faceData + f * stride, list.countType, swap).i != k) {
              same = false;
              return;
            }
        });
        uniform = same;
      }
      if (uniform)
        for (std::size_t p = 0; p <= pieces; ++p) {
          const std::size_t f = std::size_t((unsigned long long)nf * p / pieces);
          faceAt[p] = std::size_t(faceData - begin) + f * stride;
          cornersBefore[p] = (long long)f * k;
        }
    }
    if (!uniform) {
      const char* q = faceData;
      long long cornerSum = 0;
      std::size_t nextPiece = 0;
      for (long long f = 0; f < nf; ++f) {
        while (nextPiece < pieces && f == (long long)((unsigned long long)nf * nextPiece / pieces)) {
          faceAt[nextPiece] = std::size_t(q - begin);
          cornersBefore[nextPiece++] = cornerSum;
        }
        if (std::size_t(end - q) < countSize) return false;
        const long long n = PlyDecodeBinary(q, list.countType, swap).i;
        q += countSize;
        if (n < 0 || n > kMaxFaceCorners || (unsigned long long)n > std::size_t(end - q) / itemSize) return false;
        q += std::size_t(n) * itemSize;
        cornerSum += n;
      }
      for (; nextPiece <= pieces; ++nextPiece) {
        faceAt[nextPiece] = std::size_t(q - begin);
        cornersBefore[nextPiece] = cornerSum;
      }
    }
    SharedCorners corners(mesh);
    if (!mesh.CreateVertices(int(nv)) || !mesh.CreateFaces(int(nf)) ||
        !corners.Reserve(std::size_t(cornersBefore[pieces]) * 2))
      return false;
    boxes.resize(pieces);
    ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
      for (std::size_t p = p0; p < p1 && ok.load(std::memory_order_relaxed); ++p) {
        PlyBox box;
        const long long v0 = (long long)((unsigned long long)nv * p / pieces);
        const long long v1 = (long long)((unsigned long long)nv * (p + 1) / pieces);
        for (long long v = v0; v < v1; ++v) {
          const char* rec = begin + std::size_t(v) * stride;
          float values[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
          for (int k = 0; k < 9; ++k) {
            const int prop = fields.of[k];
            if (prop < 0) continue;
            const PlyType type = ve.properties[std::size_t(prop)].type;
            const char* src = rec + offset[std::size_t(prop)];
            if (type == PlyType::Float32) {
              std::memcpy(&values[k], src, 4);
              if (swap) {
                unsigned char* b = reinterpret_cast<unsigned char*>(&values[k]);
                std::swap(b[0], b[3]);
                std::swap(b[1], b[2]);
              }
            } else {
              PlyStoreValue(PlyDecodeBinary(src, type, swap), PlyType::Float32, &values[k]);
            }
          }
          MeshVertex& mv = mesh.vertices[std::ptrdiff_t(v)];
          if (!StoreVertex(mv, values, fields)) return Stop();
          box.Add(mv.pos);
        }
        boxes[p] = box;
        int* storage = nullptr;
        int* verts = nullptr;
        const long long f0 = (long long)((unsigned long long)nf * p / pieces);
        const long long f1 = (long long)((unsigned long long)nf * (p + 1) / pieces);
        const char* q = begin + faceAt[p];
        int* next = corners.Block() ? corners.Block() + std::size_t(cornersBefore[p]) * 2 : nullptr;
        for (long long f = f0; f < f1; ++f) {
          const int n = int(PlyDecodeBinary(q, list.countType, swap).i);
          q += countSize;
          storage = next;
          if (n > 0) next += std::size_t(n) * 2;
          mesh.SetFaceCorners(int(f), n, storage);
          verts = storage;
          for (int k = 0; k < n; ++k, q += itemSize) {
            int index = 0;
            if (list.type == PlyType::Int32) {
              std::memcpy(&index, q, 4);
              if (swap) {
                unsigned char* b = reinterpret_cast<unsigned char*>(&index);
                std::swap(b[0], b[3]);
                std::swap(b[1], b[2]);
              }
            } else if (!PlyStoreValue(PlyDecodeBinary(q, list.type, swap), PlyType::Int32, &index)) {
              return Stop();
            }
            if (index < 0 || index >= nv) return Stop();
            verts[k] = index;
          }
        }
      }
    });
  }
  if (!ok) return false;
  PlyBox box;
  for (const PlyBox& b : boxes) box.Add(b);
  // Centre on the origin and scale the longest side to 1; a model without extent keeps its
  // positions.
  const double extent = std::max({box.hi[0] - box.lo[0], box.hi[1] - box.lo[1], box.hi[2] - box.lo[2]});
  if (extent > 0 && std::isfinite(extent)) {
    const double m[3] = {(box.hi[0] + box.lo[0]) * 0.5, (box.hi[1] + box.lo[1]) * 0.5, (box.hi[2] + box.lo[2]) * 0.5};
    const double scale = 1.0 / extent;
    ParallelRanges(std::size_t(nv), std::size_t(1) << 16, [&](std::size_t v0, std::size_t v1) {
      for (std::size_t v = v0; v < v1; ++v)
        for (int k = 0; k < 3; ++k) mesh.vertices[std::ptrdiff_t(v)].pos[k] = (mesh.vertices[std::ptrdiff_t(v)].pos[k] - m[k]) * scale;
    });
  }
  *colorsGiven = fields.colors ? 1 : 0;
  *normalsGiven = fields.normals ? 1 : 0;
  return true;
}

}  // namespace

int Mesh::ReadPly(const char* path, FileReport* report) {
  FileBuffer data;
  if (!ReadWholeFile(path, data, report)) return 0;
  PlyReader ply;
  if (!ply.Open(data.data(), data.size(), path, report)) return 0;
  if (ReadPlyInPieces(*this, ply, &colorsGiven, &normalsGiven)) {
    CountFileReadInPieces();
    ply.Close();
    data.Free();
    return FinishMesh(*this, path, report);
  }
  Clear();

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
