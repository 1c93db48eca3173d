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

// Gives every distinct position one index, in the order of first appearance. A slot of
// the table keeps a position's index and the top half of its hash, so that a probe reads
// the position itself only when that matches.
class PositionMerger {
 public:
  std::vector<double> positions;  // 3 per vertex

  int Add(const double* p) {
    const double q[3] = {p[0] + 0.0, p[1] + 0.0, p[2] + 0.0};  // -0 and 0 are one position
    if ((positions.size() / 3 + 1) * 2 > m_slots.size()) Grow();
    const std::uint64_t hash = Hash(q);
    const std::uint32_t tag = std::uint32_t(hash >> 32);
    std::size_t i = hash & m_mask;
    while (m_slots[i].index >= 0) {
      if (m_slots[i].tag == tag) {
        const double* r = positions.data() + 3 * std::size_t(m_slots[i].index);
        if (r[0] == q[0] && r[1] == q[1] && r[2] == q[2]) return m_slots[i].index;
      }
      i = (i + 1) & m_mask;
    }
    const int index = int(positions.size() / 3);
    m_slots[i] = Slot{index, tag};
    positions.insert(positions.end(), q, q + 3);
    return index;
  }
  /// Add for `n` positions after each other (3 doubles each), their indices into `out`:
  /// the table's slots are fetched ahead, which pays on a table larger than the caches.
  void AddAll(const double* p, std::size_t n, int* out) {
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = 0; i < n; ++i) {
      if (i + kAhead < n && !m_slots.empty()) {
        const double* ahead = p + 3 * (i + kAhead);
        const double q[3] = {ahead[0] + 0.0, ahead[1] + 0.0, ahead[2] + 0.0};
        __builtin_prefetch(&m_slots[Hash(q) & m_mask]);
      }
      out[i] = Add(p + 3 * i);
    }
  }

 private:
  struct Slot {
    int index;  // -1: empty
    std::uint32_t tag;
  };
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
    m_slots.assign(size, Slot{-1, 0});
    m_mask = size - 1;
    const std::size_t n = positions.size() / 3;
    for (std::size_t v = 0; v < n; ++v) {
      const std::uint64_t hash = Hash(positions.data() + 3 * v);
      std::size_t i = hash & m_mask;
      while (m_slots[i].index >= 0) i = (i + 1) & m_mask;
      m_slots[i] = Slot{int(v), std::uint32_t(hash >> 32)};
    }
  }

  std::vector<Slot> m_slots;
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

// Where the triangles of a binary file come from: its bytes in memory, or the file read
// a window of triangles at a time.
struct TriangleSource {
  const unsigned char* memory = nullptr;  // the whole file
  const FileReader* file = nullptr;
  /// The 50-byte records of triangles [t0, t1): in memory, or read into `buffer`. Null
  /// when the file cannot be read there now (it changed, or reading failed).
  const unsigned char* Get(std::size_t t0, std::size_t t1, std::vector<unsigned char>& buffer) const {
    if (memory) return memory + 84 + 50 * t0;
    const std::size_t bytes = 50 * (t1 - t0);
    buffer.resize(bytes);
    if (file->ReadAt(reinterpret_cast<char*>(buffer.data()), bytes, 84 + 50 * t0) != (long long)bytes) return nullptr;
    return buffer.data();
  }
};

// Triangles merged within a window and with the window before first: the triangles around
// a position mostly lie near each other in a file, so that only the first corner of a
// position in such a stretch takes part in the merge across the file.
constexpr std::size_t kStlWindow = std::size_t(1) << 13;  // triangles
// A window's table: at most 3/8 full, even where no two corners share a position.
constexpr std::size_t kStlWindowTable = std::size_t(1) << 16;

