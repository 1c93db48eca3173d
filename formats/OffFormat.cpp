// Object File Format: a keyword (which may be missing), the counts, the vertices, and one
// face per line as a corner count and 0-based vertex indices, optionally followed by a
// colour. Comments ("#" to the line end) and blank lines may stand anywhere; keyword
// variants with per-vertex normals, colours and texture coordinates are read with them,
// and so are binary files ("OFF BINARY").
// A file in the layout nearly every file has is read in pieces on several threads; every
// other file, and every damaged one, by one reader from its start, which tells the first
// problem. Both read their records with the same functions.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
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

// What the keyword announces beyond the positions: [ST][C][N]OFF. Each vertex line then
// carries, after its position, a normal (N), a colour (C: three or four values, bytes or
// reals) and a texture coordinate (ST), in this order.
struct OffKeyword {
  bool texture = false, colors = false, normals = false;
  bool binary = false;  // "OFF BINARY": everything after the keyword's line is binary
  bool Extras() const { return texture || colors || normals; }
};

// The file's header as read.
struct OffHeader {
  OffKeyword keyword;
  long long vertices = 0, faces = 0;
  long long cornerRoom = 0;  // corners to reserve: as many as the faces may need and the file can hold
};

// Reads the keyword at the cursor: [ST][C][N]OFF, anything after "OFF" in the same word
// being ignored, except digits, which are the vertex count written against it ("OFF8");
// the cursor is then left on them. A file that begins with a number has no keyword (it is
// optional in the format as first defined). 0 with the reason for anything else, or for
// the variants not read here.
int ReadKeyword(TextCursor& c, OffKeyword& kw, const char* name, FileReport* report) {
  const char* w = c.p;
  const char* q = w;
  while (q < c.end && IsAsciiDigit((unsigned char)*q)) ++q;
  if (q > w && (q == c.end || (unsigned char)*q <= 32 || *q == '#')) return 1;  // the vertex count
  while (c.p < c.end && (unsigned char)*c.p > 32 && *c.p != '#') ++c.p;
  const std::string word(w, c.p);
  std::size_t i = 0;
  if (word.compare(0, 2, "ST") == 0) {
    kw.texture = true;
    i += 2;
  }
  if (i < word.size() && word[i] == 'C') {
    kw.colors = true;
    ++i;
  }
  if (i < word.size() && word[i] == 'N') {
    kw.normals = true;
    ++i;
  }
  if (i < word.size() && (word[i] == '4' || word[i] == 'n') && word.compare(i + 1, 3, "OFF") == 0)
    return Fail(report, FileError::Unsupported, name, c.line,
                "\"" + word + "\": OFF files with four or n-dimensional vertices are not supported");
  if (word.compare(i, 3, "OFF") != 0)
    return Fail(report, FileError::BadHeader, name, c.line,
                word.empty() ? std::string("the file does not begin with the keyword OFF or the counts")
                             : "the file begins with \"" + word.substr(0, 24) + "\", not with the keyword OFF");
  const std::size_t after = i + 3;
  if (after < word.size() && std::all_of(word.begin() + std::ptrdiff_t(after), word.end(),
                                         [](char ch) { return IsAsciiDigit((unsigned char)ch); })) {
    c.p = w + after;  // the vertex count
    return 1;
  }
  c.SkipBlanks();
  if (c.end - c.p >= 6 && std::string(c.p, 6) == "BINARY" && (c.end - c.p == 6 || (unsigned char)c.p[6] <= 32)) {
    kw.binary = true;
    c.SkipLine();
  }
  return 1;
}

// The counts: nv nf and, when present on the line of the face count, the edge count. They
// must fit the file.
int ReadCounts(TextCursor& c, OffHeader& h, std::size_t fileSize, const char* name, FileReport* report) {
  long long nv = 0, nf = 0, ne = 0;
  c.SkipSpace('#');
  if (!c.ReadInt(&nv))
    return Fail(report, c.AtEnd() ? FileError::Truncated : FileError::BadNumber, name, c.line,
                "expected the vertex count, found " + c.Word());
  c.SkipSpace('#');
  if (!c.ReadInt(&nf))
    return Fail(report, c.AtEnd() ? FileError::Truncated : FileError::BadNumber, name, c.line,
                "expected the face count, found " + c.Word());
  if (!c.RestOfLineEmpty('#') && !c.ReadInt(&ne))
    return Fail(report, FileError::BadNumber, name, c.line, "expected the edge count, found " + c.Word());
  if (nv < 0 || nf < 0)
    return Fail(report, FileError::BadValue, name, c.line, fmt::format("negative count ({} vertices, {} faces)", nv, nf));
  // Every vertex takes at least 6 bytes ("0 0 0\n"), every face at least 2 ("0\n").
  if (nv > 0x7fffffffLL || nf > 0x7fffffffLL || nv * 6 + nf * 2 > c.BytesLeft() + 8)
    return Fail(report, FileError::TooLarge, name, c.line,
                fmt::format("the header announces {} vertices and {} faces, more than the file's {} bytes can hold", nv,
                            nf, fileSize));
  h.vertices = nv;
  h.faces = nf;
  h.cornerRoom = std::min<long long>(nf * 3, c.BytesLeft() / 2 + 1);
  return 1;
}

