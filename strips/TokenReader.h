// The tokens of a text of whitespace-separated fields (the spline file), with their lines.
#pragma once

#include <cstddef>
#include <string_view>

/// Splits a text into tokens separated by white space (space, tab, line breaks, vertical
/// tab, form feed) and counts lines.
class TokenReader {
 public:
  TokenReader(const char* begin, const char* end) : m_p(begin), m_end(end) {}

  /// The next token and the (1-based) line it starts on; false at the end of the text.
  bool Next(std::string_view* token, long* line) {
    while (m_p < m_end && IsSpace(*m_p)) {
      if (*m_p == '\n') ++m_line;
      ++m_p;
    }
    if (m_p == m_end) return false;
    const char* start = m_p;
    while (m_p < m_end && !IsSpace(*m_p)) ++m_p;
    *token = std::string_view(start, std::size_t(m_p - start));
    *line = m_line;
    return true;
  }
  /// Bytes not yet read.
  std::size_t Remaining() const { return std::size_t(m_end - m_p); }
  /// At most how many more tokens the rest of the text can hold (one character and one
  /// separator each, the last one without separator).
  long long MaxTokens() const { return (static_cast<long long>(Remaining()) + 1) / 2; }

 private:
  static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
  const char* m_p;
  const char* m_end;
  long m_line = 1;
};
