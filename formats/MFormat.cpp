#include "MFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <unordered_map>

#include "FileIo.h"
#include "IdIndex.h"
#include "Mesh.h"
#include "Progress.h"
#include "Numbers.h"

// ---------------------------------------------------------------------------------------
// Tokenizer

bool NextToken(const char** cursor, Token* token) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
  while (*p >= 1 && *p <= 32) ++p;
  if (*p == 0) {
    token->kind = TK_END;
    *cursor = reinterpret_cast<const char*>(p);
    return false;
  }
  token->text.clear();
  const unsigned char* start = p;
  if (IsAsciiLetter(*p)) {
    while (IsAsciiLetter(*p) || IsAsciiDigit(*p)) ++p;
    token->kind = TK_IDENT;
    token->text.assign(reinterpret_cast<const char*>(start), std::size_t(p - start));
  } else if (!IsAsciiDigit(*p) && *p != '+' && *p != '-' && *p != '.') {
    token->kind = *p;
    ++p;
  } else {
    bool integer = true;
    bool digit = false;
    while (IsAsciiDigit(*p) || *p == '+' || *p == '-' || *p == '.' || *p == 'e' || *p == 'E') {
      if (IsAsciiDigit(*p)) {
        digit = true;
      } else if (!(p == start && (*p == '+' || *p == '-'))) {
        integer = false;
      }
      ++p;
    }
    const char* s = reinterpret_cast<const char*>(start);
    const char* e = reinterpret_cast<const char*>(p);
    long long value = 0;
    if (integer && digit && ParseInteger(s, e, &value) == e && value >= INT32_MIN && value <= INT32_MAX) {
      token->kind = TK_INT;
      token->intValue = int(value);
    } else {
      // A run that is not an int (or does not fit one) reads as a real, as far as it can.
      double real = 0;
      if (ParseReal(s, e, &real) == s) real = 0;
      token->kind = TK_REAL;
      token->realValue = real;
    }
  }
  *cursor = reinterpret_cast<const char*>(p);
  return true;
}

static bool IsNumber(const Token& t) { return t.kind == TK_INT || t.kind == TK_REAL; }
static double NumberOf(const Token& t) { return t.kind == TK_INT ? double(t.intValue) : t.realValue; }

int ReadIntValue(const char** cursor, int* out) {
  Token t;
  if (!NextToken(cursor, &t)) return 1;
  if (t.kind != TK_INT) return 2;
  *out = t.intValue;
  return 0;
}

int ReadNumberTuple(const char** cursor, double* values, int* count) {
  const int max = *count;
  *count = 0;
  Token t;
  if (!NextToken(cursor, &t)) return 1;
  if (t.kind != '(') return 2;
  while (true) {
    if (!NextToken(cursor, &t)) return 1;
    if (t.kind == ')') return 0;
    if (!IsNumber(t)) return 2;
    if (*count >= max) return 3;
    values[(*count)++] = NumberOf(t);
  }
}

int ReadIntList(const char** cursor, std::vector<int>& list) {
  list.clear();
  Token t;
  if (!NextToken(cursor, &t)) return 1;
  if (t.kind != '(') return 2;
  while (true) {
    if (!NextToken(cursor, &t)) return 1;
    if (t.kind == ')') return 0;
    if (t.kind != TK_INT) return 2;
    list.push_back(t.intValue);
  }
}

void SkipValue(const char** cursor) {
  Token t;
  if (NextToken(cursor, &t) && t.kind == '(') NextToken(cursor, &t);
}

// ---------------------------------------------------------------------------------------
// Line parsers

static bool IsKeyword(const Token& t, const char* word) { return t.kind == TK_IDENT && t.text == word; }

// The value of a vertex attribute this format does not keep: a number, a punctuation
// character other than "(" and ")", or a balanced parenthesised group.
static bool SkipVertexValue(const char** cursor) {
  Token t;
  if (!NextToken(cursor, &t)) return false;
  if (IsNumber(t)) return true;
  if (t.kind == TK_IDENT || t.kind == ')') return false;
  if (t.kind != '(') return true;
  int depth = 1;
  while (depth > 0) {
    if (!NextToken(cursor, &t)) return false;
    if (t.kind == '(') ++depth;
    if (t.kind == ')') --depth;
  }
  return true;
}