int ReadHeader(TextCursor& c, OffHeader& h, std::size_t fileSize, const char* name, FileReport* report) {
  c.SkipByteOrderMark();
  c.SkipSpace('#');
  if (!ReadKeyword(c, h.keyword, name, report)) return 0;
  if (h.keyword.binary) return 1;
  return ReadCounts(c, h, fileSize, name, report);
}

// ---------------------------------------------------------------------------------------
// The records, read by both readers

// Why a record cannot be read. The reasons are worded apart from the reading, which
// calls them only on failure, with the cursor where the record went wrong.
enum class OffFault { End, NotANumber, OutOfRange };

[[gnu::cold]] int VertexFault(OffFault fault, const TextCursor& c, int i, long long n, const char* name, FileReport* report) {
  switch (fault) {
    case OffFault::End:
      return Fail(report, FileError::Truncated, name, c.line, fmt::format("the file ends at vertex {} of {}", i + 1, n));
    case OffFault::NotANumber:
      return Fail(report, FileError::BadNumber, name, c.line,
                  fmt::format("cannot read a coordinate of vertex {}: found {}", i + 1, c.Word()));
    case OffFault::OutOfRange:
      break;
  }
  return Fail(report, FileError::BadValue, name, c.line, fmt::format("vertex {} has a coordinate that is not a finite number", i + 1));
}

[[gnu::cold]] int CornerCountFault(OffFault fault, const TextCursor& c, long long k, int i, long long n, const char* name,
                                   FileReport* report) {
  switch (fault) {
    case OffFault::End:
      return Fail(report, FileError::Truncated, name, c.line, fmt::format("the file ends at face {} of {}", i + 1, n));
    case OffFault::NotANumber:
      return Fail(report, FileError::BadNumber, name, c.line,
                  fmt::format("cannot read the corner count of face {}: found {}", i + 1, c.Word()));
    case OffFault::OutOfRange:
      break;
  }
  return Fail(report, k < 0 ? FileError::BadValue : FileError::TooLarge, name, c.line,
              fmt::format("face {} has {} corners; a face has 0 to {}", i + 1, k, kMaxFaceCorners));
}

[[gnu::cold]] int CornerFault(OffFault fault, const TextCursor& c, long long v, int k, int count, int i, long long nv,
                              const char* name, FileReport* report) {
  switch (fault) {
    case OffFault::End:
      return Fail(report, FileError::Truncated, name, c.line,
                  fmt::format("face {} has {} of its {} vertex indices on its line", i + 1, k, count));
    case OffFault::NotANumber:
      return Fail(report, FileError::BadNumber, name, c.line,
                  fmt::format("cannot read a vertex index of face {}: found {}", i + 1, c.Word()));
    case OffFault::OutOfRange:
      break;
  }
  return Fail(report, FileError::IndexOutOfRange, name, c.line,
              fmt::format("face {} names vertex {}, but the vertices are numbered 0 to {}", i + 1, v, nv - 1));
}

// Vertex i (0-based) of n: three coordinates after white space and comments, all finite.
inline int ReadVertex(TextCursor& c, double* pos, int i, long long n, const char* name, FileReport* report) {
  for (int k = 0; k < 3; ++k) {
    c.SkipSpace('#');
    if (c.AtEnd()) return VertexFault(OffFault::End, c, i, n, name, report);
    if (!c.ReadReal(&pos[k])) return VertexFault(OffFault::NotANumber, c, i, n, name, report);
  }
  if (!IsFinite3(pos)) return VertexFault(OffFault::OutOfRange, c, i, n, name, report);
  return 1;
}

// The numbers that follow on the line (up to `most` of them; a word that is no number ends
// them); returns how many were read. The cursor is left at the line's end.
inline int ReadRestOfLine(TextCursor& c, double* values, int most) {
  int n = 0;
  while (n < most && !c.RestOfLineEmpty('#') && c.ReadReal(&values[n])) ++n;
  c.SkipToLineEnd();
  return n;
}

