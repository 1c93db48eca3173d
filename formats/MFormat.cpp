/*
 * Reads and writes a text mesh format made of Vertex, Face and Corner lines. ReadM first tries
 * ReadMInPieces, which parses the text on several threads straight into the mesh. When that
 * declines the file or finds it faulty, ReadMFile collects records, ValidateMFile checks them and
 * reports the first failure, SplitByCorners turns corner uvs into extra vertex records, and
 * ConvertMFile builds the mesh. The Quick readers handle the common line form in place and leave
 * other lines to the general parsers, which get a line cut with a zero. WriteMFile numbers its
 * vertex lines by wedge, not by vertex.
 */
#include "MFormat.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "FileIo.h"
#include "IdIndex.h"
#include "Formats.h"
#include "Mesh.h"
#include "Numbers.h"
#include "Parallel.h"
#include "Progress.h"
#include "TextPieces.h"
#include "TextScan.h"

// ---------------------------------------------------------------------------------------
// Tokenizer

bool NextToken(const char** cursor, Token* token) {
  // Wraps the TokenView overload for callers that need an owned copy of the text. At the end of
  // the text only kind is updated, and intValue and realValue change only for a token of their own
  // kind, so check kind before using them.
  TokenView view;
  const bool more = NextToken(cursor, &view);
  token->kind = view.kind;
  if (!more) return false;
  token->text.clear();
  if (view.kind == TK_IDENT) token->text.assign(view.text, std::size_t(view.length));
  if (view.kind == TK_INT) token->intValue = view.intValue;
  if (view.kind == TK_REAL) token->realValue = view.realValue;
  return true;
}

static bool IsNumber(const TokenView& t) { return t.kind == TK_INT || t.kind == TK_REAL; }
// Integers count as numbers wherever a real is allowed, so "1" and "1.0" give the same coordinate.
static double NumberOf(const TokenView& t) { return t.kind == TK_INT ? double(t.intValue) : t.realValue; }

// Returns 0 on success, 1 when the text ends and 2 for a token of another kind. The two list
// readers below use the same codes. *out is written only on success.
int ReadIntValue(const char** cursor, int* out) {
  TokenView t;
  if (!NextToken(cursor, &t)) return 1;
  if (t.kind != TK_INT) return 2;
  *out = t.intValue;
  return 0;
}