// "nan", "inf" and "infinity" in any case: what other programs write for values that
// are not finite.
static bool IsNonFiniteWord(const std::string& w) {
  std::string l;
  for (char ch : w) l.push_back(ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch);
  return l == "nan" || l == "inf" || l == "infinity";
}

bool ParseVertexLine(const char* line, MFileVertex& r) {
  r.nonFinite = 0;
  r.id = -1;
  r.pos[0] = r.pos[1] = r.pos[2] = 0;
  r.hasWid = r.hasNormal = r.hasUV = 0;
  r.father.clear();
  r.neighbor.clear();
  const char* c = line;
  Token t;
  if (!NextToken(&c, &t) || !IsKeyword(t, "Vertex")) return false;
  if (!NextToken(&c, &t) || t.kind != TK_INT) return false;
  r.id = t.intValue;
  for (double& x : r.pos) {
    if (!NextToken(&c, &t) || !IsNumber(t)) {
      r.nonFinite = t.kind == TK_IDENT && IsNonFiniteWord(t.text);
      return false;
    }
    x = NumberOf(t);
  }
  if (!NextToken(&c, &t)) return true;
  if (t.kind != '{') return false;
  while (true) {
    if (!NextToken(&c, &t)) return false;
    if (t.kind == '}') return true;
    if (t.kind != TK_IDENT) return false;
    const std::string name = t.text;
    if (!NextToken(&c, &t) || t.kind != '=') return false;
    if (name == "wid") {
      int w;
      if (ReadIntValue(&c, &w) != 0) return false;
      r.wid = w;
      r.hasWid = 1;
    } else if (name == "normal" || name == "uv") {
      const int want = name == "normal" ? 3 : 2;
      double v[3];
      int n = want;
      if (ReadNumberTuple(&c, v, &n) != 0 || n != want) return false;
      if (want == 3) {
        std::copy(v, v + 3, r.normal);
        r.hasNormal = 1;
      } else {
        std::copy(v, v + 2, r.uv);
        r.hasUV = 1;
      }
    } else if (name == "father" || name == "neighbor") {
      if (ReadIntList(&c, name == "father" ? r.father : r.neighbor) != 0) return false;
    } else if (!SkipVertexValue(&c)) {
      return false;
    }
  }
}

bool ParseFaceLine(const char* line, MFileFace& r) {
  r.id = -1;
  r.vertexIds.clear();
  r.rgb[0] = r.rgb[1] = r.rgb[2] = 0;
  r.tag = -1;
  const char* c = line;
  Token t;
  if (!NextToken(&c, &t) || !IsKeyword(t, "Face")) return false;
  if (!NextToken(&c, &t) || t.kind != TK_INT) return false;
  r.id = t.intValue;
  r.badVertexId = false;
  while (true) {
    if (!NextToken(&c, &t)) return true;
    if (t.kind != TK_INT) break;
    r.vertexIds.push_back(t.intValue);
  }
  if (t.kind == TK_REAL) {
    r.badVertexId = true;
    r.badValue = t.realValue;
  }
  if (t.kind != '{') return false;
  if (!NextToken(&c, &t)) return false;
  while (true) {
    if (t.kind == '}') return true;
    if (t.kind != TK_IDENT) return false;
    const std::string name = t.text;
    if (!NextToken(&c, &t) || t.kind != '=') return false;
    if (name == "rgb") {
      int n = 3;
      if (ReadNumberTuple(&c, r.rgb, &n) != 0 || n != 3) return false;
    } else if (name == "tag") {
      int v;
      if (ReadIntValue(&c, &v) != 0) return false;
      r.tag = v;
    } else {
      SkipValue(&c);
    }
    if (!NextToken(&c, &t)) return false;
  }
}

