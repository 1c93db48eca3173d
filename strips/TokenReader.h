// The tokens of a text of whitespace-separated fields (the spline file), with their lines.
#pragma once

#include <cstddef>
#include <string_view>

/// Splits a text into tokens separated by white space (space, tab, line breaks, vertical
/// tab, form feed) and counts lines. A UTF-8 byte-order mark at the start is skipped, and
/// so is every line whose first character other than a space or tab is '#' (a comment).
class TokenReader {
 public:
  TokenReader(const char* begin, const char* end) : m_p(begin), m_end(end) {
    if (m_end - m_p >= 3 && std::string_view(m_p, 3) == "\xEF\xBB\xBF") m_p += 3;
  }

  /// The next token and the (1-based) line it starts on; false at the end of the text.
  bool Next(std::string_view* token, long* line) {
    if (!SkipToToken()) return false;
    const char* start = m_p;
    while (m_p < m_end && !IsSpace(*m_p)) ++m_p;
    *token = std::string_view(start, std::size_t(m_p - start));
    *line = m_line;
    m_lineStart = false;
    return true;
  }
  /// Bytes not yet read.
  std::size_t Remaining() const { return std::size_t(m_end - m_p); }
  /// At most how many more tokens the rest of the text can hold (one character and one
  /// separator each, the last one without separator).
  long long MaxTokens() const { return (static_cast<long long>(Remaining()) + 1) / 2; }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
  // Moves to the start of the next token; false when none is left.
  bool SkipToToken() {
    while (m_p < m_end) {
      const char c = *m_p;
      if (c == '\n') {
        ++m_line;
        m_lineStart = true;
        ++m_p;
      } else if (c == ' ' || c == '\t') {
        ++m_p;
      } else if (IsSpace(c)) {
        m_lineStart = m_lineStart && c == '\r';  // a CR LF line end keeps the line's start
        ++m_p;
      } else if (c == '#' && m_lineStart) {
        while (m_p < m_end && *m_p != '\n') ++m_p;
      } else {
        return true;
      }
    }
    return false;
  }

  const char* m_p;
  const char* m_end;
  long m_line = 1;
  bool m_lineStart = true;  // only spaces and tabs since the start of the line
};