// On entry *count is the room in values, on return the number of values stored. "(1 2 3)" with
// *count 2 stores 1 and 2 and returns 3, while "(1)" returns 0 with *count 1, so callers that need
// an exact size must compare the count themselves.
int ReadNumberTuple(const char** cursor, double* values, int* count) {
  const int max = *count;
  *count = 0;
  TokenView t;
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

// The list is emptied first, and on a failure it keeps the integers read up to that point. "()" is
// a valid empty list.
int ReadIntList(const char** cursor, std::vector<int>& list) {
  list.clear();
  TokenView t;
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
  TokenView t;
  if (NextToken(cursor, &t) && t.kind == '(') NextToken(cursor, &t);
}

// ---------------------------------------------------------------------------------------
// Line parsers

template <std::size_t N>
static bool IsKeyword(const TokenView& t, const char (&word)[N]) { return t.Is(word); }

// The value of a vertex attribute this format does not keep: a number, a punctuation
// character other than "(" and ")", or a balanced parenthesised group.
static bool SkipVertexValue(const char** cursor) {
  TokenView t;
  if (!NextToken(cursor, &t)) return false;
  if (IsNumber(t)) return true;
  if (t.kind == TK_IDENT || t.kind == ')') return false;
  if (t.kind != '(') return true;
  // Counting the depth lets groups nest: for "(1 (2 3) 4)" it goes 1, 2, 1, 0 and the cursor ends
  // after the last parenthesis. Running out of text before depth 0 is a failure.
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
static bool IsNonFiniteWord(const TokenView& t) {
  // Letters are lowered by hand for ASCII only, so the result does not depend on the locale.
  std::string l;
  for (int i = 0; i < t.length; ++i) {
    const char ch = t.text[i];
    l.push_back(ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch);
  }
  return l == "nan" || l == "inf" || l == "infinity";
}

bool ParseVertexLine(const char* line, MFileVertex& r) {
  // Everything that tells whether a field is present is reset before parsing, because the same
  // record can be reused for line after line. On a false return the fields read so far stay:
  // "Vertex 7 1 2" leaves id 7 and position (1, 2, 0). ReadMFile ignores the result and relies on
  // id and nonFinite to tell whether the record is usable.
  r.nonFinite = 0;
  r.id = -1;
  r.pos[0] = r.pos[1] = r.pos[2] = 0;
  r.hasWid = r.hasNormal = r.hasUV = 0;
  r.father.clear();
  r.neighbor.clear();
  const char* c = line;
  TokenView t;
  if (!NextToken(&c, &t) || !IsKeyword(t, "Vertex")) return false;
  if (!NextToken(&c, &t) || t.kind != TK_INT) return false;
  r.id = t.intValue;
  for (double& x : r.pos) {
    if (!NextToken(&c, &t) || !IsNumber(t)) {
      // Marks "Vertex 3 nan 0 0" so that ValidateMFile can refuse it by id. Without the mark the
      // coordinate would look like an ordinary 0, since pos was preset to zero.
      r.nonFinite = t.kind == TK_IDENT && IsNonFiniteWord(t);
      return false;
    }
    x = NumberOf(t);
  }
  // The attribute block is optional; a line that ends after its coordinates is complete.
  if (!NextToken(&c, &t)) return true;
  if (t.kind != '{') return false;
  while (true) {
    if (!NextToken(&c, &t)) return false;
    if (t.kind == '}') return true;
    if (t.kind != TK_IDENT) return false;
    const TokenView name = t;
    if (!NextToken(&c, &t) || t.kind != '=') return false;
    if (name.Is("wid")) {
      int w;
      if (ReadIntValue(&c, &w) != 0) return false;
      r.wid = w;
      r.hasWid = 1;
    } else if (name.Is("normal") || name.Is("uv")) {
      const int want = name.Is("normal") ? 3 : 2;
      // The numbers go through a local array, so a broken tuple leaves the record's normal or uv
      // and its flag untouched. A tuple that is too long fails in ReadNumberTuple, one that is too
      // short fails the comparison of n with want.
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
    } else if (name.Is("father") || name.Is("neighbor")) {
      if (ReadIntList(&c, name.Is("father") ? r.father : r.neighbor) != 0) return false;
    } else if (!SkipVertexValue(&c)) {
      return false;
    }
  }
}

bool ParseFaceLine(const char* line, MFileFace& r) {
  // An id of -1 stands for a face line without a readable id and a tag of -1 for a face without a
  // tag. ValidateMFile and ConvertMFile both test for these negative values.
  r.id = -1;
  r.vertexIds.clear();
  r.rgb[0] = r.rgb[1] = r.rgb[2] = 0;
  r.tag = -1;
  const char* c = line;
  TokenView t;
  if (!NextToken(&c, &t) || !IsKeyword(t, "Face")) return false;
  if (!NextToken(&c, &t) || t.kind != TK_INT) return false;
  r.id = t.intValue;
  r.badVertexId = false;
  while (true) {
    if (!NextToken(&c, &t)) return true;
    // The ids have no count in front of them; the first token that is not an integer ends the
    // list.
    if (t.kind != TK_INT) break;
    r.vertexIds.push_back(t.intValue);
  }
  // A real number among the ids is kept so that the error message can show it: "Face 1 2 3.5"
  // stores id 2 in the list and badValue 3.5. The parse still fails on the next test, so only the
  // flag tells ValidateMFile what happened.
  if (t.kind == TK_REAL) {
    r.badVertexId = true;
    r.badValue = t.realValue;
  }
  if (t.kind != '{') return false;
  // From here on the loop expects its next token to be read already: one is fetched here and
  // another at the end of each round.
  if (!NextToken(&c, &t)) return false;
  while (true) {
    if (t.kind == '}') return true;
    if (t.kind != TK_IDENT) return false;
    const TokenView name = t;
    if (!NextToken(&c, &t) || t.kind != '=') return false;
    if (name.Is("rgb")) {
      int n = 3;
      if (ReadNumberTuple(&c, r.rgb, &n) != 0 || n != 3) return false;
    } else if (name.Is("tag")) {
      int v;
      if (ReadIntValue(&c, &v) != 0) return false;
      r.tag = v;
    } else {
      SkipValue(&c);
    }
    if (!NextToken(&c, &t)) return false;
  }
}

namespace {

// Within a line: a line feed ends it like the terminating zero.
inline bool IsBlank(unsigned char c) { return c >= 1 && c <= 32 && c != '\n'; }
inline bool IsLineEnd(unsigned char c) { return c == 0 || c == '\n'; }
// There is no length limit here or in the helpers below. They stop at a line feed or a zero byte,
// so the buffer must have one of these after the last character.
inline const unsigned char* SkipBlanks(const unsigned char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}
// A word at p that ends there (the next character is no letter or digit).
template <std::size_t N>
inline bool WordAt(const unsigned char* p, const char (&word)[N]) {
  // N counts the literal's terminating zero, so the word has N - 1 characters and p[N - 1] is the
  // one after it. For "Face" that is p[4], which makes "Faces" and "Face1" fail.
  for (std::size_t i = 0; i + 1 < N; ++i)
    if (p[i] != (unsigned char)word[i]) return false;  // stops at the line's end
  return !IsAsciiLetter(p[N - 1]) && !IsAsciiDigit(p[N - 1]);
}
// A number token at p; false when there is none.
inline bool NumberAt(const unsigned char*& p, TokenView* t) {
  // The class table decides from the first character alone whether a number can start here. p is
  // left where it was when none does.
  if (!(tokenizer::kClasses.of[*p] & tokenizer::kNumberStart)) return false;
  p = ScanNumber(p, t);
  return true;
}
inline double ValueOf(const TokenView& t) { return t.kind == TK_INT ? double(t.intValue) : t.realValue; }
// Always returns true, so that a reader can store its stopping place and report success in one
// expression. A null stop means the caller does not want the place.
inline bool Stop(const unsigned char* p, const char** stop) {
  if (stop) *stop = reinterpret_cast<const char*>(p);
  return true;
}

// "(" then exactly `count` numbers, then ")", blanks allowed between.
bool QuickTuple(const unsigned char*& p, double* out, int count) {
  // Values are written to out as they are read, and p moves even on failure. A caller that gets
  // false must therefore give up the whole quick reading and have the line parsed again from its
  // start.
  p = SkipBlanks(p);
  if (*p != '(') return false;
  ++p;
  TokenView t;
  for (int i = 0; i < count; ++i) {
    p = SkipBlanks(p);
    if (!NumberAt(p, &t)) return false;
    out[i] = ValueOf(t);
  }
  p = SkipBlanks(p);
  if (*p != ')') return false;
  ++p;
  return true;
}

}  // namespace

// False means only that the line is not in the common form, not that it is wrong; r may then be
// half filled and ParseVertexLine has to read the line again. On success *stop lies within the
// line, at its end or just after the closing brace, so the search for the line feed can go on from
// there. The text is not modified.
bool QuickVertexLine(const char* line, MFileVertex& r, const char** stop) {
  const unsigned char* p = SkipBlanks(reinterpret_cast<const unsigned char*>(line));
  if (!WordAt(p, "Vertex") || !IsBlank(p[6])) return false;
  p = SkipBlanks(p + 6);
  TokenView t;
  if (!NumberAt(p, &t) || t.kind != TK_INT) return false;
  r.id = t.intValue;
  for (double& x : r.pos) {
    // Demands a blank before each coordinate, so numbers that run into each other are left to the
    // general parser.
    if (!IsBlank(*p)) return false;
    p = SkipBlanks(p);
    if (!NumberAt(p, &t)) return false;
    x = ValueOf(t);
  }
  // These resets can wait until the coordinates are read, because every false return above leads
  // to a fresh parse by ParseVertexLine, which resets them itself.
  r.nonFinite = 0;
  r.hasWid = r.hasNormal = r.hasUV = 0;
  r.father.clear();
  r.neighbor.clear();
  p = SkipBlanks(p);
  if (IsLineEnd(*p)) return Stop(p, stop);
  if (*p != '{') return false;
  ++p;
  while (true) {
    p = SkipBlanks(p);
    // Text after the brace is ignored, as in ParseVertexLine, which also returns at the closing
    // brace.
    if (*p == '}') return Stop(p + 1, stop);
    const bool normal = WordAt(p, "normal");
    // Only normal and uv are handled in place. A line with any other attribute, such as wid or
    // father, goes to the general parser, even when its first attributes were already stored.
    if (!normal && !WordAt(p, "uv")) return false;
    p = SkipBlanks(p + (normal ? 6 : 2));
    if (*p != '=') return false;
    ++p;
    if (normal) {
      if (!QuickTuple(p, r.normal, 3)) return false;
      r.hasNormal = 1;
    } else {
      if (!QuickTuple(p, r.uv, 2)) return false;
      r.hasUV = 1;
    }
  }
}

// Takes a face line that has only ids, or ids followed by a block with exactly one integer tag. A
// false return has the same meaning as in QuickVertexLine: parse the line again with
// ParseFaceLine.
bool QuickFaceLine(const char* line, MFileFace& r, const char** stop) {
  const unsigned char* p = SkipBlanks(reinterpret_cast<const unsigned char*>(line));
  if (!WordAt(p, "Face") || !IsBlank(p[4])) return false;
  p = SkipBlanks(p + 4);
  TokenView t;
  if (!NumberAt(p, &t) || t.kind != TK_INT) return false;
  r.id = t.intValue;
  r.vertexIds.clear();
  r.rgb[0] = r.rgb[1] = r.rgb[2] = 0;
  r.tag = -1;
  r.badVertexId = false;
  while (true) {
    if (IsLineEnd(*p)) return Stop(p, stop);
    if (*p == '{') break;
    if (!IsBlank(*p)) return false;
    p = SkipBlanks(p);
    // Blanks before the brace or the line end are no missing id; going round again lets the two
    // tests at the top of the loop decide.
    if (IsLineEnd(*p) || *p == '{') continue;
    // A real number or a word among the ids is not judged here. ParseFaceLine sees it next and
    // sets badVertexId where that applies.
    if (!NumberAt(p, &t) || t.kind != TK_INT) return false;
    r.vertexIds.push_back(t.intValue);
  }
  p = SkipBlanks(p + 1);
  if (!WordAt(p, "tag")) return false;
  p = SkipBlanks(p + 3);
  if (*p != '=') return false;
  p = SkipBlanks(p + 1);
  if (!NumberAt(p, &t) || t.kind != TK_INT) return false;
  r.tag = t.intValue;
  p = SkipBlanks(p);
  // Anything between the tag's value and the brace, such as a second attribute, makes the line one
  // for the general parser.
  return *p == '}' && Stop(p + 1, stop);
}

// Expects the form "Corner 5 2 {uv=(0.5 0.25)}", which gives vertex id 5, face id 2 and uv (0.5,
// 0.25). The ids are stored as they are read, but uv only once the closing brace is found. Text
// after the brace makes the result false although the record is filled by then.
bool ParseCornerLine(const char* line, MFileCorner& r) {
  const char* c = line;
  TokenView t;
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

// Other covers blank lines as well as unknown ones. Callers tell the two apart by whether the line
// has a token, because only unknown text counts towards the verdict that a file is not in this
// format.
enum class LineKind { Vertex, Face, Corner, Comment, Other };

bool LineHasToken(const char* line) {
  TokenView t;
  const char* c = line;
  return NextToken(&c, &t);
}

// Only the first token matters, so a line that starts with "Vertex" is a vertex record even when
// the rest cannot be parsed. KindOfUncut must give the same answers, or the two reading paths
// would disagree on the records.
LineKind KindOf(const char* line) {
  TokenView t;
  const char* c = line;
  if (!NextToken(&c, &t)) return LineKind::Other;
  if (t.kind == '#') return LineKind::Comment;
  if (t.kind != TK_IDENT) return LineKind::Other;
  if (t.Is("Vertex")) return LineKind::Vertex;
  if (t.Is("Face")) return LineKind::Face;
  if (t.Is("Corner")) return LineKind::Corner;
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
  // Checks vertices first, then faces, then corners, and stops at the first failure; each later
  // step needs the ids gathered by the one before. Repeated ids are not an error here.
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
    // A face without a valid id stays in the mesh, but it is left out of the index, so a corner
    // cannot name it.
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

  // One more than the number of line feeds, which also covers a last line without one.
  // ReadMInPieces computes the same total for its own bar.
  const long lineReads = long(std::count(data.begin(), data.end(), '\n')) + 1;
  ProgressBar progress("Loading...", 40, lineReads, false, 0);

  // A counting pass comes first so that each list can be reserved once instead of growing while it
  // is filled.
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
      // A keyword that starts behind 64 or more blanks is missed by this pass. That makes only the
      // reserve too small, because the second pass looks at whole lines and appends its records.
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
          // The record is added before it is parsed and the parser's result is not looked at. A
          // bad line thus keeps its place and line number, and ValidateMFile can say what is wrong
          // with it.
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
          // Leaves the callback early, so comment lines do not advance the progress bar.
          // ReadMInPieces leaves them out of its steps as well.
          return;
        case LineKind::Other:
          // The first test spares empty lines the tokenizer; LineHasToken then adds 1 for real
          // text and 0 for a line of blanks.
          if (*line) otherLines += LineHasToken(line);
          break;
      }
      progress.Step();
    });
  } catch (const std::bad_alloc&) {
    file.Clear();
    return Fail(report, FileError::OutOfMemory, path, 0, "not enough memory for the file's records");
  }
  // This has to come before validation, which finds nothing to object to in empty lists. A file of
  // only comments and blank lines is accepted and gives no records.
  if (file.vertices.empty() && file.faces.empty() && file.corners.empty() && otherLines > 0) {
    file.Clear();
    return Fail(report, FileError::BadHeader, path, 0,
                "no Vertex, Face or Corner lines: this does not look like an M file");
  }
  if (!ValidateMFile(file, path, report)) {
    file.Clear();
    return 0;
  }
  // Runs after validation, when every id in a face or corner is known to lead to a vertex record.
  if (!file.corners.empty()) SplitByCorners(file);
  return 1;
}