// What a vertex line gives after its position, as the keyword announces it: the normal,
// the colour and the texture coordinate, each when the line holds it. A colour is stored as
// written (bytes or reals; see ScaleColors), a vertex without one gets NaN as its red.
struct OffVertexExtras {
  bool normal = false, uv = false;
};
constexpr int kVertexExtrasMost = 12;  // numbers after a vertex's position that are read
inline OffVertexExtras StoreVertexExtras(const double* x, int n, const OffKeyword& kw, MeshVertex& v, double* color, Wedge* w) {
  OffVertexExtras got;
  int at = 0, last = n;
  if (kw.normals && n >= 3) {
    std::copy(x, x + 3, v.normal);
    got.normal = true;
    at = 3;
  }
  if (kw.texture && last - at >= 2) {
    w->uv[0] = x[last - 2];
    w->uv[1] = x[last - 1];
    w->hasUV = 1;
    got.uv = true;
    last -= 2;
  }
  if (kw.colors) {
    if (last - at == 3 || last - at == 4) std::copy(x + at, x + at + 3, color);
    else color[0] = std::nan("");
  }
  return got;
}
inline OffVertexExtras ReadVertexExtras(TextCursor& c, const OffKeyword& kw, MeshVertex& v, double* color, Wedge* w) {
  double x[kVertexExtrasMost];
  const int n = ReadRestOfLine(c, x, kVertexExtrasMost);
  return StoreVertexExtras(x, n, kw, v, color, w);
}

// The corner count of face i (0-based) of n, after white space and comments.
inline int ReadCornerCount(TextCursor& c, int* count, int i, long long n, const char* name, FileReport* report) {
  c.SkipSpace('#');
  long long k = 0;
  if (c.AtEnd()) return CornerCountFault(OffFault::End, c, k, i, n, name, report);
  if (!c.ReadInt(&k)) return CornerCountFault(OffFault::NotANumber, c, k, i, n, name, report);
  if (k < 0 || k > kMaxFaceCorners) return CornerCountFault(OffFault::OutOfRange, c, k, i, n, name, report);
  *count = int(k);
  return 1;
}

// The `count` vertex indices of face i, on the line of its corner count, each naming one of
// the nv vertices.
inline int ReadCorners(TextCursor& c, int* verts, int count, int i, long long nv, const char* name, FileReport* report) {
  for (int k = 0; k < count; ++k) {
    long long v = 0;
    c.SkipBlanks();  // a face is one line: its indices may not run on to the next
    if (c.AtEnd() || *c.p == '\n' || *c.p == '#') return CornerFault(OffFault::End, c, v, k, count, i, nv, name, report);
    if (!c.ReadInt(&v)) return CornerFault(OffFault::NotANumber, c, v, k, count, i, nv, name, report);
    if (v < 0 || v >= nv) return CornerFault(OffFault::OutOfRange, c, v, k, count, i, nv, name, report);
    verts[k] = int(v);
  }
  return 1;
}

// The colours given after the faces' indices, written into the mesh's storage for them as
// they are read. That storage is taken for every face at the start, but a page of it takes
// memory only once a colour is written there: a file without face colours costs nothing.
// The faces are read in runs, each a range of faces in order; a run that has met a colour
// marks every other face of its range, and such faces become white at the end.
struct FaceColorRun {
  std::size_t begin = 0, end = 0;  // its faces
  std::size_t next = 0;            // from here on none has a colour or a mark yet
  bool any = false;
  float most = 0;  // the largest value given
  FaceColorRun(std::size_t b, std::size_t e) : begin(b), end(e), next(b) {}
};
class FaceColors {
 public:
  /// Storage for the mesh's faces; false when out of memory. (Zeroed storage is fresh
  /// pages, which are given back as they are when no colour came, instead of being kept
  /// for later arrays in place of storage that holds pages.)
  bool Prepare(const Mesh& mesh) { return m_values.AllocateZeroed(3 * std::size_t(mesh.faceCount)); }
  /// What followed the indices of face f of `run` (n values in x): a colour of three or
  /// four values is kept; a colour-map index (one value) or anything else is not used.
  void Put(FaceColorRun& run, int f, const double* x, int n) {
    if ((n != 3 && n != 4) || std::size_t(f) < run.next || std::size_t(f) >= run.end) return;
    run.any = true;
    Mark(run.next, std::size_t(f));
    float* rgb = m_values.data() + 3 * std::size_t(f);
    for (int k = 0; k < 3; ++k) {
      rgb[k] = float(x[k]);
      run.most = std::max(run.most, rgb[k]);
    }
    run.next = std::size_t(f) + 1;
  }
  /// The colours into the mesh, unless none was given: colours written as bytes (some
  /// value above 1) are brought to 0 ... 1. False when out of memory.
  bool Finish(Mesh& mesh, const std::vector<FaceColorRun*>& runs) {
    bool any = false;
    float most = 0;
    for (const FaceColorRun* run : runs) {
      any = any || run->any;
      most = run->any ? std::max(most, run->most) : most;
    }
    if (!any) {
      m_values.Free();
      return true;
    }
    const float scale = most > 1 ? 1.0f / 255 : 1.0f;
    RunParallel(runs.size(), ThreadCount(), [&](std::size_t r) {
      FaceColorRun& run = *runs[r];
      if (!run.any) {
        std::fill(m_values.data() + 3 * run.begin, m_values.data() + 3 * run.end, 1.0f);
        return;
      }
      Mark(run.next, run.end);
      for (float* x = m_values.data() + 3 * run.begin; x < m_values.data() + 3 * run.end; x += 3)
        if (IsMark(x[0])) x[0] = x[1] = x[2] = 1.0f;
        else
          for (int k = 0; k < 3; ++k) x[k] *= scale;
    });
    mesh.faceColors = std::move(m_values);
    return true;
  }

