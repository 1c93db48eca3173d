// STL, ASCII and binary. Every triangle of an STL file carries its own three corner
// positions; equal positions are merged into shared vertices, so that the connectivity is
// that of the surface. A file is binary when its size is that of the triangle count its
// header gives (even when the header starts with "solid"), ASCII when it starts with
// "solid" otherwise. Saving writes a binary file.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FileIo.h"
#include "Formats.h"
#include "Mesh.h"
#include "Parallel.h"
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

std::uint32_t U32LE(const unsigned char* b) {
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

// A corner of a binary triangle, keyed by the bits of its three floats with -0 taken as
// 0. The coordinates are finite, so equal keys are exactly equal positions.
struct CornerKey {
  std::uint32_t k[3];
  bool operator==(const CornerKey& o) const { return k[0] == o.k[0] && k[1] == o.k[1] && k[2] == o.k[2]; }
};

inline const unsigned char* CornerBytes(const unsigned char* b, std::size_t corner) {
  return b + 84 + (corner / 3) * 50 + 12 + 12 * (corner % 3);
}

inline CornerKey KeyOf(const unsigned char* p) {
  CornerKey key;
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t u = U32LE(p + 4 * i);
    key.k[i] = u == 0x80000000u ? 0 : u;
  }
  return key;
}

inline std::uint64_t HashOf(const CornerKey& key) {
  std::uint64_t h = (std::uint64_t(key.k[0]) << 32 | key.k[1]) * 0x9E3779B97F4A7C15ull;
  h ^= (std::uint64_t(key.k[2]) + 0x632BE59BD9B4E019ull) * 0xBF58476D1CE4E5B9ull;
  h ^= h >> 29;
  h *= 0x94D049BB133111EBull;
  return h ^ (h >> 32);
}

constexpr std::size_t kStlGrain = std::size_t(1) << 15;  // corners per piece at least

