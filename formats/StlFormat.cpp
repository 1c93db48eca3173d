// STL, ASCII and binary. Every triangle of an STL file carries its own three corner
// positions; equal positions are merged into shared vertices, so that the connectivity is
// that of the surface. A file is binary when its size is that of the triangle count its
// header gives (even when the header starts with "solid"), ASCII when it starts with
// "solid" otherwise. Saving writes a binary file.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FileIo.h"
#include "Formats.h"
#include "Mesh.h"
#include "TextScan.h"
#include "WriterParts.h"

namespace {

// Gives every distinct position one index, in the order of first appearance.
class PositionMerger {
 public:
  std::vector<double> positions;  // 3 per vertex

  int Add(const double* p) {
    const double q[3] = {p[0] + 0.0, p[1] + 0.0, p[2] + 0.0};  // -0 and 0 are one position
    if ((positions.size() / 3 + 1) * 2 > m_slots.size()) Grow();
    std::size_t i = Hash(q) & m_mask;
    while (true) {
      const int at = m_slots[i];
      if (at < 0) break;
      const double* r = positions.data() + 3 * std::size_t(at);
      if (r[0] == q[0] && r[1] == q[1] && r[2] == q[2]) return at;
      i = (i + 1) & m_mask;
    }
    const int index = int(positions.size() / 3);
    m_slots[i] = index;
    positions.insert(positions.end(), q, q + 3);
    return index;
  }

 private:
  static std::uint64_t Hash(const double* p) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int k = 0; k < 3; ++k) {
      std::uint64_t b;
      std::memcpy(&b, &p[k], 8);
      h ^= b + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
      h *= 0xBF58476D1CE4E5B9ull;
      h ^= h >> 31;
    }
    return h;
  }
  void Grow() {
    const std::size_t size = std::max<std::size_t>(1024, m_slots.size() * 2);
    m_slots.assign(size, -1);
    m_mask = size - 1;
    const std::size_t n = positions.size() / 3;
    for (std::size_t v = 0; v < n; ++v) {
      std::size_t i = Hash(positions.data() + 3 * v) & m_mask;
      while (m_slots[i] >= 0) i = (i + 1) & m_mask;
      m_slots[i] = int(v);
    }
  }

  std::vector<int> m_slots;
  std::size_t m_mask = 0;
};

struct StlFaces {
  PositionMerger merger;
  std::vector<int> corners;  // vertex indices, face after face
  std::vector<int> sizes;    // corners per face
};

bool StartsWithWord(const char* p, const char* end, const char* word) {
  const std::size_t n = std::strlen(word);
  if (std::size_t(end - p) < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = p[i] >= 'A' && p[i] <= 'Z' ? char(p[i] - 'A' + 'a') : p[i];
    if (c != word[i]) return false;
  }
  return std::size_t(end - p) == n || (unsigned char)p[n] <= 32;
}

float FloatLE(const unsigned char* b) {
  std::uint32_t u = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

std::uint32_t U32LE(const unsigned char* b) {
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

int ReadBinary(const FileBuffer& data, StlFaces& out, const char* path, FileReport* report) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(data.data());
  const std::uint32_t n = U32LE(b + 80);
  if (n > 0x7fffffffu / 3)
    return Fail(report, FileError::TooLarge, path, 0, fmt::format("{} triangles are more than a mesh can hold", n));
  out.corners.reserve(std::size_t(n) * 3);
  out.sizes.assign(n, 3);
  for (std::uint32_t t = 0; t < n; ++t) {
    const unsigned char* rec = b + 84 + std::size_t(t) * 50;
    for (int k = 0; k < 3; ++k) {
      const double p[3] = {FloatLE(rec + 12 + 12 * k), FloatLE(rec + 16 + 12 * k), FloatLE(rec + 20 + 12 * k)};
      if (!IsFinite3(p))
        return Fail(report, FileError::BadValue, path, 0,
                    fmt::format("triangle {} of {} has a coordinate that is not a finite number", t + 1, n));
      out.corners.push_back(out.merger.Add(p));
    }
  }
  return 1;
}

int ReadAscii(const FileBuffer& data, StlFaces& out, const char* path, FileReport* report) {
  TextCursor c(data.data(), data.data() + data.size());
  auto word = [&](const char* w) {
    c.SkipSpace();
    if (!StartsWithWord(c.p, c.end, w)) return false;
    c.p += std::strlen(w);
    return true;
  };
  auto expected = [&](const char* what) {
    return Fail(report, c.AtEnd() ? FileError::Truncated : FileError::BadHeader, path, c.line,
                std::string("expected ") + what + ", found " + c.Word());
  };
  while (true) {
    c.SkipSpace();
    if (c.AtEnd()) break;
    if (!word("solid")) return expected("\"solid\"");
    c.SkipLine();  // the solid's name
    while (true) {
      if (word("endsolid")) {
        c.SkipLine();
        break;
      }
      if (!word("facet")) return expected("\"facet\" or \"endsolid\"");
      if (word("normal"))  // the normal, which is computed again; skipped as three words
        for (int k = 0; k < 3; ++k) {
          c.SkipSpace();
          while (c.p < c.end && (unsigned char)*c.p > 32) ++c.p;
        }
      if (!word("outer") || !word("loop")) return expected("\"outer loop\"");
      const std::size_t start = out.corners.size();
      while (word("vertex")) {
        double p[3];
        for (int k = 0; k < 3; ++k) {
          c.SkipBlanks();
          if (!c.ReadReal(&p[k]))
            return Fail(report, FileError::BadNumber, path, c.line, "a vertex needs three coordinates; found " + c.Word());
        }
        if (!IsFinite3(p)) return Fail(report, FileError::BadValue, path, c.line, "vertex coordinate is not a finite number");
        out.corners.push_back(out.merger.Add(p));
      }
      const std::size_t n = out.corners.size() - start;
      if (!word("endloop")) return expected("\"vertex\" or \"endloop\"");
      if (!word("endfacet")) return expected("\"endfacet\"");
      if (n < 3 || n > std::size_t(kMaxFaceCorners))
        return Fail(report, FileError::BadValue, path, c.line, fmt::format("a facet with {} vertices", n));
      out.sizes.push_back(int(n));
    }
  }
  return 1;
}

}  // namespace