 private:
  // A NaN that no conversion gives (those give quiet ones): a face without a colour.
  static constexpr std::uint32_t kMark = 0x7fa00001u;
  static bool IsMark(float x) { return std::bit_cast<std::uint32_t>(x) == kMark; }
  void Mark(std::size_t from, std::size_t to) {
    std::fill(m_values.data() + 3 * from, m_values.data() + 3 * to, std::bit_cast<float>(kMark));
  }
  MeshArray<float> m_values;
};

constexpr int kFaceExtrasMost = 5;  // numbers after a face's indices that are read
inline void ReadFaceColor(TextCursor& c, int f, FaceColors& colors, FaceColorRun& run) {
  double x[kFaceExtrasMost];
  const int n = ReadRestOfLine(c, x, kFaceExtrasMost);
  colors.Put(run, f, x, n);
}

// Colours written as bytes (some value above 1) are brought to 0 ... 1; a vertex without a
// colour becomes white.
void ScaleVertexColors(Mesh& mesh) {
  double most = 0;
  for (int v = 0; v < mesh.vertexCount; ++v)
    for (int k = 0; k < 3; ++k) most = std::isnan(mesh.VertexColorData(v)[k]) ? most : std::max(most, mesh.VertexColorData(v)[k]);
  const double scale = most > 1 ? 1.0 / 255 : 1;
  for (int v = 0; v < mesh.vertexCount; ++v) {
    double* c = mesh.VertexColorData(v);
    if (std::isnan(c[0])) c[0] = c[1] = c[2] = 1;
    else
      for (int k = 0; k < 3; ++k) c[k] *= scale;
  }
}

// What the records gave beyond positions and corners, joined over the pieces.
// What a reader of a run of records found: whether every vertex gave a normal, and the
// run's faces in the face colours.
struct RunFindings {
  bool allNormals = true;
  FaceColorRun colors;
  RunFindings(std::size_t firstFace, std::size_t endFace) : colors(firstFace, endFace) {}
};
struct OffFindings {
  FaceColors faceColors;
  std::vector<RunFindings> runs;
  bool AllNormals() const {
    return std::all_of(runs.begin(), runs.end(), [](const RunFindings& r) { return r.allNormals; });
  }
};

// The arrays of the mesh for the header's counts: the vertices (with NaN as the red of
// every vertex while its colour is unknown), the faces and, for texture coordinates, the
// wedges.
bool CreateArrays(Mesh& mesh, const OffHeader& h, OffFindings& found) {
  if (!mesh.CreateVertices(int(h.vertices)) || !mesh.CreateFaces(int(h.faces)) || !found.faceColors.Prepare(mesh)) return false;
  if (h.keyword.texture && !mesh.CreateWedges(int(h.vertices))) return false;
  if (h.keyword.colors) {
    if (!mesh.CreateVertexColors()) return false;
    for (int v = 0; v < mesh.vertexCount; ++v) mesh.VertexColorData(v)[0] = std::nan("");
  }
  return true;
}

// The flags and colours of the findings into the mesh.
bool Finish(Mesh& mesh, const OffHeader& h, OffFindings& found) {
  mesh.normalsGiven = h.keyword.normals && found.AllNormals() && mesh.vertexCount > 0 ? 1 : 0;
  if (h.keyword.normals && !mesh.normalsGiven)
    for (int v = 0; v < mesh.vertexCount; ++v) std::fill(mesh.vertices[v].normal, mesh.vertices[v].normal + 3, 0.0);
  if (h.keyword.colors) {
    mesh.colorsGiven = 1;
    ScaleVertexColors(mesh);
  }
  mesh.fitRule = FitRule::UnitCube;
  std::vector<FaceColorRun*> runs;
  for (RunFindings& run : found.runs) runs.push_back(&run.colors);
  return found.faceColors.Finish(mesh, runs);
}

// ---------------------------------------------------------------------------------------
// The reader in pieces

// A line of the data that holds something: after blanks, neither its end nor a comment.
inline bool IsRecordLine(const char* p, const char* lineEnd) {
  while (p < lineEnd && (unsigned char)*p <= 32) ++p;
  return p < lineEnd && *p != '#';
}