// The binary triangles straight into the mesh, equal positions merged: vertices are
// numbered in the order the corners first name their positions. Each window of triangles
// gives its corners a root each: the first corner of the position in the window, or in the
// window before, which lends its root. The roots (a position and a note each) are sorted
// into buckets by hash (keeping their order within each bucket), each bucket finds the
// first root in the file of each position on its own, and a count over the roots numbers
// those. Every step splits into pieces of whole windows that write their own part, so the
// mesh does not depend on the thread count. The corners' roots wait in the mesh's corner
// storage, so that the merge needs little memory of its own: its roots and their buckets.
// 1, 0 with the reason, or -1 when the file could not be read as it was (the whole
// reading tells why).
int ReadBinary(const TriangleSource& source, std::uint32_t n, Mesh& mesh, const char* path, FileReport* report) {
  if (n > 0x7fffffffu / 3)
    return Fail(report, FileError::TooLarge, path, 0, fmt::format("{} triangles are more than a mesh can hold", n));
  const std::size_t T = n, C = 3 * T;
  int* corners = mesh.CreateTriangles(int(T));
  if (!corners) return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");
  struct Root {
    CornerKey key;
    // The top half of the key's hash; after the buckets, the position's first root; then,
    // for a first root, its vertex number marked by kNumbered.
    std::uint32_t note;
  };
  constexpr std::uint32_t kNumbered = 0x80000000u;  // root and vertex numbers stay below
  MeshArray<Root> roots;  // piece p's from 3 * pieceBegin(p) on
  if (!roots.AllocateUninitialized(C)) return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the triangles");
  const std::size_t windows = (T + kStlWindow - 1) / kStlWindow;
  const std::size_t pieces = ParallelPieces(windows, 1);
  auto pieceBegin = [&](std::size_t p) { return std::min(T, windows * p / pieces * kStlWindow); };
  auto runPieces = [&](auto fn) {
    if (pieces <= 1) return fn(std::size_t(0));
    RunParallel(pieces, int(pieces), fn);
  };
  const int bits = std::min(14, int(std::bit_width(C >> 15)));
  const std::size_t B = std::size_t(1) << bits;
  auto bucketOf = [bits](std::uint32_t hash) { return bits == 0 ? std::size_t(0) : std::size_t(hash >> (32 - bits)); };
  std::vector<std::size_t> at(pieces * B, 0), bucketStart(B + 1, 0), rootEnd(pieces, 0);

  // The corners' roots, window by window. The first corner with a coordinate that is not
  // finite ends the piece: its triangle is the first bad one.
  std::vector<std::size_t> firstBad(pieces, C);
  std::vector<char> unread(pieces, 0);
  runPieces([&](std::size_t p) {
    std::size_t* count = &at[p * B];
    std::vector<std::uint32_t> table(kStlWindowTable, ~0u), before(kStlWindowTable, ~0u);
    constexpr std::size_t mask = kStlWindowTable - 1;
    std::vector<unsigned char> buffer;
    std::uint32_t next = std::uint32_t(3 * pieceBegin(p));
    Root* root = roots.data();
    // (The loops take their bounds once: the compiler cannot tell that the stores of a loop
    // leave them unchanged.)
    for (std::size_t t0 = pieceBegin(p), end = pieceBegin(p + 1); t0 < end; t0 += kStlWindow) {
      const std::size_t t1 = std::min(end, t0 + kStlWindow);
      const unsigned char* bytes = source.Get(t0, t1, buffer);
      if (!bytes) {
        unread[p] = 1;
        break;
      }
      table.swap(before);
      std::fill(table.begin(), table.end(), ~0u);
      for (std::size_t c = 3 * t0, c1 = 3 * t1; c < c1; ++c) {
        const unsigned char* corner = bytes + (c / 3 - t0) * 50 + 12 + 12 * (c % 3);
        bool finite = true;
        for (int i = 0; i < 3; ++i) finite = finite && ((U32LE(corner + 4 * i) >> 23) & 0xff) != 0xff;
        if (!finite) {
          firstBad[p] = c;
          rootEnd[p] = next;
          return;
        }
        const CornerKey key = KeyOf(corner);
        const std::uint64_t hash = HashOf(key);
        std::size_t slot = std::size_t(hash) & mask;
        while (table[slot] != ~0u && !(root[table[slot]].key == key)) slot = (slot + 1) & mask;
        std::uint32_t r = table[slot];
        if (r == ~0u) {
          std::size_t old = std::size_t(hash) & mask;
          while (before[old] != ~0u && !(root[before[old]].key == key)) old = (old + 1) & mask;
          r = before[old];
          if (r == ~0u) {
            r = next++;
            root[r] = Root{key, std::uint32_t(hash >> 32)};
            ++count[bucketOf(std::uint32_t(hash >> 32))];
          }
          table[slot] = r;
        }
        corners[c] = int(r);
      }
    }
    rootEnd[p] = next;
  });
  if (std::find(unread.begin(), unread.end(), 1) != unread.end()) {
    mesh.Clear();
    return -1;
  }
  const std::size_t bad = *std::min_element(firstBad.begin(), firstBad.end());
  if (bad < C)
    return FailClear(mesh, report, FileError::BadValue, path, 0,
                     fmt::format("triangle {} of {} has a coordinate that is not a finite number", bad / 3 + 1, n));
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
  // The roots, sorted into the buckets.
  MeshArray<std::uint32_t> sorted;
  if (!sorted.AllocateUninitialized(sum)) return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the triangles");
  runPieces([&](std::size_t p) {
    std::size_t* next = &at[p * B];
    std::uint32_t* out = sorted.data();
    for (std::size_t r = 3 * pieceBegin(p), end = rootEnd[p]; r < end; ++r) out[next[bucketOf(roots[r].note)]++] = std::uint32_t(r);
  });

  // Within each bucket, the first root in the file of every position: the positions met so
  // far with their first roots, found through a table of their indices. The buckets go in
  // groups, each with one table.
  struct Position {
    CornerKey key;
    std::uint32_t first;
  };
  constexpr std::uint32_t kEmpty = ~0u;
  const std::size_t groups = std::min(B, std::size_t(ThreadCount()) * 8);
  RunParallel(groups, ThreadCount(), [&](std::size_t g) {
    std::vector<std::uint32_t> table;
    std::vector<Position> met;
    Root* root = roots.data();
    for (std::size_t k = B * g / groups, kEnd = B * (g + 1) / groups; k < kEnd; ++k) {
      const std::size_t begin = bucketStart[k], end = bucketStart[k + 1];
      if (begin == end) continue;
      const std::size_t size = std::bit_ceil(2 * (end - begin));
      const std::size_t mask = size - 1;
      table.assign(size, kEmpty);
      met.clear();
      const std::uint32_t* ids = sorted.data() + begin;
      const std::size_t count = end - begin;
      constexpr std::size_t kAhead = 16;  // the roots lie far apart
      for (std::size_t i = 0; i < count; ++i) {
        if (i + kAhead < count) __builtin_prefetch(root + ids[i + kAhead], 1);
        Root& r = root[ids[i]];
        std::size_t slot = r.note & mask;
        while (table[slot] != kEmpty && !(met[table[slot]].key == r.key)) slot = (slot + 1) & mask;
        if (table[slot] == kEmpty) {
          table[slot] = std::uint32_t(met.size());
          met.push_back(Position{r.key, ids[i]});
        }
        r.note = met[table[slot]].first;
      }
    }
  });
  sorted.Free();

  // The vertex numbers, counted piece by piece: a first root notes itself (the others an
  // earlier root). Its note becomes its vertex number, which kNumbered tells from the others.
  std::vector<std::size_t> firsts(pieces + 1, 0);
  runPieces([&](std::size_t p) {
    std::size_t count = 0;
    for (std::size_t r = 3 * pieceBegin(p), end = rootEnd[p]; r < end; ++r) count += roots[r].note == r;
    firsts[p + 1] = count;
  });
  for (std::size_t p = 0; p < pieces; ++p) firsts[p + 1] += firsts[p];
  const std::size_t V = firsts[pieces];
  if (!mesh.CreateVertices(int(V))) return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");
  runPieces([&](std::size_t p) {
    std::uint32_t v = std::uint32_t(firsts[p]);
    for (std::size_t r = 3 * pieceBegin(p), end = rootEnd[p]; r < end; ++r) {
      if (roots[r].note != r) continue;
      double* pos = mesh.vertices[v].pos;
      for (int i = 0; i < 3; ++i) {
        float f;
        std::memcpy(&f, &roots[r].key.k[i], 4);
        pos[i] = f;
      }
      roots[r].note = v++ | kNumbered;
    }
  });
  // Every corner takes the number of its root, or of its root's first root.
  ParallelRanges(C, 3 * kStlWindow, [&](std::size_t c0, std::size_t c1) {
    for (std::size_t c = c0; c < c1; ++c) {
      std::uint32_t note = roots[corners[c]].note;
      if (!(note & kNumbered)) note = roots[note].note;
      corners[c] = int(note & ~kNumbered);
    }
  });
  return 1;
}