bool ParseCornerLine(const char* line, MFileCorner& r) {
  const char* c = line;
  Token t;
  if (!NextToken(&c, &t) || !IsKeyword(t, "Corner")) return false;
  if (!NextToken(&c, &t) || t.kind != TK_INT) return false;
  r.vertexId = t.intValue;
  if (!NextToken(&c, &t) || t.kind != TK_INT) return false;
  r.faceId = t.intValue;
  if (!NextToken(&c, &t) || t.kind != '{') return false;
  if (!NextToken(&c, &t) || !IsKeyword(t, "uv")) return false;
  if (!NextToken(&c, &t) || t.kind != '=') return false;
  double uv[2];
  int n = 2;
  if (ReadNumberTuple(&c, uv, &n) != 0 || n != 2) return false;
  if (!NextToken(&c, &t) || t.kind != '}') return false;
  r.uv[0] = uv[0];
  r.uv[1] = uv[1];
  return !NextToken(&c, &t);
}

// ---------------------------------------------------------------------------------------
// Reading

void MFile::Clear() {
  vertices.clear();
  faces.clear();
  corners.clear();
}

namespace {

enum class LineKind { Vertex, Face, Corner, Comment, Other };

bool LineHasToken(const char* line) {
  Token t;
  const char* c = line;
  return NextToken(&c, &t);
}

LineKind KindOf(const char* line) {
  Token t;
  const char* c = line;
  if (!NextToken(&c, &t)) return LineKind::Other;
  if (t.kind == '#') return LineKind::Comment;
  if (t.kind != TK_IDENT) return LineKind::Other;
  if (t.text == "Vertex") return LineKind::Vertex;
  if (t.text == "Face") return LineKind::Face;
  if (t.text == "Corner") return LineKind::Corner;
  return LineKind::Other;
}

// Calls fn(line, lineNumber) for every line of the buffer, with its line end replaced by
// a terminating zero. A last piece after the final line end counts only when it is not empty.
template <class Fn>
void ForEachLine(std::string& data, Fn fn) {
  char* p = data.data();
  char* end = p + data.size();
  long number = 0;
  while (p < end) {
    char* nl = static_cast<char*>(std::memchr(p, '\n', std::size_t(end - p)));
    char* lineEnd = nl ? nl : end;
    *lineEnd = '\0';  // the string keeps a terminating zero after its last byte
    fn(static_cast<const char*>(p), ++number);
    p = lineEnd + 1;
  }
}

int ValidateMFile(const MFile& file, const char* path, FileReport* report) {
  std::vector<int> vertexIds;
  vertexIds.reserve(file.vertices.size());
  for (const MFileVertex& v : file.vertices) {
    if (v.id < 0)
      return Fail(report, FileError::BadValue, path, v.line, "vertex line without a valid id (ids are whole numbers from 0)");
    bool finite = !v.nonFinite;
    for (double x : v.pos) finite = finite && std::isfinite(x);
    if (!finite)
      return Fail(report, FileError::BadValue, path, v.line,
                  fmt::format("vertex {} has a coordinate that is not a finite number", v.id));
    vertexIds.push_back(v.id);
  }
  const IdIndex vertexIndex(vertexIds);
  std::vector<int> faceIds;
  faceIds.reserve(file.faces.size());
  for (const MFileFace& f : file.faces) {
    if (f.vertexIds.size() > std::size_t(kMaxFaceCorners))
      return Fail(report, FileError::TooLarge, path, f.line,
                  fmt::format("face {} has {} corners; a face can have at most {}", f.id, f.vertexIds.size(), kMaxFaceCorners));
    if (f.badVertexId)
      return Fail(report, FileError::BadNumber, path, f.line,
                  fmt::format("face {} names vertex id {}, which is not a valid id (ids are whole numbers from 0 "
                              "to 2147483647)",
                              f.id, f.badValue));
    for (int id : f.vertexIds)
      if (vertexIndex.Find(id) < 0)
        return Fail(report, FileError::IndexOutOfRange, path, f.line,
                    fmt::format("face {} names vertex id {}, which no vertex line has", f.id, id));
    if (f.id >= 0) faceIds.push_back(f.id);
  }
  const IdIndex faceIndex(faceIds);
  for (const MFileCorner& c : file.corners) {
    if (vertexIndex.Find(c.vertexId) < 0)
      return Fail(report, FileError::IndexOutOfRange, path, c.line,
                  fmt::format("corner names vertex id {}, which no vertex line has", c.vertexId));
    if (faceIndex.Find(c.faceId) < 0)
      return Fail(report, FileError::IndexOutOfRange, path, c.line,
                  fmt::format("corner names face id {}, which no face line has", c.faceId));
  }
  return 1;
}

}  // namespace