// The lines of nearly every file, each in one pass and without looking for its end first:
// numbers separated by blanks, with nothing but blanks after them up to the line feed or
// the end of the text. A line in any other form (a comment, a colour, a fault) is left to
// the record readers, which read the lines taken here the same way.
class PlainLine {
 public:
  PlainLine(const char* line, const char* end) : m_q(line), m_end(end) {}
  /// The next number after blanks, read by `parse` and ended by a blank or the line's end.
  template <class T, class Parse>
  bool Next(Parse parse, T* value) {
    SkipBlanks();
    const char* after = parse(m_q, m_end, value);
    if (after == m_q || (after < m_end && (unsigned char)*after > 32)) return false;
    m_q = after;
    return true;
  }
  /// The numbers up to the line's end (at most `most`), when nothing else is on it: how
  /// many, or -1.
  int Rest(double* x, int most) {
    int n = 0;
    while (!AtLineEnd()) {
      if (n == most || !Next(ParseReal, &x[n])) return -1;
      ++n;
    }
    return n;
  }
  /// Where the next line starts when only blanks remain on this one; null otherwise.
  const char* Done() {
    SkipBlanks();
    if (m_q == m_end) return m_q;
    return *m_q == '\n' ? m_q + 1 : nullptr;
  }

 private:
  void SkipBlanks() {
    while (m_q < m_end && (unsigned char)*m_q <= 32 && *m_q != '\n') ++m_q;
  }
  bool AtLineEnd() {
    SkipBlanks();
    return m_q == m_end || *m_q == '\n';
  }
  const char* m_q;
  const char* m_end;
};

// What a plain line holds after the numbers read from it: up to `most` numbers (*extras of
// them in x) and then its end. Where the next line starts, or null for a line in another
// form. (Kept apart from the readers of the numbers that nearly every line holds, which
// are compiled into one piece.)
[[gnu::noinline]] const char* PlainExtras(PlainLine line, double* x, int most, int* extras) {
  if ((*extras = line.Rest(x, most)) < 0) return nullptr;
  return line.Done();
}

// The three coordinates at the start of a vertex line.
inline bool PlainPosition(PlainLine& line, double* pos) {
  return line.Next(ParseReal, &pos[0]) && line.Next(ParseReal, &pos[1]) && line.Next(ParseReal, &pos[2]);
}

// A vertex line of three finite coordinates: where the next line starts, or null for any
// other line.
[[gnu::flatten]] inline const char* ReadPlainVertex(PlainLine line, double* pos) {
  if (!PlainPosition(line, pos)) return nullptr;
  const char* next = line.Done();
  return next && IsFinite3(pos) ? next : nullptr;
}

// The same with the numbers after the coordinates that the keyword announces (*extras of
// them in x).
const char* ReadPlainVertexWithExtras(PlainLine line, double* pos, double* x, int* extras) {
  if (!PlainPosition(line, pos)) return nullptr;
  const char* next = PlainExtras(line, x, kVertexExtrasMost, extras);
  return next && IsFinite3(pos) ? next : nullptr;
}

// A face line of a corner count of 1 to kPlainFaceMost, as many indices of the nv vertices
// and up to kFaceExtrasMost numbers (*extras of them in x): where the next line starts
// (the count in *count), or null for any other line.
constexpr int kPlainFaceMost = 8;
[[gnu::flatten]] inline const char* ReadPlainFace(PlainLine line, int* verts, int* count, long long nv, double* x, int* extras) {
  long long n = 0;
  if (!line.Next(ParseInteger, &n) || n < 1 || n > kPlainFaceMost) return nullptr;
  for (int k = 0; k < int(n); ++k) {
    long long v = 0;
    if (!line.Next(ParseInteger, &v) || v < 0 || v >= nv) return nullptr;
    verts[k] = int(v);
  }
  *count = int(n);
  *extras = 0;
  if (const char* next = line.Done()) return next;  // (as in nearly every file)
  return PlainExtras(line, x, kFaceExtrasMost, extras);
}

// Record r of the data in the plain form, its line starting at `line` in a text that
// ends at `end`: where the next line starts, or null when the line is in another form (or
// holds no record). `failed` tells when memory ran out.
const char* ReadPlainRecord(const char* line, const char* end, long long r, const OffHeader& h, Mesh& mesh,
                            SharedCorners& corners, PieceCorners& store, FaceColors& colors, RunFindings& mine,
                            bool* failed) {
  const long long nv = h.vertices;
  double x[std::max(kVertexExtrasMost, kFaceExtrasMost)];
  int extras = 0;
  if (r < nv) {
    MeshVertex& v = mesh.vertices[std::ptrdiff_t(r)];
    const OffKeyword& kw = h.keyword;
    if (!kw.Extras()) return ReadPlainVertex(PlainLine(line, end), v.pos);
    const char* next = ReadPlainVertexWithExtras(PlainLine(line, end), v.pos, x, &extras);
    if (next) {
      const OffVertexExtras got = StoreVertexExtras(x, extras, kw, v, kw.colors ? mesh.VertexColorData(int(r)) : nullptr,
                                                    kw.texture ? &mesh.wedges[std::ptrdiff_t(r)] : nullptr);
      if (kw.normals && !got.normal) mine.allNormals = false;
    }
    return next;
  }
  int plain[kPlainFaceMost], count = 0;
  const char* next = ReadPlainFace(PlainLine(line, end), plain, &count, nv, x, &extras);
  if (!next) return nullptr;
  int* verts = store.Take(corners, count);
  if (!verts) {
    *failed = true;
    return nullptr;
  }
  std::copy(plain, plain + count, verts);
  mesh.SetFaceCorners(int(r - nv), count, verts);
  if (extras > 0) colors.Put(mine.colors, int(r - nv), x, extras);
  return next;
}