int ReadStl(Mesh& mesh, FileBuffer& data, const char* path, FileReport* report) {
  StlFaces faces;
  const std::size_t size = data.size();
  const long long announced = size >= 84 ? (long long)U32LE(reinterpret_cast<const unsigned char*>(data.data()) + 80) : -1;
  const bool sizeFits = announced >= 0 && (long long)size == 84 + 50 * announced;
  const char* p = data.data();
  while (p < data.data() + size && (unsigned char)*p <= 32) ++p;
  const bool solid = StartsWithWord(p, data.data() + size, "solid");
  try {
    if (sizeFits) {
      if (!ReadBinary(data, faces, path, report)) return 0;
    } else if (solid) {
      if (!ReadAscii(data, faces, path, report)) {
        // A binary file whose header starts with "solid" and that has bytes after its
        // triangles.
        if (announced <= 0 || (long long)size < 84 + 50 * announced) return 0;
        faces = StlFaces();
        if (!ReadBinary(data, faces, path, report)) return 0;
        if (report) *report = FileReport();
      }
    } else if (announced >= 0 && (long long)size >= 84 + 50 * announced) {
      if (!ReadBinary(data, faces, path, report)) return 0;  // bytes after the triangles are not used
    } else if (announced >= 0) {
      return Fail(report, FileError::Truncated, path, 0,
                  fmt::format("a binary STL file of {} triangles needs {} bytes, but the file has {}", announced,
                              84 + 50 * announced, size));
    } else {
      return Fail(report, FileError::BadHeader, path, 0,
                  "not an STL file (too short for a binary one, and it does not begin with \"solid\")");
    }
  } catch (const std::bad_alloc&) {
    return Fail(report, FileError::OutOfMemory, path, 0, "not enough memory for the triangles");
  }
  const std::vector<double>& pos = faces.merger.positions;
  if (!mesh.CreateVertices(int(pos.size() / 3)) || !mesh.CreateFaces(int(faces.sizes.size())) ||
      !mesh.ReserveCorners((long long)faces.corners.size()))
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");
  for (int v = 0; v < mesh.vertexCount; ++v) std::copy(pos.begin() + 3 * v, pos.begin() + 3 * v + 3, mesh.vertices[v].pos);
  std::size_t k = 0;
  for (int f = 0; f < mesh.faceCount; ++f) {
    const int n = faces.sizes[std::size_t(f)];
    if (!mesh.SetFaceSize(f, n)) return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the faces");
    std::copy(faces.corners.begin() + std::ptrdiff_t(k), faces.corners.begin() + std::ptrdiff_t(k + std::size_t(n)), mesh.faces[f].verts);
    k += std::size_t(n);
  }
  mesh.fitRule = FitRule::UnitCube;
  return FinishMesh(mesh, path, report);
}

namespace {

void PutU32LE(unsigned char* b, std::uint32_t u) {
  b[0] = (unsigned char)u;
  b[1] = (unsigned char)(u >> 8);
  b[2] = (unsigned char)(u >> 16);
  b[3] = (unsigned char)(u >> 24);
}

void PutFloatLE(unsigned char* b, double value) {
  const float f = float(value);
  std::uint32_t u;
  std::memcpy(&u, &f, 4);
  PutU32LE(b, u);
}

}  // namespace

int WriteStl(Mesh& mesh, const char* path, FileReport* report) {
  long long triangles = 0;
  for (int f = 0; f < mesh.faceCount; ++f)
    if (mesh.faces[f].count >= 3) triangles += mesh.faces[f].count - 2;
  if (triangles > 0xffffffffLL)
    return Fail(report, FileError::TooLarge, path, 0, "too many triangles for an STL file");
  AtomicFile out(path);
  if (!out.ok()) return out.Commit(report);
  unsigned char header[84] = {};
  const char title[] = "binary STL written by tavo";  // must not begin with "solid"
  std::memcpy(header, title, sizeof title - 1);
  PutU32LE(header + 80, std::uint32_t(triangles));
  out.Write(header, sizeof header);
  unsigned char rec[50] = {};
  for (int f = 0; f < mesh.faceCount; ++f) {
    const MeshFace& face = mesh.faces[f];
    for (int l = 1; l + 1 < face.count; ++l) {
      for (int k = 0; k < 3; ++k) PutFloatLE(rec + 4 * k, face.normal[k]);
      const int corner[3] = {face.verts[0], face.verts[l], face.verts[l + 1]};
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) PutFloatLE(rec + 12 + 12 * j + 4 * k, mesh.vertices[corner[j]].pos[k]);
      out.Write(rec, sizeof rec);
    }
  }
  if (!out.Commit(report)) return 0;
  if (report) report->warning = LossWarning(mesh, path, "STL", 0);
  return 1;
}
