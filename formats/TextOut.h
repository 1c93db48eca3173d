// The text the writers produce, gathered in chunks before it goes to the file. Numbers are
// formatted by {fmt} (locale-independent) through one non-template function compiled once,
// so that a writer costs little to compile.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <fmt/core.h>

class TextOut {
 public:
  /// Appends the format filled with the arguments, checked against them at compile time.
  template <class... Args>
  void Print(fmt::format_string<Args...> format, Args&&... args) {
    Format(format, fmt::make_format_args(args...));
  }
  void Put(std::string_view text) { m_text.append(text); }
  /// The count, then each of the values, each followed by a blank, then a line feed: the
  /// face lines of OFF and PLY.
  void PutCountedList(int count, const int* values);
  /// Hands the text gathered so far to `out` (a file with Write(const std::string&)) once
  /// it has grown large, or at any size when `all` is set.
  template <class Out>
  void Flush(Out& out, bool all = false) {
    if (!all && m_text.size() < kChunk) return;
    out.Write(m_text);
    m_text.clear();
  }
  const std::string& Text() const { return m_text; }

 private:
  static constexpr std::size_t kChunk = std::size_t(1) << 16;
  void Format(fmt::string_view format, fmt::format_args args);
  std::string m_text;
};