// Record r of the data, alone on its line [c.p, c.end): vertex r, or face r - nv.
bool ReadRecordLine(TextCursor& c, long long r, const OffHeader& h, Mesh& mesh, SharedCorners& corners,
                    PieceCorners& store, FaceColors& colors, RunFindings& mine) {
  const long long nv = h.vertices;
  if (r < nv) {
    MeshVertex& v = mesh.vertices[std::ptrdiff_t(r)];
    if (!ReadVertex(c, v.pos, int(r), nv, "", nullptr)) return false;
    if (!h.keyword.Extras()) return c.RestOfLineEmpty('#');
    Wedge* w = h.keyword.texture ? &mesh.wedges[std::ptrdiff_t(r)] : nullptr;
    const OffVertexExtras got = ReadVertexExtras(c, h.keyword, v, h.keyword.colors ? mesh.VertexColorData(int(r)) : nullptr, w);
    if (h.keyword.normals && !got.normal) mine.allNormals = false;
    return true;
  }
  int n = 0;
  const int f = int(r - nv);
  if (!ReadCornerCount(c, &n, f, h.faces, "", nullptr)) return false;
  int* verts = store.Take(corners, n);
  if (!verts) return false;
  mesh.SetFaceCorners(f, n, verts);
  if (!ReadCorners(c, verts, n, f, nv, "", nullptr)) return false;
  ReadFaceColor(c, f, colors, mine.colors);
  return true;
}

// The file read on several threads, for the layout nearly every file has: one vertex per
// line (its three coordinates, then only a comment, or the extras of the keyword), one face
// per line, blank and comment lines anywhere. The lines that hold something are counted
// per piece; record r of the data is then vertex r, and record nv + f is face f. Returns
// false, having read nothing that counts, when the file does not have that layout or has
// any fault: the reader then goes through the file from its start and reports the first
// fault as always.
bool ReadOffInPieces(Mesh& mesh, const char* text, std::size_t bytes, const OffHeader& h, OffFindings& found) {
  const std::size_t pieces = TextPieceCount(bytes);
  if (pieces <= 1) return false;
  const long long records = h.vertices + h.faces;
  const std::vector<std::size_t> at = SplitAtLines(text, bytes, pieces);
  const std::vector<long long> before = RecordsBeforePieces(text, at, IsRecordLine);
  if (before[pieces] < records) return false;  // truncated: the reader tells where
  // Face records per piece, for the shares of the corner storage.
  const std::vector<long long> faceWeights = FacesBeforePieces(before, h.vertices, h.faces);
  SharedCorners corners(mesh);
  if (!CreateArrays(mesh, h, found) || !corners.Reserve(std::size_t(h.cornerRoom))) return false;
  for (std::size_t p = 0; p < pieces; ++p) found.runs.emplace_back(std::size_t(faceWeights[p]), std::size_t(faceWeights[p + 1]));
  std::atomic<bool> ok{true};
  ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1 && ok.load(std::memory_order_relaxed); ++p) {
      PieceCorners store;
      corners.Share(faceWeights, p, &store.next, &store.end);
      RunFindings& mine = found.runs[p];
      long long r = before[p];
      const char* q = text + at[p];
      const char* pieceEnd = text + at[p + 1];
      while (q < pieceEnd && r < records) {
        bool failed = false;
        if (const char* next = ReadPlainRecord(q, pieceEnd, r, h, mesh, corners, store, found.faceColors, mine, &failed)) {
          ++r;
          q = next;
          continue;
        }
        if (failed) return ok.store(false);
        const char* nl = static_cast<const char*>(std::memchr(q, '\n', std::size_t(pieceEnd - q)));
        const char* lineEnd = nl ? nl : pieceEnd;
        if (IsRecordLine(q, lineEnd)) {
          TextCursor line(q, lineEnd);
          if (nl) line.numbersEnd = pieceEnd;
          if (!ReadRecordLine(line, r++, h, mesh, corners, store, found.faceColors, mine)) return ok.store(false);
        }
        q = lineEnd + 1;
      }
    }
  });
  return ok;
}

// ---------------------------------------------------------------------------------------
// The reader from the start

