// Formatting text into a std::string with {fmt}, behind one function compiled once: a
// file that formats includes only fmt/core.h and instantiates none of fmt's engine.
#pragma once

#include <string>

#include <fmt/core.h>

/// Appends the formatted arguments to `out` (locale-independent).
void AppendFormatted(std::string& out, fmt::string_view format, fmt::format_args args);

/// AppendFormatted with a format string checked at compile time.
template <class... T>
void FormatTo(std::string& out, fmt::format_string<T...> format, T&&... args) {
  AppendFormatted(out, format, fmt::make_format_args(args...));
}