int ReadMFile(const char* path, MFile& file, FileReport* report) {
  file.Clear();
  std::string data;
  if (!ReadWholeFile(path, data, report)) return 0;

  const long lineReads = long(std::count(data.begin(), data.end(), '\n')) + 1;
  ProgressBar progress("Loading...", 40, lineReads, false, 0);

  std::size_t counts[3] = {0, 0, 0};
  {
    std::string copy;  // the first pass must not cut the buffer's lines yet
    const char* p = data.c_str();
    const char* end = p + data.size();
    while (p < end) {
      const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
      const char* lineEnd = nl ? nl : end;
      // Only the first word matters here; copy at most enough of it.
      const std::size_t n = std::min<std::size_t>(std::size_t(lineEnd - p), 64);
      copy.assign(p, n);
      switch (KindOf(copy.c_str())) {
        case LineKind::Vertex: ++counts[0]; break;
        case LineKind::Face: ++counts[1]; break;
        case LineKind::Corner: ++counts[2]; break;
        default: break;
      }
      p = lineEnd + 1;
    }
  }
  long otherLines = 0;  // lines with something on them that is not a record or a comment
  try {
    file.vertices.reserve(counts[0]);
    file.faces.reserve(counts[1]);
    file.corners.reserve(counts[2]);
    ForEachLine(data, [&](const char* line, long number) {
      switch (KindOf(line)) {
        case LineKind::Vertex:
          file.vertices.emplace_back();
          file.vertices.back().line = number;
          ParseVertexLine(line, file.vertices.back());
          break;
        case LineKind::Face:
          file.faces.emplace_back();
          file.faces.back().line = number;
          ParseFaceLine(line, file.faces.back());
          break;
        case LineKind::Corner:
          file.corners.emplace_back();
          file.corners.back().line = number;
          ParseCornerLine(line, file.corners.back());
          break;
        case LineKind::Comment:
          return;
        case LineKind::Other:
          if (*line) otherLines += LineHasToken(line);
          break;
      }
      progress.Step();
    });
  } catch (const std::bad_alloc&) {
    file.Clear();
    return Fail(report, FileError::OutOfMemory, path, 0, "not enough memory for the file's records");
  }
  if (file.vertices.empty() && file.faces.empty() && file.corners.empty() && otherLines > 0) {
    file.Clear();
    return Fail(report, FileError::BadHeader, path, 0,
                "no Vertex, Face or Corner lines: this does not look like an M file");
  }
  if (!ValidateMFile(file, path, report)) {
    file.Clear();
    return 0;
  }
  if (!file.corners.empty()) SplitByCorners(file);
  return 1;
}

// ---------------------------------------------------------------------------------------
// Corners

namespace {

constexpr double kUvTolerance = 0.00001;

bool SameUv(const double* a, const double* b) {
  return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) < kUvTolerance;
}

// Groups the corners of one vertex: group[k] is the group of corner k, the group of the
// first earlier corner whose uv lies within the tolerance, or a new group.
void GroupCorners(const std::vector<const MFileCorner*>& corners, std::vector<int>& group,
                  int& groupCount) {
  const std::size_t n = corners.size();
  group.assign(n, -1);
  if (n <= 64) {
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t e = 0; e < k; ++e)
        if (SameUv(corners[e]->uv, corners[k]->uv)) {
          group[k] = group[e];
          break;
        }
      if (group[k] < 0) group[k] = groupCount++;
    }
    return;
  }
  // Many corners at one vertex: look only at the neighbouring cells of a uv grid whose cell
  // is the tolerance, so that the search stays linear.
  auto cellOf = [](double x) { return (long long)std::floor(x / kUvTolerance); };
  auto keyOf = [](long long a, long long b) { return (std::uint64_t(a) * 0x9E3779B97F4A7C15ull) ^ std::uint64_t(b); };
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells;
  for (std::size_t k = 0; k < n; ++k) {
    const double* uv = corners[k]->uv;
    const bool finite = std::isfinite(uv[0]) && std::isfinite(uv[1]);
    std::size_t best = k;
    if (finite) {
      const long long cu = cellOf(uv[0]), cv = cellOf(uv[1]);
      for (long long du = -1; du <= 1; ++du)
        for (long long dv = -1; dv <= 1; ++dv) {
          auto it = cells.find(keyOf(cu + du, cv + dv));
          if (it == cells.end()) continue;
          for (std::size_t e : it->second)
            if (e < best && SameUv(corners[e]->uv, uv)) best = e;
        }
      cells[keyOf(cu, cv)].push_back(k);
    }
    group[k] = best < k ? group[best] : groupCount++;
  }
}

}  // namespace

