// The M format's lines: the three general parsers, the readers of the lines in the form the
// writers give them, and the record layer (MRecords.h) that chooses between the two.
#include <algorithm>
#include <cstring>
#include <string>

#include "MRecords.h"
#include "Numbers.h"
#include "Tokenizer.h"

// ---------------------------------------------------------------------------------------
// The general parsers

// The value of a vertex attribute this format does not keep: a number, a punctuation
// character other than "(" and ")", or a balanced parenthesised group.
static bool SkipVertexValue(const char** cursor) {
  TokenView t;
  if (!NextToken(cursor, &t)) return false;
  // A number is a single token, so nothing more is consumed; an identifier or a stray ")" cannot
  // be a value and makes the whole line fail.
  if (IsNumber(t)) return true;
  if (t.kind == TK_IDENT || t.kind == ')') return false;
  if (t.kind != '(') return true;
  // The opening parenthesis already counts as one. For "(1 (2 3) 4)" depth goes 1, 2, 1, 0 and the
  // cursor stops just after the last ")"; a line that ends earlier gives false.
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
  std::string l;
  for (int i = 0; i < t.length; ++i) {
    const char ch = t.text[i];
    l.push_back(ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch);
  }
  return l == "nan" || l == "inf" || l == "infinity";
}

// Works through the line token by token and writes each value into r as soon as it is read, so a
// false return can leave an id and some coordinates behind. wid, normal and uv are not reset: they
// mean something only when their has flag is set.
bool ParseVertexLine(const char* line, MFileVertex& r) {
  r.nonFinite = 0;
  r.id = -1;
  r.pos[0] = r.pos[1] = r.pos[2] = 0;
  r.hasWid = r.hasNormal = r.hasUV = 0;
  r.father.clear();
  r.neighbor.clear();
  const char* c = line;
  TokenView t;
  if (!NextToken(&c, &t) || !t.Is("Vertex")) return false;
  if (!NextToken(&c, &t) || t.kind != TK_INT) return false;
  r.id = t.intValue;
  for (double& x : r.pos) {
    if (!NextToken(&c, &t) || !IsNumber(t)) {
      // The word arrives as an identifier, not a number, so reading stops here with this
      // coordinate and the later ones still 0. The flag is what tells such a vertex from one that
      // really lies at 0; PutVertex treats it as faulty.
      r.nonFinite = t.kind == TK_IDENT && IsNonFiniteWord(t);
      return false;
    }
    x = NumberOf(t);
  }
  if (!NextToken(&c, &t)) return true;
  if (t.kind != '{') return false;
  while (true) {
    if (!NextToken(&c, &t)) return false;
    // Anything after the closing brace is left unread, and the line still counts as matched.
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
      double v[3];
      int n = want;
      // n goes in as the wanted count and must come back the same. The numbers pass through v, so
      // a tuple that fails leaves the record's normal or uv and its flag as they were.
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
  r.id = -1;
  r.vertexIds.clear();
  r.rgb[0] = r.rgb[1] = r.rgb[2] = 0;
  r.hasRgb = false;
  r.tag = -1;
  const char* c = line;
  TokenView t;
  if (!NextToken(&c, &t) || !t.Is("Face")) return false;
  if (!NextToken(&c, &t) || t.kind != TK_INT) return false;
  r.id = t.intValue;
  r.badVertexId = false;
  while (true) {
    if (!NextToken(&c, &t)) return true;
    if (t.kind != TK_INT) break;
    r.vertexIds.push_back(t.intValue);
  }
  // With "Face 3 1 2.5" the id is 3, the list holds 1, and badValue becomes 2.5. The call then
  // returns false below because no "{" follows, but the flag stays in the record, and PutFace goes
  // by it.
  if (t.kind == TK_REAL) {
    r.badVertexId = true;
    r.badValue = t.realValue;
  }
  if (t.kind != '{') return false;
  // From here t holds the token to be judged at the top of the loop, read here for the first round
  // and at the bottom for later ones. That lets an empty block "{}" match.
  if (!NextToken(&c, &t)) return false;
  while (true) {
    if (t.kind == '}') return true;
    if (t.kind != TK_IDENT) return false;
    const TokenView name = t;
    if (!NextToken(&c, &t) || t.kind != '=') return false;
    if (name.Is("rgb")) {
      int n = 3;
      // The numbers go straight into r.rgb, so a failed tuple may leave part of a colour there;
      // hasRgb is set only after all three are in.
      if (ReadNumberTuple(&c, r.rgb, &n) != 0 || n != 3) return false;
      r.hasRgb = true;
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

// The strictest of the three: the uv block is required and must be the only one. "Corner 5 2
// {uv=(0.5 0.25)}" gives vertex 5 and face 2. Nothing is reset first, so fields the line does not
// reach keep what the record held before.
bool ParseCornerLine(const char* line, MFileCorner& r) {
  const char* c = line;
  TokenView t;
  if (!NextToken(&c, &t) || !t.Is("Corner")) return false;
  if (!NextToken(&c, &t) || t.kind != TK_INT) return false;
  r.vertexId = t.intValue;
  if (!NextToken(&c, &t) || t.kind != TK_INT) return false;
  r.faceId = t.intValue;
  if (!NextToken(&c, &t) || t.kind != '{') return false;
  if (!NextToken(&c, &t) || !t.Is("uv")) return false;
  if (!NextToken(&c, &t) || t.kind != '=') return false;
  double uv[2];
  int n = 2;
  if (ReadNumberTuple(&c, uv, &n) != 0 || n != 2) return false;
  if (!NextToken(&c, &t) || t.kind != '}') return false;
  r.uv[0] = uv[0];
  r.uv[1] = uv[1];
  // A further token after the brace makes the result false, although the record is already
  // complete by then.
  return !NextToken(&c, &t);
}

// ---------------------------------------------------------------------------------------
// The lines as the writers write them

namespace {

// Within a line: a line feed ends it like the terminating zero.
inline bool IsBlank(unsigned char c) { return c >= 1 && c <= 32 && c != '\n'; }
inline bool IsLineEnd(unsigned char c) { return c == 0 || c == '\n'; }
inline const unsigned char* SkipBlanks(const unsigned char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}
// A word at p that ends there (the next character is no letter or digit).
template <std::size_t N>
inline bool WordAt(const unsigned char* p, const char (&word)[N]) {
  // N includes the literal's terminating zero: for "Vertex" it is 7, so p[0] to p[5] are compared
  // and p[6] must not continue the word.
  for (std::size_t i = 0; i + 1 < N; ++i)
    if (p[i] != (unsigned char)word[i]) return false;  // stops at the line's end
  return !IsAsciiLetter(p[N - 1]) && !IsAsciiDigit(p[N - 1]);
}
// A number token at p; false when there is none.
inline bool NumberAt(const unsigned char*& p, TokenView* t) {
  if (!(tokenizer::kClasses.of[*p] & tokenizer::kNumberStart)) return false;
  p = ScanNumber(p, t);
  return true;
}
inline bool Stop(const unsigned char* p, const char** stop) {
  if (stop) *stop = reinterpret_cast<const char*>(p);
  return true;
}

// "(" then exactly `count` numbers, then ")", blanks allowed between.
bool QuickTuple(const unsigned char*& p, double* out, int count) {
  // p and out may have moved on or been partly filled when this fails. The callers then give up
  // the whole line, which the general parser reads again from its start.
  p = SkipBlanks(p);
  if (*p != '(') return false;
  ++p;
  TokenView t;
  for (int i = 0; i < count; ++i) {
    p = SkipBlanks(p);
    if (!NumberAt(p, &t)) return false;
    out[i] = NumberOf(t);
  }
  p = SkipBlanks(p);
  if (*p != ')') return false;
  ++p;
  return true;
}

}  // namespace

// False means only that the line has another form, not that it is bad: an attribute such as "wid"
// or "father" ends up here too. The record may be half filled by then, which is harmless because
// ParseVertexLine sets it up afresh.
bool QuickVertexLine(const char* line, MFileVertex& r, const char** stop) {
  const unsigned char* p = SkipBlanks(reinterpret_cast<const unsigned char*>(line));
  if (!WordAt(p, "Vertex") || !IsBlank(p[6])) return false;
  p = SkipBlanks(p + 6);
  TokenView t;
  if (!NumberAt(p, &t) || t.kind != TK_INT) return false;
  r.id = t.intValue;
  for (double& x : r.pos) {
    if (!IsBlank(*p)) return false;
    p = SkipBlanks(p);
    if (!NumberAt(p, &t)) return false;
    x = NumberOf(t);
  }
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
    if (*p == '}') return Stop(p + 1, stop);
    const bool normal = WordAt(p, "normal");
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

bool QuickFaceLine(const char* line, MFileFace& r, const char** stop) {
  const unsigned char* p = SkipBlanks(reinterpret_cast<const unsigned char*>(line));
  if (!WordAt(p, "Face") || !IsBlank(p[4])) return false;
  p = SkipBlanks(p + 4);
  TokenView t;
  if (!NumberAt(p, &t) || t.kind != TK_INT) return false;
  r.id = t.intValue;
  r.vertexIds.clear();
  r.rgb[0] = r.rgb[1] = r.rgb[2] = 0;
  r.hasRgb = false;
  r.tag = -1;
  r.badVertexId = false;
  while (true) {
    if (IsLineEnd(*p)) return Stop(p, stop);
    if (*p == '{') break;
    if (!IsBlank(*p)) return false;
    p = SkipBlanks(p);
    // Back to the top, where the line's end and "{" are handled in one place whether or not blanks
    // stand before them.
    if (IsLineEnd(*p) || *p == '{') continue;
    if (!NumberAt(p, &t) || t.kind != TK_INT) return false;
    r.vertexIds.push_back(t.intValue);
  }
  p = SkipBlanks(p + 1);
  // Only a block holding a single tag is read here. A face with rgb, or with an empty block, goes
  // to ParseFaceLine, so hasRgb is never set by this function.
  if (!WordAt(p, "tag")) return false;
  p = SkipBlanks(p + 3);
  if (*p != '=') return false;
  p = SkipBlanks(p + 1);
  if (!NumberAt(p, &t) || t.kind != TK_INT) return false;
  r.tag = t.intValue;
  p = SkipBlanks(p);
  return *p == '}' && Stop(p + 1, stop);
}

// ---------------------------------------------------------------------------------------
// The record layer

namespace {

char* LineEndFrom(char* from, char* end) {
  char* nl = static_cast<char*>(std::memchr(from, '\n', std::size_t(end - from)));
  return nl ? nl : end;
}

// Runs parse(line, record) with the line cut at its end, then puts the cut character back.
template <class Record>
char* ParseCut(char* line, char* end, Record& record, bool (*parse)(const char*, Record&)) {
  // The general parsers know only a zero byte as the end, so the line feed is overwritten for the
  // duration of the call. It must be restored because ReadM may read the same bytes a second time.
  char* lineEnd = LineEndFrom(line, end);
  const char kept = *lineEnd;
  *lineEnd = '\0';
  // The result is dropped on purpose of the record's own marks: a line such as "Vertex x" leaves
  // the id at -1, which PutVertex reports as faulty.
  parse(line, record);
  *lineEnd = kept;
  return lineEnd;
}

}  // namespace

char* ReadVertexRecord(char* line, char* end, MFileVertex& record) {
  const char* stop = nullptr;
  // The search for the line feed resumes where the quick reader stopped, so the part already read
  // is not scanned again, and text after a closing brace is passed over.
  if (QuickVertexLine(line, record, &stop)) return LineEndFrom(const_cast<char*>(stop), end);
  return ParseCut(line, end, record, ParseVertexLine);
}

char* ReadFaceRecord(char* line, char* end, MFileFace& record) {
  const char* stop = nullptr;
  if (QuickFaceLine(line, record, &stop)) return LineEndFrom(const_cast<char*>(stop), end);
  return ParseCut(line, end, record, ParseFaceLine);
}

char* ReadCornerRecord(char* line, char* end, MFileCorner& record) { return ParseCut(line, end, record, ParseCornerLine); }

// Uses the same KindOfMLine as ReadPiece, and must: these counts size the mesh's arrays and fix
// the index at which each piece starts storing. "Vertex 1 0 0 0", an empty line and a last line
// "foo" without a line feed give one vertex, one other and two line ends.
MLineCounts CountMLines(const char* p, const char* end) {
  MLineCounts c;
  while (p < end) {
    const char* nl = static_cast<const char*>(std::memchr(p, '\n', std::size_t(end - p)));
    const char* lineEnd = nl ? nl : end;
    bool hasToken = false;
    switch (KindOfMLine(p, lineEnd, &hasToken)) {
      case MLineKind::Vertex: ++c.vertices; break;
      case MLineKind::Face: ++c.faces; break;
      case MLineKind::Corner: ++c.corners; break;
      case MLineKind::Comment: ++c.comments; break;
      // Blank lines are also of kind Other; they are left out so that a file of blank lines is not
      // taken for one with unknown content.
      case MLineKind::Other: c.others += hasToken; break;
    }
    c.lineEnds += nl != nullptr;
    // Without a line feed this puts p past end, which finishes the loop.
    p = lineEnd + 1;
  }
  return c;
}