// ---------------------------------------------------------------------------------------
// Corners

namespace {

constexpr double kUvTolerance = 0.00001;

// The differences in u and v are added: 0.000004 in each gives 0.000008 and matches, 0.000006 in
// each gives 0.000012 and does not. A NaN matches nothing, not even itself. A match also means
// that each difference is less than one grid cell, which the search in GroupCorners depends on.
bool SameUv(const double* a, const double* b) {
  return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) < kUvTolerance;
}

// Groups the corners of one vertex: group[k] is the group of corner k, the group of the
// first earlier corner whose uv lies within the tolerance, or a new group.
void GroupCorners(const std::vector<const MFileCorner*>& corners, std::vector<int>& group,
                  int& groupCount) {
  const std::size_t n = corners.size();
  group.assign(n, -1);
  // Comparing all pairs costs at most 64 * 63 / 2 = 2016 comparisons here, so the grid is built
  // only for larger lists. Both ways must give the same groups.
  if (n <= 64) {
    for (std::size_t k = 0; k < n; ++k) {
      for (std::size_t e = 0; e < k; ++e)
        if (SameUv(corners[e]->uv, corners[k]->uv)) {
          // Joins the group of the matching corner, not of that group's founder, so groups can
          // chain. With equal v and u of 0, 0.000008 and 0.000016, the third corner is too far
          // from the first but matches the second, and all three end up in group 0.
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
  // Two different cells may get the same key. That only adds candidates, since SameUv tests each
  // one before it is taken.
  auto keyOf = [](long long a, long long b) { return (std::uint64_t(a) * 0x9E3779B97F4A7C15ull) ^ std::uint64_t(b); };
  std::unordered_map<std::uint64_t, std::vector<std::size_t>> cells;
  for (std::size_t k = 0; k < n; ++k) {
    const double* uv = corners[k]->uv;
    // A uv that is not finite has no cell and could match nothing, so it goes straight to a group
    // of its own, as it does in the pairwise search.
    const bool finite = std::isfinite(uv[0]) && std::isfinite(uv[1]);
    std::size_t best = k;
    if (finite) {
      const long long cu = cellOf(uv[0]), cv = cellOf(uv[1]);
      // A matching uv differs by less than one cell in each direction, so the nine cells around
      // this one hold all candidates. The smallest matching index is kept because the pairwise
      // search also takes the earliest match.
      for (long long du = -1; du <= 1; ++du)
        for (long long dv = -1; dv <= 1; ++dv) {
          auto it = cells.find(keyOf(cu + du, cv + dv));
          if (it == cells.end()) continue;
          for (std::size_t e : it->second)
            if (e < best && SameUv(corners[e]->uv, uv)) best = e;
        }
      // Entered only after the search, so that the cells hold earlier corners and a corner cannot
      // find itself.
      cells[keyOf(cu, cv)].push_back(k);
    }
    group[k] = best < k ? group[best] : groupCount++;
  }
}

}  // namespace

void SplitByCorners(MFile& file) {
  // Replaces the vertex list by one record for each vertex and uv group, and rewrites the ids in
  // the faces to match. New ids run from 1 without gaps, so the record with id n lies at index n -
  // 1. A vertex that neither a corner nor a face names gets no new record. The corner list keeps
  // the old ids, so this must not be run twice on the same file.
  std::vector<int> ids;
  ids.reserve(file.vertices.size());
  for (const MFileVertex& v : file.vertices) ids.push_back(v.id);
  const IdIndex vertexIndex(ids);

  // Corners of each vertex record in file order.
  std::vector<std::vector<const MFileCorner*>> cornersOf(file.vertices.size());
  // Pointers into file.corners are kept here and used as keys further down, so that list must not
  // change until the function ends.
  for (const MFileCorner& c : file.corners) {
    const int vi = vertexIndex.Find(c.vertexId);
    if (vi >= 0) cornersOf[std::size_t(vi)].push_back(&c);
  }
  // The records that ids lead to, visited in increasing id order.
  std::vector<int> order;
  // When an id occurs more than once, only the record that the index returns for it is visited;
  // the corners were attached to that same record.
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
    // A copy for each group shares the position and normal of the original; the groups differ only
    // in id and in the uv set below.
    for (int g = 0; g < groups; ++g) {
      MFileVertex copy = file.vertices[std::size_t(vi)];
      copy.wid = 0;
      copy.id = firstNew + g;
      split.push_back(std::move(copy));
    }
    // Each group takes the uv of the corner that started it.
    int founded = 0;
    for (std::size_t k = 0; k < corners.size(); ++k) {
      // Groups are numbered in the order in which they first appear, so the first corner with the
      // next expected number is the founder. With groups 0, 0, 1, 0 the corners 0 and 2 supply the
      // uvs.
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
    // The vertex index fills the upper 32 bits and the face id the lower ones: vertex 2 and face 5
    // give 0x0000000200000005. The casts to 32 bits keep a negative face id from spilling into the
    // upper half. The index is used, not the vertex id, to match the lookup in the face loop.
    const std::uint64_t key = (std::uint64_t(std::uint32_t(vi)) << 32) | std::uint32_t(c.faceId);
    // emplace leaves an existing entry alone, which is what makes the first corner win when a pair
    // occurs twice.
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
        // The copy is made when the first face asks for it and its id is remembered, so further
        // faces share one record.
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
  // Vertex record i becomes vertex i and wedge i, and face ids are translated into these indexes
  // through the table. On every failure the mesh is emptied before 0 is returned, so that a caller
  // never gets a partly built one.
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
  // Assumed true until a record without a normal turns up; one such record is enough to clear it
  // for the whole mesh.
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

  // The corners are added up beforehand so that their storage is reserved before the first
  // SetFaceSize. The sum is kept in 64 bits because many faces together can exceed the range of an
  // int.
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
      // ReadMFile has already ruled this out for its own records; the test covers an MFile filled
      // in another way.
      if (index < 0) {
        mesh.Clear();
        return 0;
      }
      f.verts[j] = index;
    }
    // As soon as one face has a tag, all faces need a type, and those without a tag get 6. Only
    // the low eight bits of a tag are kept, so 300 is stored as 44. ReadMInPieces applies the same
    // rule.
    if (tagged) mesh.faceTypes[i] = r.tag < 0 ? 6 : (unsigned char)(r.tag & 0xff);
  }
  return mesh.BuildConnectivity();
}

// ---------------------------------------------------------------------------------------
// The ".m" row of Mesh::Load

namespace {

// KindOf on a line of the buffer that is not cut yet: it ends at lineEnd, a line feed or a
// zero byte, whichever comes first.
LineKind KindOfUncut(const char* p, const char* lineEnd, bool* hasToken) {
  while (p < lineEnd && (unsigned char)*p >= 1 && (unsigned char)*p <= 32 && *p != '\n') ++p;
  *hasToken = p < lineEnd && *p != '\0' && *p != '\n';
  if (!*hasToken) return LineKind::Other;
  if (*p == '#') return LineKind::Comment;
  if (!IsAsciiLetter((unsigned char)*p)) return LineKind::Other;
  const char* w = p;
  while (p < lineEnd && (IsAsciiLetter((unsigned char)*p) || IsAsciiDigit((unsigned char)*p))) ++p;
  // The lengths are compared before the bytes, so "Faces" is not taken for "Face" and memcmp stays
  // within the word.
  const std::size_t n = std::size_t(p - w);
  if (n == 6 && std::memcmp(w, "Vertex", 6) == 0) return LineKind::Vertex;
  if (n == 4 && std::memcmp(w, "Face", 4) == 0) return LineKind::Face;
  if (n == 6 && std::memcmp(w, "Corner", 6) == 0) return LineKind::Corner;
  return LineKind::Other;
}

// Each piece has its own set of counts, so the counting threads need no lock.
struct MPieceCounts {
  long long lineEnds = 0, vertices = 0, faces = 0, corners = 0, comments = 0, others = 0;
};

long MSteps(long lines) { return lines; }

// The file read straight into the mesh, in pieces on several threads, for files without
// Corner lines: the same mesh, the same progress calls and the same failures as
// ReadMFile and ConvertMFile. -1 when it does not take the file (before any progress call).
int ReadMInPieces(Mesh& mesh, const char* path, FileReport* report) {
  // Counts the records of each piece, allocates the mesh once, then parses the pieces in parallel
  // into index ranges that do not overlap. Returns 1 on success and 0 when a failure has been
  // reported. Besides -1 it returns -2 for faulty records; by then progress has been shown and the
  // mesh has been cleared.
  FileBuffer data;
  if (!ReadWholeFile(path, data, report)) return 0;
  const std::size_t pieces = TextPieceCount(data.size());
  const std::vector<std::size_t> at = SplitAtLines(data.data(), data.size(), pieces);
  std::vector<MPieceCounts> counts(pieces);
  ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
    for (std::size_t p = p0; p < p1; ++p) {
      MPieceCounts& c = counts[p];
      const char* q = data.data() + at[p];
      const char* end = data.data() + at[p + 1];
      while (q < end) {
        const char* nl = static_cast<const char*>(std::memchr(q, '\n', std::size_t(end - q)));
        const char* lineEnd = nl ? nl : end;
        bool hasToken = false;
        switch (KindOfUncut(q, lineEnd, &hasToken)) {
          case LineKind::Vertex: ++c.vertices; break;
          case LineKind::Face: ++c.faces; break;
          case LineKind::Corner: ++c.corners; break;
          case LineKind::Comment: ++c.comments; break;
          case LineKind::Other: c.others += hasToken; break;
        }
        // A last line without a line feed is not counted here; the 1 added to the total later
        // makes up for it.
        c.lineEnds += nl != nullptr;
        q = lineEnd + 1;
      }
    }
  });
  MPieceCounts total;
  // Running sums tell each piece where its records start. Vertex counts of 3, 0 and 4 give 0, 3,
  // 3, 7, so the third piece fills vertices 3 to 6. The extra last entry gives the final piece an
  // upper bound too.
  std::vector<long long> vBefore(pieces + 1, 0), fBefore(pieces + 1, 0);
  for (std::size_t p = 0; p < pieces; ++p) {
    vBefore[p] = total.vertices;
    fBefore[p] = total.faces;
    total.lineEnds += counts[p].lineEnds;
    total.vertices += counts[p].vertices;
    total.faces += counts[p].faces;
    total.corners += counts[p].corners;
    total.others += counts[p].others;
  }
  vBefore[pieces] = total.vertices;
  fBefore[pieces] = total.faces;
  // Corners give vertices new records (SplitByCorners): that goes through the MFile.
  if (total.corners > 0 || total.vertices > 0x7fffffffLL || total.faces > 0x7fffffffLL) return -1;
  const int nv = int(total.vertices), nf = int(total.faces);
  MeshArray<int> ids;
  MeshArray<unsigned char> types;
  SharedCorners corners(mesh);
  if (!mesh.CreateVertices(nv) || !mesh.CreateFaces(nf) || !mesh.CreateWedges(nv) ||
      !ids.AllocateUninitialized(std::size_t(nv)) || !types.AllocateUninitialized(std::size_t(nf)) ||
      !corners.Reserve(std::size_t(nf) * 6)) {
    // Lack of memory is no failure yet: ReadM goes on with the reader that uses records, and no
    // progress has been shown so far.
    mesh.Clear();
    return -1;
  }

  // Faces are given vertex ids. The writers number the vertices from some first id up by
  // one, so the id of the first vertex record is taken beforehand and an id is turned into
  // its record's index as it is read; the ids themselves are kept in the faces' halfEdges
  // arrays (not used before BuildConnectivity) for files numbered otherwise.
  int firstId = 0;
  for (const char* q = data.data(); nv > 0 && q < data.end();) {
    const char* nl = static_cast<const char*>(std::memchr(q, '\n', std::size_t(data.end() - q)));
    const char* lineEnd = nl ? nl : data.end();
    bool hasToken = false;
    if (KindOfUncut(q, lineEnd, &hasToken) == LineKind::Vertex) {
      MFileVertex first;
      // Parses a copy of the line, because the buffer must stay uncut for the pieces. Without a
      // readable id firstId becomes -1, and the same line then marks the file as faulty in the
      // parallel pass.
      ParseVertexLine(std::string(q, lineEnd).c_str(), first);
      firstId = first.id;
      break;
    }
    q = lineEnd + 1;
  }
  // Each flag changes in one direction only, so it does not matter which thread sets it first or
  // how often. Pieces collect their findings in plain locals and touch the atomics once, when they
  // are done.
  std::atomic<bool> faulty{false}, tagged{false}, allNormals{true}, consecutive{true}, unmatched{false};
  {
    const long lineReads = long(total.lineEnds + 1);
    ProgressBar bar("Loading...", 40, lineReads, false, 0);
    OrderedProgress progress(bar, pieces, MSteps);
    RunPieces(pieces, progress, [&](std::size_t p) {
      PieceCorners store;
      corners.Share(fBefore, p, &store.next, &store.end);
      MFileVertex vr;
      MFileFace fr;
      // Starting at the running sums keeps the records in file order, whichever piece is finished
      // first.
      int vi = int(vBefore[p]), fi = int(fBefore[p]);
      char* q = data.data() + at[p];
      char* end = data.data() + at[p + 1];
      long steps = 0;
      bool pieceTagged = false, pieceNormals = true, pieceFaulty = false, pieceScattered = false, pieceUnmatched = false;
      // A line in the common form is read where it stands; any other is cut at its end and
      // read by the general parser.
      auto cut = [&](char* from) {
        // Without a line feed the zero is written at end, which for an earlier piece would be the
        // first byte of the next one. The split therefore has to put every line feed into the
        // piece whose line it ends.
        char* nl = static_cast<char*>(std::memchr(from, '\n', std::size_t(end - from)));
        char* lineEnd = nl ? nl : end;
        *lineEnd = '\0';  // the buffer keeps a terminating zero after its last byte
        return lineEnd;
      };
      auto lineEndFrom = [&](const char* from) {
        const char* nl = static_cast<const char*>(std::memchr(from, '\n', std::size_t(end - from)));
        return nl ? const_cast<char*>(nl) : end;
      };
      while (q < end) {
        bool hasToken = false;
        // The piece's end is passed instead of the line's, which saves a search; KindOfUncut stops
        // at a line feed by itself.
        const LineKind kind = KindOfUncut(q, end, &hasToken);  // as KindOf on the cut line
        char* lineEnd = nullptr;
        const char* stop = nullptr;
        if ((kind == LineKind::Vertex && vi >= vBefore[p + 1]) || (kind == LineKind::Face && fi >= fBefore[p + 1])) {
          pieceFaulty = true;  // not as counted: cannot happen, but never write past the piece
          lineEnd = lineEndFrom(q);
        } else if (kind == LineKind::Vertex) {
          // vr and fr are reused for all lines of a piece, so the readers have to reset their
          // flags. A leftover hasUV would give a vertex the uv of the one before it.
          if (QuickVertexLine(q, vr, &stop)) {
            lineEnd = lineEndFrom(stop);
          } else {
            lineEnd = cut(q);
            ParseVertexLine(q, vr);
          }
          MeshVertex& v = mesh.vertices[vi];
          std::copy(vr.pos, vr.pos + 3, v.pos);
          if (vr.hasNormal)
            std::copy(vr.normal, vr.normal + 3, v.normal);
          else
            pieceNormals = false;
          Wedge& w = mesh.wedges[vi];
          w.vertex = vi;
          if (vr.hasUV) {
            w.uv[0] = vr.uv[0];
            w.uv[1] = vr.uv[1];
            w.hasUV = 1;
          }
          ids[vi] = vr.id;
          // The same conditions under which ValidateMFile refuses a vertex. Only the fact is noted
          // here; the message comes from the second reading.
          if (vr.id < 0 || vr.nonFinite || !IsFinite3(vr.pos)) pieceFaulty = true;
          // With a first id of 1, the record at index 4 must have id 5. The sum is formed in 64
          // bits so that a large first id cannot overflow.
          if ((long long)vr.id != (long long)firstId + vi) pieceScattered = true;
          ++vi;
        } else if (kind == LineKind::Face) {
          if (QuickFaceLine(q, fr, &stop)) {
            lineEnd = lineEndFrom(stop);
          } else {
            lineEnd = cut(q);
            ParseFaceLine(q, fr);
          }
          const std::size_t n = fr.vertexIds.size();
          int* storage = n <= std::size_t(kMaxFaceCorners) ? store.Take(corners, int(n)) : nullptr;
          if (!storage || fr.badVertexId) {
            pieceFaulty = true;  // too many corners, a bad id, or out of memory
            // The face gets an empty corner list, so that its entry is set even though the mesh
            // will be dropped.
            mesh.SetFaceCorners(fi, 0, nullptr);
          } else {
            mesh.SetFaceCorners(fi, int(n), storage);
            for (std::size_t j = 0; j < n; ++j) {
              const long long id = fr.vertexIds[j];
              // The block holds 2n ints: vertex indexes in the first half, the ids from the file
              // in the second. With firstId 1 and at least six vertices, "Face 1 4 5 6" stores 3 4
              // 5 and then 4 5 6.
              storage[n + j] = int(id);
              // Outside the run of expected ids the index is -1. That is final only when the
              // vertices really are numbered in a row; otherwise the lookup after the pass
              // replaces all indexes.
              const bool known = id >= firstId && id - firstId < nv;
              storage[j] = known ? int(id - firstId) : -1;
              pieceUnmatched = pieceUnmatched || !known;
            }
          }
          types[fi] = fr.tag < 0 ? 6 : (unsigned char)(fr.tag & 0xff);
          pieceTagged = pieceTagged || fr.tag >= 0;
          ++fi;
        } else {
          lineEnd = lineEndFrom(q);
        }
        // The kind is tested first so that comments do not add a step. The mask passes one report
        // for every 1024 steps, which keeps the threads from calling into the shared progress
        // object on each line.
        if (kind != LineKind::Comment && (++steps & 1023) == 0) progress.Report(p, steps);
        if (lineEnd >= end) break;
        q = lineEnd + 1;
      }
      if (pieceFaulty) faulty = true;
      if (pieceScattered) consecutive = false;
      if (pieceUnmatched) unmatched = true;
      if (pieceTagged) tagged = true;
      if (!pieceNormals) allNormals = false;
      progress.Finish(p, steps, true);
    });
      // Corners need no test here, because a file that has any was turned away before this point.
      if (nv == 0 && nf == 0 && total.others > 0) faulty = true;  // not an M file
    // All text has been turned into numbers by now, so its memory is released before the index and
    // the connectivity are built.
    data.Free();
    if (consecutive) {
      // Ids first, first + 1, ...: every id that is not among them names no vertex.
      if (unmatched) faulty = true;
    } else if (!faulty) {
      // The ids do not run in a row, so the indexes worked out during the pass are no use. They
      // are looked up again from the ids kept in the second half of each face's storage; the
      // threads only read the table and each works on its own range of faces.
      const IdIndex table(std::vector<int>(ids.data(), ids.data() + nv));
      ParallelRanges(std::size_t(nf), std::size_t(1) << 15, [&](std::size_t f0, std::size_t f1) {
        for (std::size_t f = f0; f < f1; ++f) {
          MeshFace& face = mesh.faces[std::ptrdiff_t(f)];
          for (int j = 0; j < face.count; ++j) {
            const int index = table.Find(face.halfEdges[j]);
            if (index < 0) faulty = true;
            face.verts[j] = index;
          }
        }
      });
    }
  }
  if (faulty) {
    // The records do not fit together: the reasons come from the reader that keeps the
    // records, which goes through the file again without showing progress a second time.
    mesh.Clear();
    return -2;
  }
  if (pieces > 1) CountFileReadInPieces();
  ProgressBar converting("Converting...", 0, 0, false, 0);
  mesh.normalsGiven = allNormals ? 1 : 0;
  mesh.Normalize();
  // types was filled for every face, with 6 where there was no tag, but the mesh receives it only
  // when some face had one. This matches ConvertMFile, which creates no types for a file without
  // tags.
  if (tagged) mesh.faceTypes = std::move(types);
  if (!mesh.BuildConnectivity()) {
    mesh.Clear();
    return Fail(report, FileError::OutOfMemory, path, 0, "the mesh could not be built (out of memory)");
  }
  return 1;
}

}  // namespace