void SplitByCorners(MFile& file) {
  std::vector<int> ids;
  ids.reserve(file.vertices.size());
  for (const MFileVertex& v : file.vertices) ids.push_back(v.id);
  const IdIndex vertexIndex(ids);

  // Corners of each vertex record in file order.
  std::vector<std::vector<const MFileCorner*>> cornersOf(file.vertices.size());
  for (const MFileCorner& c : file.corners) {
    const int vi = vertexIndex.Find(c.vertexId);
    if (vi >= 0) cornersOf[std::size_t(vi)].push_back(&c);
  }
  // The records that ids lead to, visited in increasing id order.
  std::vector<int> order;
  for (std::size_t i = 0; i < file.vertices.size(); ++i)
    if (vertexIndex.Find(file.vertices[i].id) == int(i)) order.push_back(int(i));
  std::sort(order.begin(), order.end(), [&](int a, int b) { return file.vertices[std::size_t(a)].id < file.vertices[std::size_t(b)].id; });

  std::vector<MFileVertex> split;
  std::unordered_map<const MFileCorner*, int> newIdOfCorner;
  std::vector<int> firstNewIdOf(file.vertices.size(), -1);
  std::vector<int> group;
  for (int vi : order) {
    const auto& corners = cornersOf[std::size_t(vi)];
    if (corners.empty()) continue;
    int groups = 0;
    GroupCorners(corners, group, groups);
    const int firstNew = int(split.size()) + 1;
    for (int g = 0; g < groups; ++g) {
      MFileVertex copy = file.vertices[std::size_t(vi)];
      copy.wid = 0;
      copy.id = firstNew + g;
      split.push_back(std::move(copy));
    }
    // Each group takes the uv of the corner that started it.
    int founded = 0;
    for (std::size_t k = 0; k < corners.size(); ++k) {
      if (group[k] == founded) {
        MFileVertex& rec = split[std::size_t(firstNew - 1 + founded)];
        rec.hasUV = 1;
        rec.uv[0] = corners[k]->uv[0];
        rec.uv[1] = corners[k]->uv[1];
        ++founded;
      }
      newIdOfCorner[corners[k]] = firstNew + group[k];
    }
    firstNewIdOf[std::size_t(vi)] = firstNew;
  }

  // First corner of each (vertex, face) pair, in file order.
  std::unordered_map<std::uint64_t, int> cornerFor;
  for (const MFileCorner& c : file.corners) {
    const int vi = vertexIndex.Find(c.vertexId);
    const std::uint64_t key = (std::uint64_t(std::uint32_t(vi)) << 32) | std::uint32_t(c.faceId);
    cornerFor.emplace(key, newIdOfCorner[&c]);
  }
  // A face corner without a corner record for its face takes the vertex's first group; a
  // vertex without any corner keeps a record of its own, so that no face loses a corner.
  std::vector<int> ownCopy(file.vertices.size(), -1);
  for (MFileFace& f : file.faces)
    for (int& id : f.vertexIds) {
      const int vi = vertexIndex.Find(id);
      if (vi < 0) continue;
      const std::uint64_t key = (std::uint64_t(std::uint32_t(vi)) << 32) | std::uint32_t(f.id);
      auto it = cornerFor.find(key);
      if (it != cornerFor.end()) {
        id = it->second;
      } else if (firstNewIdOf[std::size_t(vi)] > 0) {
        id = firstNewIdOf[std::size_t(vi)];
      } else {
        if (ownCopy[std::size_t(vi)] < 0) {
          MFileVertex copy = file.vertices[std::size_t(vi)];
          copy.wid = 0;
          copy.id = int(split.size()) + 1;
          split.push_back(std::move(copy));
          ownCopy[std::size_t(vi)] = split.back().id;
        }
        id = ownCopy[std::size_t(vi)];
      }
    }
  file.vertices = std::move(split);
}

