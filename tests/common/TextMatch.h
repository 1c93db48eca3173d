// Text checks with the C library's extended regular expressions. std::regex would do the
// same, at several seconds of compile time for every file that includes it.
#pragma once

#include <regex.h>

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

struct TextMatch {
  std::size_t position = 0;
  std::size_t length = 0;
};

/// Every match of the extended regular expression `pattern` in `text`, left to right and
/// without overlaps. `text` must not hold NUL bytes.
inline std::vector<TextMatch> FindAllMatches(const std::string& text, const std::string& pattern) {
  std::vector<TextMatch> found;
  regex_t re;
  if (regcomp(&re, pattern.c_str(), REG_EXTENDED) != 0) {
    ADD_FAILURE() << "not a regular expression: " << pattern;
    return found;
  }
  std::size_t at = 0;
  regmatch_t m;
  while (at <= text.size() && regexec(&re, text.c_str() + at, 1, &m, at ? REG_NOTBOL : 0) == 0) {
    found.push_back({at + std::size_t(m.rm_so), std::size_t(m.rm_eo - m.rm_so)});
    at += std::size_t(m.rm_eo) + (m.rm_eo == m.rm_so ? 1 : 0);
  }
  regfree(&re);
  return found;
}

/// Whether the whole of `text` matches the extended regular expression `pattern`.
inline bool MatchesWhole(const std::string& text, const std::string& pattern) {
  const std::vector<TextMatch> m = FindAllMatches(text, "^(" + pattern + ")$");
  return m.size() == 1 && m[0].position == 0 && m[0].length == text.size();
}