int ReadM(Mesh& mesh, const char* path, FileReport* report) {
  const int direct = ReadMInPieces(mesh, path, report);
  // Both 0 and 1 are final. Only the negative results lead on to the reader that uses records.
  if (direct >= 0) return direct;
  MFile file;
  if (direct == -2) {
    // The first attempt has already shown its loading progress, so the second reading runs without
    // a sink. The old sink is put back before the result is tested, so that a failed reading
    // restores it too.
    ProgressSink* shown = SetProgressSink(nullptr);
    const int read = ReadMFile(path, file, report);
    SetProgressSink(shown);
    if (!read) return 0;
  } else if (!ReadMFile(path, file, report)) {
    return 0;
  }
  if (!ConvertMFile(file, mesh, true))
    return Fail(report, FileError::OutOfMemory, path, 0, "the mesh could not be built (out of memory)");
  return 1;
}

// ---------------------------------------------------------------------------------------
// Writing

int WriteMFile(Mesh& mesh, const char* path, FileReport* report) {
  // Vertex lines are written for wedges, so a vertex with two uvs appears twice with the same
  // position. Ids start at 1 and rise by one, the numbering that ReadMInPieces can read without a
  // lookup table.
  WaitCursor wait;
  AtomicFile out(path);
  if (!out.ok()) return out.Commit(report);
  for (int i = 0; i < mesh.wedgeCount; ++i) {
    const Wedge& w = mesh.wedges[i];
    // A wedge that does not point to an existing vertex falls back to the vertex with its own
    // index.
    const int vi = w.vertex >= 0 && w.vertex < mesh.vertexCount ? w.vertex : i;
    if (vi >= mesh.vertexCount) break;
    MeshVertex& v = mesh.vertices[vi];
    const double len = std::sqrt(v.normal[0] * v.normal[0] + v.normal[1] * v.normal[1] + v.normal[2] * v.normal[2]);
    // Normals are brought to length 1 in the mesh itself, so writing changes the caller's data.
    // One that is practically zero is left as it is, since dividing by its length would give no
    // usable direction.
    if (len >= 1e-20)
      for (double& c : v.normal) c /= len;
    out.Print("Vertex {}  {:.6f} {:.6f} {:.6f} {{normal=({:.6f} {:.6f} {:.6f})", i + 1, v.pos[0], v.pos[1],
              v.pos[2], v.normal[0], v.normal[1], v.normal[2]);
    if (w.hasUV) out.Print(" uv=({:.6f} {:.6f})", w.uv[0], w.uv[1]);
    out.Write("}\n", 2);
  }
  // With connectivity the corner's wedge comes from its half-edge, which matches the numbering of
  // the vertex lines. Without it the vertex index is written, which names the right line only
  // while wedge i belongs to vertex i, as both readers set it up.
  const bool connected = mesh.halfEdges.exists() && mesh.halfEdgeCount > 0;
  for (int j = 0; j < mesh.faceCount; ++j) {
    const MeshFace& f = mesh.faces[j];
    out.Print("Face {}", j + 1);
    for (int l = 0; l < f.count; ++l)
      out.Print(" {}", (connected ? mesh.halfEdges[f.halfEdges[l]].fromWedge : f.verts[l]) + 1);
    // Writes the one attribute block that QuickFaceLine accepts, so these lines can be read back
    // in place.
    if (mesh.faceTypes.exists()) out.Print(" {{ tag = {} }} ", int(mesh.faceTypes[j]));
    out.Write("\n", 1);
  }
  return out.Commit(report);
}