// ---------------------------------------------------------------------------------------
// Conversion

int ConvertMFile(const MFile& file, Mesh& mesh, bool normalize) {
  ProgressBar progress("Converting...", 0, 0, false, 0);
  std::vector<int> ids;
  ids.reserve(file.vertices.size());
  for (const MFileVertex& v : file.vertices) ids.push_back(v.id);
  const IdIndex table(ids);

  mesh.Clear();
  const int nv = int(file.vertices.size());
  const int nf = int(file.faces.size());
  if (!mesh.CreateVertices(nv) || !mesh.CreateFaces(nf) || !mesh.CreateWedges(nv)) {
    mesh.Clear();
    return 0;
  }
  mesh.normalsGiven = 1;
  for (int i = 0; i < nv; ++i) {
    const MFileVertex& r = file.vertices[std::size_t(i)];
    MeshVertex& v = mesh.vertices[i];
    std::copy(r.pos, r.pos + 3, v.pos);
    if (r.hasNormal)
      std::copy(r.normal, r.normal + 3, v.normal);
    else
      mesh.normalsGiven = 0;
    Wedge& w = mesh.wedges[i];
    w.vertex = i;
    if (r.hasUV) {
      w.uv[0] = r.uv[0];
      w.uv[1] = r.uv[1];
      w.hasUV = 1;
    }
  }
  if (normalize) mesh.Normalize();

  long long corners = 0;
  bool tagged = false;
  for (const MFileFace& f : file.faces) {
    corners += (long long)f.vertexIds.size();
    tagged = tagged || f.tag >= 0;
  }
  if ((tagged && !mesh.CreateFaceTypes()) || !mesh.ReserveCorners(corners)) {
    mesh.Clear();
    return 0;
  }
  for (int i = 0; i < nf; ++i) {
    const MFileFace& r = file.faces[std::size_t(i)];
    if (!mesh.SetFaceSize(i, int(r.vertexIds.size()))) {
      mesh.Clear();
      return 0;
    }
    MeshFace& f = mesh.faces[i];
    for (int j = 0; j < f.count; ++j) {
      const int index = table.Find(r.vertexIds[std::size_t(j)]);
      if (index < 0) {
        mesh.Clear();
        return 0;
      }
      f.verts[j] = index;
    }
    if (tagged) mesh.faceTypes[i] = r.tag < 0 ? 6 : (unsigned char)(r.tag & 0xff);
  }
  return mesh.BuildConnectivity();
}

// ---------------------------------------------------------------------------------------
// Writing

int WriteMFile(Mesh& mesh, const char* path, FileReport* report) {
  WaitCursor wait;
  AtomicFile out(path);
  if (!out.ok()) return out.Commit(report);
  for (int i = 0; i < mesh.wedgeCount; ++i) {
    const Wedge& w = mesh.wedges[i];
    const int vi = w.vertex >= 0 && w.vertex < mesh.vertexCount ? w.vertex : i;
    if (vi >= mesh.vertexCount) break;
    MeshVertex& v = mesh.vertices[vi];
    const double len = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
    if (len >= 1e-20)
      for (double& c : v.normal) c /= len;
    out.Print("Vertex {}  {:.6f} {:.6f} {:.6f} {{normal=({:.6f} {:.6f} {:.6f})", i + 1, v.pos[0], v.pos[1],
              v.pos[2], v.normal[0], v.normal[1], v.normal[2]);
    if (w.hasUV) out.Print(" uv=({:.6f} {:.6f})", w.uv[0], w.uv[1]);
    out.Write("}\n", 2);
  }
  const bool connected = mesh.halfEdges.exists() && mesh.halfEdgeCount > 0;
  for (int j = 0; j < mesh.faceCount; ++j) {
    const MeshFace& f = mesh.faces[j];
    out.Print("Face {}", j + 1);
    for (int l = 0; l < f.count; ++l)
      out.Print(" {}", (connected ? mesh.halfEdges[f.halfEdges[l]].fromWedge : f.verts[l]) + 1);
    if (mesh.faceTypes.exists()) out.Print(" {{ tag = {} }} ", int(mesh.faceTypes[j]));
    out.Write("\n", 1);
  }
  return out.Commit(report);
}