int ReadFromStart(TextCursor& c, const OffHeader& h, Mesh& mesh, OffFindings& found, const char* name, FileReport* report) {
  if (!CreateArrays(mesh, h, found) || !mesh.ReserveCorners(h.cornerRoom))
    return Fail(report, FileError::OutOfMemory, name, 0, "not enough memory for the mesh");
  RunFindings& mine = found.runs.emplace_back(0, std::size_t(h.faces));
  for (int i = 0; i < int(h.vertices); ++i) {
    MeshVertex& v = mesh.vertices[i];
    if (!ReadVertex(c, v.pos, i, h.vertices, name, report)) return 0;
    if (!h.keyword.Extras()) continue;
    const OffVertexExtras got = ReadVertexExtras(c, h.keyword, v, h.keyword.colors ? mesh.VertexColorData(i) : nullptr,
                                                 h.keyword.texture ? &mesh.wedges[i] : nullptr);
    if (h.keyword.normals && !got.normal) mine.allNormals = false;
  }
  for (int i = 0; i < int(h.faces); ++i) {
    int n = 0;
    if (!ReadCornerCount(c, &n, i, h.faces, name, report)) return 0;
    if (!mesh.SetFaceSize(i, n)) return Fail(report, FileError::OutOfMemory, name, c.line, "not enough memory for the faces");
    if (!ReadCorners(c, mesh.FaceCorners(i), n, i, h.vertices, name, report)) return 0;
    ReadFaceColor(c, i, found.faceColors, mine.colors);
  }
  return 1;
}

// ---------------------------------------------------------------------------------------
// Binary files: after the keyword's line, big-endian 32-bit integers and floats: the
// three counts, each vertex's position and extras, and each face as its corner count, its
// indices and a colour of as many floats as the integer before it says.

class BinaryOff {
 public:
  BinaryOff(const char* p, const char* end) : m_p(p), m_end(end) {}
  bool Int(long long* out) {
    std::uint32_t u;
    if (!Bits(&u)) return false;
    *out = std::int32_t(u);
    return true;
  }
  bool Float(double* out) {
    std::uint32_t u;
    if (!Bits(&u)) return false;
    float f;
    std::memcpy(&f, &u, 4);
    *out = f;
    return true;
  }
  long long Left() const { return (long long)(m_end - m_p); }

 private:
  bool Bits(std::uint32_t* out) {
    if (m_end - m_p < 4) return false;
    const unsigned char* b = reinterpret_cast<const unsigned char*>(m_p);
    *out = std::uint32_t(b[0]) << 24 | std::uint32_t(b[1]) << 16 | std::uint32_t(b[2]) << 8 | std::uint32_t(b[3]);
    m_p += 4;
    return true;
  }
  const char* m_p;
  const char* m_end;
};

int ReadBinaryOff(const TextCursor& c, OffHeader& h, Mesh& mesh, OffFindings& found, const char* name, FileReport* report) {
  BinaryOff in(c.p, c.end);
  long long nv = 0, nf = 0, ne = 0;
  if (!in.Int(&nv) || !in.Int(&nf) || !in.Int(&ne))
    return Fail(report, FileError::Truncated, name, 0, "the binary OFF file ends before its counts");
  if (nv < 0 || nf < 0)
    return Fail(report, FileError::BadValue, name, 0, fmt::format("negative count ({} vertices, {} faces)", nv, nf));
  const OffKeyword& kw = h.keyword;
  const long long perVertex = 4 * (3 + (kw.normals ? 3 : 0) + (kw.colors ? 4 : 0) + (kw.texture ? 2 : 0));
  if (nv * perVertex + nf * 8 > in.Left())
    return Fail(report, FileError::TooLarge, name, 0,
                fmt::format("the header announces {} vertices and {} faces, more than the file's {} bytes can hold", nv, nf,
                            c.end - c.p));
  h.vertices = nv;
  h.faces = nf;
  if (!CreateArrays(mesh, h, found) || !mesh.ReserveCorners(std::min(nf * 3, in.Left() / 4)))
    return Fail(report, FileError::OutOfMemory, name, 0, "not enough memory for the mesh");
  for (int i = 0; i < int(nv); ++i) {
    MeshVertex& v = mesh.vertices[i];
    double x[12];
    const int n = int(perVertex / 4);
    for (int k = 0; k < n; ++k)
      if (!in.Float(&x[k])) return Fail(report, FileError::Truncated, name, 0, fmt::format("the file ends at vertex {} of {}", i + 1, nv));
    std::copy(x, x + 3, v.pos);
    if (!IsFinite3(v.pos))
      return Fail(report, FileError::BadValue, name, 0, fmt::format("vertex {} has a coordinate that is not a finite number", i + 1));
    int at = 3;
    if (kw.normals) std::copy(x + at, x + at + 3, v.normal), at += 3;
    if (kw.colors) std::copy(x + at, x + at + 3, mesh.VertexColorData(i)), at += 4;
    if (kw.texture) {
      mesh.wedges[i].uv[0] = x[at];
      mesh.wedges[i].uv[1] = x[at + 1];
      mesh.wedges[i].hasUV = 1;
    }
  }
  RunFindings& mine = found.runs.emplace_back(0, std::size_t(nf));
  for (int f = 0; f < int(nf); ++f) {
    long long n = 0, colors = 0;
    if (!in.Int(&n)) return Fail(report, FileError::Truncated, name, 0, fmt::format("the file ends at face {} of {}", f + 1, nf));
    if (n < 0 || n > kMaxFaceCorners || n * 4 > in.Left())
      return Fail(report, n < 0 ? FileError::BadValue : FileError::TooLarge, name, 0,
                  fmt::format("face {} has {} corners; a face has 0 to {}", f + 1, n, kMaxFaceCorners));
    if (!mesh.SetFaceSize(f, int(n))) return Fail(report, FileError::OutOfMemory, name, 0, "not enough memory for the faces");
    for (int k = 0; k < int(n); ++k) {
      long long v = 0;
      in.Int(&v);
      if (v < 0 || v >= nv)
        return Fail(report, FileError::IndexOutOfRange, name, 0,
                    fmt::format("face {} names vertex {}, but the vertices are numbered 0 to {}", f + 1, v, nv - 1));
      mesh.FaceCorners(f)[k] = int(v);
    }
    if (!in.Int(&colors)) return Fail(report, FileError::Truncated, name, 0, fmt::format("the file ends at face {} of {}", f + 1, nf));
    if (colors < 0 || colors > 4)
      return Fail(report, FileError::BadValue, name, 0, fmt::format("face {} has a colour of {} values", f + 1, colors));
    double rgb[4];
    for (int k = 0; k < int(colors); ++k)
      if (!in.Float(&rgb[k])) return Fail(report, FileError::Truncated, name, 0, fmt::format("the file ends at face {} of {}", f + 1, nf));
    found.faceColors.Put(mine.colors, f, rgb, int(colors));
  }
  return 1;
}

}  // namespace