// One step of an ASCII file at the cursor: outside a solid its "solid" line; within one a
// facet or the "endsolid" line. 1, or 0 with the reason.
int ReadAsciiStep(TextCursor& c, bool& inSolid, StlFaces& out, const char* path, FileReport* report) {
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
  if (!inSolid) {
    if (!word("solid")) return expected("\"solid\"");
    c.SkipLine();  // the solid's name
    inSolid = true;
    return 1;
  }
  if (word("endsolid")) {
    c.SkipLine();
    inSolid = false;
    return 1;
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
  return 1;
}

int ReadAscii(const FileBuffer& data, StlFaces& out, const char* path, FileReport* report) {
  TextCursor c(data.data(), data.data() + data.size());
  bool inSolid = false;
  while (true) {
    if (!inSolid) {
      c.SkipSpace();
      if (c.AtEnd()) break;
    }
    if (!ReadAsciiStep(c, inSolid, out, path, report)) return 0;
  }
  return 1;
}

// Where the steps in [begin, end) surely end: past the last whole line whose first word is
// "endfacet" (then within a solid) or "endsolid" (then outside one); the last line counts
// whole only at the file's end. Null when there is none.
const char* LastStepEnd(const char* begin, const char* end, bool fileEnd, bool* inSolid) {
  const char* lineEnd = end;
  if (!fileEnd)
    while (lineEnd > begin && lineEnd[-1] != '\n') --lineEnd;
  while (lineEnd > begin) {
    const char* s = lineEnd - (lineEnd[-1] == '\n' ? 1 : 0);
    while (s > begin && s[-1] != '\n') --s;
    const char* w = s;
    while (w < lineEnd && (unsigned char)*w <= 32 && *w != '\n') ++w;
    *inSolid = StartsWithWord(w, lineEnd, "endfacet");
    if (*inSolid || StartsWithWord(w, lineEnd, "endsolid")) return lineEnd;
    lineEnd = s;
  }
  return nullptr;
}

// What the start of an STL file of `size` bytes tells of its kind; `begin` holds its first
// `available` bytes. A binary file's header may start with "solid" too: its size is then
// that of the triangle count its header gives, or more.
struct StlStart {
  long long announced;    // the header's triangle count; -1 when the file is too short
  bool sizeFits;          // the size is that of the announced triangles
  bool roomForAnnounced;  // the size is at least that
  bool solid;             // the text begins with the word "solid"
};
StlStart StartOf(const char* begin, std::size_t available, std::size_t size) {
  StlStart start;
  start.announced = size >= 84 && available >= 84 ? (long long)U32LE(reinterpret_cast<const unsigned char*>(begin) + 80) : -1;
  start.sizeFits = start.announced >= 0 && (long long)size == 84 + 50 * start.announced;
  start.roomForAnnounced = start.announced >= 0 && (long long)size >= 84 + 50 * start.announced;
  const char* p = begin;
  const char* end = begin + available;
  while (p < end && (unsigned char)*p <= 32) ++p;
  // (Where the bytes at hand end before the file, the word must end before them.)
  start.solid = StartsWithWord(p, end, "solid") && (available == size || end - p > 5);
  return start;
}

// An ASCII file of known size read from disk piece by piece: only the pieces in work are in
// memory besides what the file gave. The file is cut into parts after lines that surely
// end a step, which tell whether the next part starts within a solid; the parts of a batch
// are read by several threads, each with a table of positions of its own, and go into `out`
// in their order, so that vertices are numbered as one reading from start to end numbers
// them. A part that does not start as the one before ends, or that does not read, leaves
// the file to the whole reading. 1 when read; 0 when the file is to be read whole, which
// gives the reason (a file that is binary or bad, or that changed meanwhile).
int ReadAsciiInPieces(const FileReader& file, StlFaces& out) {
  constexpr std::size_t kPiece = std::size_t(1) << 19;
  const std::size_t size = file.Size();
  std::size_t read = 0;  // bytes of the file read
  // Appends the next piece of the file to `text` (of `have` bytes): false when the file
  // ended early (it changed).
  auto more = [&](std::vector<char>& text, std::size_t& have) {
    const std::size_t n = std::min(kPiece, size - read);
    if (text.size() < have + n) text.resize(std::max(2 * text.size(), have + n));
    if (file.ReadAt(text.data() + have, n, read) != (long long)n) return false;
    have += n;
    read += n;
    return true;
  };
  std::vector<char> carry;  // what follows the last part read
  std::size_t carried = 0;
  if (!more(carry, carried)) return 0;
  // Only a file that ReadStl surely reads as ASCII (one that might be binary goes whole).
  const StlStart start = StartOf(carry.data(), carried, size);
  if (!start.solid || start.roomForAnnounced) return 0;

  struct Part {
    std::vector<char> text;
    std::size_t size = 0;
    bool startsInSolid = false, endsInSolid = false;  // as the lines at its ends tell
    bool read = false, readInSolid = false;           // as reading it found
    StlFaces faces;
  };
  // Batches of parts go through three steps at once: while the threads read the parts of
  // one batch, one of them cuts the next batch from the file and another puts the batch
  // before into `out`, so that the steps that go in order take no time of their own.
  struct Batch {
    std::vector<Part> parts;
    std::size_t count = 0;
  };
  Batch batches[3];
  for (Batch& batch : batches) batch.parts.resize(std::size_t(ThreadCount()));
  std::vector<int> vertexOf;  // a part's positions' vertex numbers
  bool inSolid = false, cutInSolid = false;
  // The next parts: each up to its last line that ends a step; at the file's end the last
  // one takes the rest. False when the file is to be read whole.
  auto cut = [&](Batch& batch) {
    batch.count = 0;
    while (batch.count < batch.parts.size() && (read < size || carried > 0)) {
      Part& part = batch.parts[batch.count++];
      part.text.swap(carry);
      std::size_t have = carried;
      carried = 0;
      part.startsInSolid = cutInSolid;
      const char* stop = nullptr;
      while (!(stop = LastStepEnd(part.text.data(), part.text.data() + have, read == size, &part.endsInSolid)) && read < size)
        if (!more(part.text, have)) return false;
      if (!stop) {  // the rest after the last step's line: blanks, or what the whole reading names
        TextCursor rest(part.text.data(), part.text.data() + have);
        rest.SkipSpace();
        if (!rest.AtEnd()) return false;
        part.size = 0;
        part.endsInSolid = part.startsInSolid;
        break;
      }
      part.size = std::size_t(stop - part.text.data());
      carried = have - part.size;
      if (carry.size() < carried) carry.resize(std::max(carried, kPiece));
      if (carried > 0) std::memcpy(carry.data(), stop, carried);
      cutInSolid = part.endsInSolid;
    }
    return true;
  };
  auto parse = [](Part& part) {
    part.faces = StlFaces();
    TextCursor c(part.text.data(), part.text.data() + part.size);
    bool in = part.startsInSolid;
    part.read = false;
    while (true) {
      c.SkipSpace();
      if (c.AtEnd()) break;
      if (!ReadAsciiStep(c, in, part.faces, "", nullptr)) return;
    }
    part.read = true;
    part.readInSolid = in;
  };
  // The parts of a batch into `out`, in their order. False when one does not start as the
  // one before it ends, or did not read.
  auto merge = [&](Batch& batch) {
    for (std::size_t k = 0; k < batch.count; ++k) {
      Part& part = batch.parts[k];
      if (!part.read || part.startsInSolid != inSolid || part.readInSolid != part.endsInSolid) return false;
      inSolid = part.readInSolid;
      const std::vector<double>& pos = part.faces.merger.positions;
      vertexOf.resize(pos.size() / 3);
      out.merger.AddAll(pos.data(), vertexOf.size(), vertexOf.data());
      for (int corner : part.faces.corners) out.corners.push_back(vertexOf[std::size_t(corner)]);
      out.sizes.insert(out.sizes.end(), part.faces.sizes.begin(), part.faces.sizes.end());
      part.faces = StlFaces();
    }
    batch.count = 0;
    return true;
  };
  if (!cut(batches[0])) return 0;
  for (std::size_t j = 0;; ++j) {
    Batch& now = batches[j % 3];
    Batch& next = batches[(j + 1) % 3];
    Batch& before = batches[(j + 2) % 3];
    const bool cutting = read < size || carried > 0;
    if (now.count == 0 && before.count == 0 && !cutting) break;
    // The steps that go in order first, then the parts' reading.
    const bool merging = before.count > 0;
    const std::size_t first = (merging ? 1 : 0) + (cutting ? 1 : 0);
    bool merged = true, cutOk = true;
    std::atomic<bool> outOfMemory = false;
    RunParallel(first + now.count, ThreadCount(), [&](std::size_t k) {
      try {
        if (k == 0 && merging) merged = merge(before);
        else if (k < first) cutOk = cut(next);
        else parse(now.parts[k - first]);
      } catch (const std::bad_alloc&) {
        outOfMemory = true;
      }
    });
    if (outOfMemory) throw std::bad_alloc();
    if (!merged || !cutOk) return 0;
  }
  return inSolid ? 0 : 1;
}

// The faces of an ASCII file into the mesh, in pieces on several threads.
int CopyFaces(Mesh& mesh, const StlFaces& faces, const char* path, FileReport* report) {
  const std::vector<double>& pos = faces.merger.positions;
  const std::size_t F = faces.sizes.size(), C = faces.corners.size();
  const bool triangles = C == 3 * F;  // (every facet has at least three vertices)
  if (!mesh.CreateVertices(int(pos.size() / 3)) || !(triangles || mesh.CreateFaces(int(F))))
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the mesh");
  int* corners = triangles ? mesh.CreateTriangles(int(F)) : C > 0 ? mesh.TakeCorners(C) : nullptr;
  if ((triangles || C > 0) && !corners)
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the faces");
  constexpr std::size_t kGrain = std::size_t(1) << 15;
  ParallelRanges(std::size_t(mesh.vertexCount), kGrain, [&](std::size_t v0, std::size_t v1) {
    for (std::size_t v = v0; v < v1; ++v) std::copy(pos.begin() + std::ptrdiff_t(3 * v), pos.begin() + std::ptrdiff_t(3 * v + 3), mesh.vertices[v].pos);
  });
  ParallelRanges(C, kGrain, [&](std::size_t c0, std::size_t c1) {
    std::copy(faces.corners.begin() + std::ptrdiff_t(c0), faces.corners.begin() + std::ptrdiff_t(c1), corners + c0);
  });
  if (triangles) return 1;
  std::size_t k = 0;
  for (std::size_t f = 0; f < F; ++f) {
    const int n = faces.sizes[f];
    mesh.SetFaceCorners(int(f), n, corners + k);
    k += std::size_t(n);
  }
  return 1;
}

}  // namespace