// The binary triangles straight into the mesh, equal positions merged: vertices are
// numbered in the order the corners first name their positions. The corners are sorted
// into buckets by hash (keeping their order within each bucket), each bucket finds the
// first corner of each position on its own, and a count over the corners numbers those
// first corners; every step splits into pieces that write their own part, so the mesh
// does not depend on the thread count.
int ReadBinary(const FileBuffer& data, Mesh& mesh, const char* path, FileReport* report) {
  const unsigned char* b = reinterpret_cast<const unsigned char*>(data.data());
  const std::uint32_t n = U32LE(b + 80);
  if (n > 0x7fffffffu / 3)
    return Fail(report, FileError::TooLarge, path, 0, fmt::format("{} triangles are more than a mesh can hold", n));
  const std::size_t T = n, C = 3 * T;

  // The first triangle with a coordinate that is not finite.
  std::atomic<std::uint32_t> firstBad{n};
  ParallelRanges(T, kStlGrain / 3, [&](std::size_t t0, std::size_t t1) {
    for (std::size_t t = t0; t < t1 && t < firstBad.load(std::memory_order_relaxed); ++t) {
      const unsigned char* rec = b + 84 + t * 50 + 12;
      bool finite = true;
      for (int i = 0; i < 9; ++i) finite = finite && ((U32LE(rec + 4 * i) >> 23) & 0xff) != 0xff;
      if (finite) continue;
      std::uint32_t seen = firstBad.load(std::memory_order_relaxed);
      while (std::uint32_t(t) < seen && !firstBad.compare_exchange_weak(seen, std::uint32_t(t))) {
      }
      break;
    }
  });
  if (firstBad < n)
    return Fail(report, FileError::BadValue, path, 0,
                fmt::format("triangle {} of {} has a coordinate that is not a finite number", firstBad + 1, n));

  // The corners with their keys, sorted into buckets by the hash's top bits and kept in
  // order within each bucket; a bucket's table of about 2^16 corners stays in the cache.
  struct Entry {
    CornerKey key;
    std::uint32_t corner;
  };
  MeshArray<Entry> sorted;
  MeshArray<std::uint32_t> first;  // each corner's first corner of its position
  if (!sorted.AllocateUninitialized(C) || !first.AllocateUninitialized(C))
    return Fail(report, FileError::OutOfMemory, path, 0, "not enough memory for the triangles");
  const std::size_t pieces = ParallelPieces(C, kStlGrain);
  const int bits = std::min(12, int(std::bit_width(C >> 16)));
  const std::size_t B = std::size_t(1) << bits;
  auto bucketOf = [&](const CornerKey& key) { return bits == 0 ? std::size_t(0) : std::size_t(HashOf(key) >> (64 - bits)); };
  std::vector<std::size_t> at(pieces * B, 0), bucketStart(B + 1, 0);
  auto runPieces = [&](auto fn) {
    if (pieces <= 1) return fn(std::size_t(0));
    RunParallel(pieces, int(pieces), fn);
  };
  runPieces([&](std::size_t p) {
    std::size_t* count = &at[p * B];
    for (std::size_t c = C * p / pieces; c < C * (p + 1) / pieces; ++c) ++count[bucketOf(KeyOf(CornerBytes(b, c)))];
  });
  std::size_t sum = 0;
  for (std::size_t k = 0; k < B; ++k) {
    bucketStart[k] = sum;
    for (std::size_t p = 0; p < pieces; ++p) {
      const std::size_t c = at[p * B + k];
      at[p * B + k] = sum;
      sum += c;
    }
  }
  bucketStart[B] = sum;
  runPieces([&](std::size_t p) {
    std::size_t* next = &at[p * B];
    for (std::size_t c = C * p / pieces; c < C * (p + 1) / pieces; ++c) {
      const CornerKey key = KeyOf(CornerBytes(b, c));
      sorted[std::ptrdiff_t(next[bucketOf(key)]++)] = Entry{key, std::uint32_t(c)};
    }
  });

  // Within each bucket, the first corner of every position: a table of the bucket's
  // entries that first had each key.
  RunParallel(B, ThreadCount(), [&](std::size_t k) {
    const std::size_t begin = bucketStart[k], end = bucketStart[k + 1];
    if (begin == end) return;
    const Entry* entry = sorted.data() + begin;
    const std::size_t size = std::bit_ceil(2 * (end - begin));
    const std::size_t mask = size - 1;
    std::vector<std::uint32_t> table(size, ~0u);
    for (std::size_t i = 0; i < end - begin; ++i) {
      const CornerKey& key = entry[i].key;
      std::size_t slot = std::size_t(HashOf(key)) & mask;
      while (table[slot] != ~0u && !(entry[table[slot]].key == key)) slot = (slot + 1) & mask;
      if (table[slot] == ~0u) table[slot] = std::uint32_t(i);
      first[std::ptrdiff_t(entry[i].corner)] = entry[table[slot]].corner;
    }
  });
  sorted.Free();
  MeshArray<std::uint32_t> number;  // the vertex number of each first corner
  if (!number.AllocateUninitialized(C)) return Fail(report, FileError::OutOfMemory, path, 0, "not enough memory for the triangles");

  // The vertex numbers, counted piece by piece.
  std::vector<std::size_t> firsts(pieces + 1, 0);
  runPieces([&](std::size_t p) {
    std::size_t count = 0;
    for (std::size_t c = C * p / pieces; c < C * (p + 1) / pieces; ++c) count += first[std::ptrdiff_t(c)] == c;
    firsts[p + 1] = count;
  });
  for (std::size_t p = 0; p < pieces; ++p) firsts[p + 1] += firsts[p];
  const std::size_t V = firsts[pieces];
  if (!mesh.CreateVertices(int(V)) || !mesh.CreateFaces(int(T)))
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");
  int* corners = T > 0 ? mesh.TakeCorners(3 * T) : nullptr;
  if (T > 0 && !corners) return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the faces");
  runPieces([&](std::size_t p) {
    std::uint32_t v = std::uint32_t(firsts[p]);
    for (std::size_t c = C * p / pieces; c < C * (p + 1) / pieces; ++c) {
      if (first[std::ptrdiff_t(c)] != c) continue;
      const CornerKey key = KeyOf(CornerBytes(b, c));
      double* pos = mesh.vertices[v].pos;
      for (int i = 0; i < 3; ++i) {
        float f;
        std::memcpy(&f, &key.k[i], 4);
        pos[i] = f;
      }
      number[std::ptrdiff_t(c)] = v++;
    }
  });
  ParallelRanges(T, kStlGrain / 3, [&](std::size_t t0, std::size_t t1) {
    for (std::size_t t = t0; t < t1; ++t) {
      int* storage = corners + 3 * t;
      for (std::size_t k = 0; k < 3; ++k) storage[k] = int(number[std::ptrdiff_t(first[std::ptrdiff_t(3 * t + k)])]);
      mesh.SetFaceCorners(int(t), 3, storage);
    }
  });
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

// The faces of an ASCII file into the mesh.
int CopyFaces(Mesh& mesh, const StlFaces& faces, const char* path, FileReport* report) {
  const std::vector<double>& pos = faces.merger.positions;
  if (!mesh.CreateVertices(int(pos.size() / 3)) || !mesh.CreateFaces(int(faces.sizes.size())) ||
      !mesh.ReserveCorners((long long)faces.corners.size()))
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");
  for (int v = 0; v < mesh.vertexCount; ++v) std::copy(pos.begin() + 3 * v, pos.begin() + 3 * v + 3, mesh.vertices[v].pos);
  std::size_t k = 0;
  for (int f = 0; f < mesh.faceCount; ++f) {
    const int n = faces.sizes[std::size_t(f)];
    if (!mesh.SetFaceSize(f, n)) return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the faces");
    std::copy(faces.corners.begin() + std::ptrdiff_t(k), faces.corners.begin() + std::ptrdiff_t(k + std::size_t(n)), mesh.FaceCorners(f));
    k += std::size_t(n);
  }
  return 1;
}

}  // namespace