int ReadOff(Mesh& mesh, FileBuffer& data, const char* name, FileReport* report) {
  TextCursor c(data.data(), data.end());
  OffHeader h;
  if (!ReadHeader(c, h, data.size(), name, report)) return 0;
  OffFindings found;
  if (h.keyword.binary) {
    if (!ReadBinaryOff(c, h, mesh, found, name, report)) return Abandon(mesh);
  } else {
    // The pieces start after the line of the counts, when nothing else stands on it.
    TextCursor after = c;
    bool inPieces = false;
    if (after.RestOfLineEmpty('#')) {
      after.SkipToLineEnd();
      const std::size_t begin = std::min(data.size(), std::size_t(after.p - data.data()) + 1);
      inPieces = ReadOffInPieces(mesh, data.data() + begin, data.size() - begin, h, found);
      if (!inPieces) {
        mesh.Clear();
        found = OffFindings();
      }
    }
    if (inPieces) {
      if (report) report->readInPieces = true;
    } else if (!ReadFromStart(c, h, mesh, found, name, report)) {
      return Abandon(mesh);
    }
  }
  data.Free();
  if (!Finish(mesh, h, found)) return FailClear(mesh, report, FileError::OutOfMemory, name, 0, "not enough memory for the mesh");
  return FinishMesh(mesh, name, report);
}

int WriteOff(Mesh& mesh, const char* path, FileReport* report) {
  const WrittenVertices written(mesh);
  const bool normals = mesh.normalsGiven != 0, colors = mesh.colorsGiven != 0, faceColors = mesh.faceColors.exists();
  AtomicFile out(path);
  if (!out.ok()) return out.Commit(report);
  TextOut text;
  // The keyword names what each vertex line holds after its position: a colour (C) and a
  // normal (N), written normal first. Numbers in the shortest text that reads back the same.
  text.Print("{}{}OFF\n{} {} 0\n", colors ? "C" : "", normals ? "N" : "", written.Count(), mesh.faceCount);
  for (int i = 0; i < written.Count(); ++i) {
    const MeshVertex& v = mesh.vertices[written.Source(i)];
    text.Print("{} {} {} ", v.pos[0], v.pos[1], v.pos[2]);
    if (normals) text.Print("{} {} {} ", v.normal[0], v.normal[1], v.normal[2]);
    if (colors) {
      const double* color = mesh.VertexColor(written.Source(i));
      text.Print("{} {} {} 1 ", color[0], color[1], color[2]);
    }
    text.Put("\n");
    text.Flush(out);
  }
  std::vector<int> corners;
  for (int f = 0; f < mesh.faceCount; ++f) {
    const FaceView face = mesh.Face(f);
    corners.resize(std::size_t(face.count));
    for (int l = 0; l < face.count; ++l) corners[std::size_t(l)] = written.Of(face.verts[l]);
    if (faceColors) {
      text.Print("{} ", face.count);
      for (int c : corners) text.Print("{} ", c);
      const float* rgb = mesh.faceColors.data() + 3 * std::size_t(f);
      text.Print("{} {} {}\n", rgb[0], rgb[1], rgb[2]);
    } else {
      text.PutCountedList(face.count, corners.data());
    }
    text.Flush(out);
  }
  text.Flush(out, true);
  if (!out.Commit(report)) return 0;
  if (report)
    report->warning = LossWarning(mesh, path, "OFF",
                                  kKeepsNormals | kKeepsVertexColors | kKeepsFaceColors | kKeepsLoneVertices);
  return 1;
}
