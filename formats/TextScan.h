// Pointer-based scanning of number-oriented text formats read whole into memory: white
// space and comments with line counting, numbers checked to end where a number must end,
// and the plausibility checks that keep header counts from driving allocations.
#pragma once

#include <cmath>
#include <string>

#include "FileReport.h"
#include "Mesh.h"
#include "Numbers.h"

/// A position in a text buffer and the 1-based number of the line it stands on.
struct TextCursor {
  const char* p;
  const char* end;
  long line = 1;
  /// How far numbers may be read: `end`, or further for a cursor on one line of a longer
  /// text whose line feed stands at `end` (which no number runs across), so that the
  /// number readers can take their digits by the word up to the line's end as well.
  const char* numbersEnd;

  TextCursor(const char* begin, const char* stop) : p(begin), end(stop), numbersEnd(stop) {}
  explicit TextCursor(const std::string& text)
      : p(text.data()), end(text.data() + text.size()), numbersEnd(end) {}

  bool AtEnd() const { return p >= end; }
  long long BytesLeft() const { return (long long)(end - p); }

  /// Skips a UTF-8 byte-order mark at the very start.
  void SkipByteOrderMark() {
    if (end - p >= 3 && (unsigned char)p[0] == 0xEF && (unsigned char)p[1] == 0xBB && (unsigned char)p[2] == 0xBF) p += 3;
  }
  /// Skips blanks and control characters on the current line (not its line end).
  void SkipBlanks() {
    while (p < end && (unsigned char)*p <= 32 && *p != '\n') ++p;
  }
  /// Skips white space of any kind, line ends included, and, when `comment` is not 0,
  /// comments running from that character to the end of their line.
  void SkipSpace(char comment = 0) {
    while (p < end) {
      const unsigned char c = (unsigned char)*p;
      if (c == '\n') {
        ++line;
        ++p;
      } else if (c <= 32) {
        ++p;
      } else if (comment != 0 && c == (unsigned char)comment) {
        SkipToLineEnd();
      } else {
        break;
      }
    }
  }
  /// Moves to the line end (the '\n' itself, or the end of the text).
  void SkipToLineEnd() {
    while (p < end && *p != '\n') ++p;
  }
  /// Moves past the next line end.
  void SkipLine() {
    SkipToLineEnd();
    if (p < end) {
      ++p;
      ++line;
    }
  }
  /// True when only blanks (and a comment from `comment` on, when given) remain on the line.
  bool RestOfLineEmpty(char comment = 0) {
    SkipBlanks();
    return p >= end || *p == '\n' || (comment != 0 && *p == comment);
  }

  /// Where a number may end: white space, the end of the text, or a separator.
  bool AtNumberEnd(const char* q) const {
    if (q >= end) return true;
    const unsigned char c = (unsigned char)*q;
    return c <= 32 || c == ',' || c == '#' || c == '[' || c == ']' || c == '{' || c == '}';
  }
  /// Reads an integer at the cursor (no skipping); false, and the cursor unchanged, when
  /// there is none or it runs on into other characters ("12abc", "1.5").
  bool ReadInt(long long* out) {
    const char* q = ParseInteger(p, numbersEnd, out);
    if (q == p || q > end || !AtNumberEnd(q)) return false;
    p = q;
    return true;
  }
  /// Reads a real at the cursor (no skipping), under the same rule.
  bool ReadReal(double* out) {
    const char* q = ParseReal(p, numbersEnd, out);
    if (q == p || q > end || !AtNumberEnd(q)) return false;
    p = q;
    return true;
  }
  /// The characters up to the next white space, for messages; at most 24 of them.
  std::string Word() const {
    const char* q = p;
    while (q < end && (unsigned char)*q > 32 && (q == p || *q != ',') && q - p < 24) ++q;
    return q == p ? std::string(p < end ? "a line end" : "the end of the file") : "\"" + std::string(p, q) + "\"";
  }
};

/// Reads the next integer after white space and comments ("#" to the line end). On
/// failure fills the report: "the file ends before <what>" or "cannot read <what>: found
/// <word>"; `what` is called only then.
template <class Describe>
bool ExpectInt(TextCursor& c, long long* v, const char* path, FileReport* report, Describe what) {
  c.SkipSpace('#');
  if (c.ReadInt(v)) return true;
  if (c.AtEnd()) Fail(report, FileError::Truncated, path, c.line, "the file ends before " + std::string(what()));
  else Fail(report, FileError::BadNumber, path, c.line, "cannot read " + std::string(what()) + ": found " + c.Word());
  return false;
}
/// The same for a real number; a value that is not finite fails too.
template <class Describe>
bool ExpectReal(TextCursor& c, double* v, const char* path, FileReport* report, Describe what) {
  c.SkipSpace('#');
  if (c.ReadReal(v)) {
    if (std::isfinite(*v)) return true;
    Fail(report, FileError::BadValue, path, c.line, std::string(what()) + " is not a finite number");
    return false;
  }
  if (c.AtEnd()) Fail(report, FileError::Truncated, path, c.line, "the file ends before " + std::string(what()));
  else Fail(report, FileError::BadNumber, path, c.line, "cannot read " + std::string(what()) + ": found " + c.Word());
  return false;
}

/// True when `count` records of at least `minBytes` bytes each fit into `bytes` bytes.
inline bool CountFits(long long count, long long minBytes, long long bytes) {
  return count >= 0 && (minBytes <= 0 || count <= bytes / minBytes + 1);
}

/// True when all three coordinates are finite numbers.
inline bool IsFinite3(const double* v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

/// The last step of every reader: connectivity, or the mesh cleared and a reason.
inline int FinishMesh(Mesh& mesh, const char* path, FileReport* report) {
  if (mesh.BuildConnectivity()) return 1;
  mesh.Clear();
  return Fail(report, FileError::OutOfMemory, path, 0, "not enough memory to build the mesh's connectivity");
}

/// Clears the mesh and returns 0, for failures whose reason is already in the report.
inline int Abandon(Mesh& mesh) {
  mesh.Clear();
  return 0;
}

/// Clears the mesh and fails with the reason; for reader error paths.
inline int FailClear(Mesh& mesh, FileReport* report, FileError code, const char* path, long line, const std::string& what) {
  mesh.Clear();
  return Fail(report, code, path, line, what);
}