int ReadStl(Mesh& mesh, FileBuffer& data, const char* path, FileReport* report) {
  const std::size_t size = data.size();
  const long long announced = size >= 84 ? (long long)U32LE(reinterpret_cast<const unsigned char*>(data.data()) + 80) : -1;
  const bool sizeFits = announced >= 0 && (long long)size == 84 + 50 * announced;
  const char* p = data.data();
  while (p < data.data() + size && (unsigned char)*p <= 32) ++p;
  const bool solid = StartsWithWord(p, data.data() + size, "solid");
  bool binary = sizeFits || (!solid && announced >= 0 && (long long)size >= 84 + 50 * announced);
  try {
    if (!binary && solid) {
      StlFaces faces;
      if (ReadAscii(data, faces, path, report)) {
        if (!CopyFaces(mesh, faces, path, report)) return 0;
      } else {
        // A binary file whose header starts with "solid" and that has bytes after its
        // triangles.
        if (announced <= 0 || (long long)size < 84 + 50 * announced) return 0;
        if (report) *report = FileReport();
        binary = true;
      }
    } else if (!binary && announced >= 0) {
      return Fail(report, FileError::Truncated, path, 0,
                  fmt::format("a binary STL file of {} triangles needs {} bytes, but the file has {}", announced,
                              84 + 50 * announced, size));
    } else if (!binary) {
      return Fail(report, FileError::BadHeader, path, 0,
                  "not an STL file (too short for a binary one, and it does not begin with \"solid\")");
    }
    if (binary && !ReadBinary(data, mesh, path, report)) return 0;  // bytes after the triangles are not used
  } catch (const std::bad_alloc&) {
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the triangles");
  }
  data.Free();  // its pages serve the connectivity's arrays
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
    if (mesh.FaceSize(f) >= 3) triangles += mesh.FaceSize(f) - 2;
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
    const FaceView face = mesh.Face(f);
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