int ReadStl(Mesh& mesh, FileBuffer& data, const char* path, FileReport* report) {
  const std::size_t size = data.size();
  const StlStart start = StartOf(data.data(), size, size);
  const long long announced = start.announced;
  const bool solid = start.solid;
  bool binary = start.sizeFits || (!solid && start.roomForAnnounced);
  try {
    if (!binary && solid) {
      StlFaces faces;
      if (ReadAscii(data, faces, path, report)) {
        if (!CopyFaces(mesh, faces, path, report)) return 0;
      } else {
        // A binary file whose header starts with "solid" and that has bytes after its
        // triangles.
        if (announced <= 0 || !start.roomForAnnounced) return 0;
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
    if (binary) {  // bytes after the triangles are not used
      TriangleSource source;
      source.memory = reinterpret_cast<const unsigned char*>(data.data());
      if (ReadBinary(source, std::uint32_t(announced), mesh, path, report) != 1) return 0;
    }
  } catch (const std::bad_alloc&) {
    return FailClear(mesh, report, FileError::OutOfMemory, path, 0, "not enough memory for the triangles");
  }
  data.Free();  // its pages serve the connectivity's arrays
  mesh.fitRule = FitRule::UnitCube;
  return FinishMesh(mesh, path, report);
}

int ReadStlPath(Mesh& mesh, const char* path, FileReport* report) {
  {
    FileReader file;
    if (!file.Open(path, report)) return 0;
    // A binary file (its size that of the triangles its header announces) a window at a
    // time: its bytes are never all in memory.
    char head[84];
    if (file.Regular() && file.Size() >= 84 && file.ReadAt(head, 84, 0) == 84 && StartOf(head, 84, file.Size()).sizeFits) {
      TriangleSource source;
      source.file = &file;
      int read = -1;
      try {
        read = ReadBinary(source, U32LE(reinterpret_cast<const unsigned char*>(head) + 80), mesh, path, report);
      } catch (const std::bad_alloc&) {
        mesh.Clear();
      }
      if (read == 0) return 0;
      if (read == 1) {
        mesh.fitRule = FitRule::UnitCube;
        return FinishMesh(mesh, path, report);
      }
    } else if (file.Regular() && file.Size() > 0) {
      StlFaces faces;
      int read = 0;
      try {
        read = ReadAsciiInPieces(file, faces);
        if (read && !CopyFaces(mesh, faces, path, report)) return 0;
      } catch (const std::bad_alloc&) {
        read = 0;
      }
      if (read) {
        faces = StlFaces();  // its memory serves the connectivity's arrays
        mesh.fitRule = FitRule::UnitCube;
        return FinishMesh(mesh, path, report);
      }
      mesh.Clear();
    }
  }
  FileBuffer data;
  if (!ReadWholeFile(path, data, report)) return 0;
  return ReadStl(mesh, data, path, report);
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
