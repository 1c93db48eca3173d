// The ascii value conversions of the PLY reader, inline where every value passes, and the
// text of a value in messages. The binary ones are in PlyLib.h.
#pragma once

#include <cmath>
#include <string>

#include <fmt/core.h>

#include "Numbers.h"
#include "PlyLib.h"

namespace plyvalues {

inline bool EndsWord(const char* p, const char* end) { return p == end || (unsigned char)*p <= 32; }

// The ascii value of a property declared with type `declared` at p: the word from p up to
// white space or the end, read as an integer, else as a real; the number is read where it
// stands and must end where the word ends. 1 when read; 0 when the word is not a number;
// -1 when it is a fraction for an integer type. *wordEnd becomes the end of the word. The
// value of a property declared as float is the float nearest the text, as in a binary file.
inline int ParseAsciiWord(const char* p, const char* end, PlyType declared, PlyValue* out, const char** wordEnd) {
  long long i = 0;
  const char* e = ParseInteger(p, end, &i);
  if (e > p && EndsWord(e, end)) {
    *wordEnd = e;
    out->isFloat = declared == PlyType::Float32;
    out->i = i;
    out->d = double(float(i));
    return 1;
  }
  double d = 0;
  e = ParseReal(p, end, &d);
  if (e > p && EndsWord(e, end)) {
    *wordEnd = e;
    // A property declared as an integer type takes whole numbers only ("3.0" is 3).
    if (declared != PlyType::Float32 && declared != PlyType::Float64 && !(std::isfinite(d) && d == std::floor(d)))
      return -1;
    out->isFloat = true;
    out->d = declared == PlyType::Float32 ? double(float(d)) : d;
    return 1;
  }
  for (e = p; !EndsWord(e, end);) ++e;
  *wordEnd = e;
  return 0;
}

inline std::string ValueText(bool isFloat, long long i, double d) { return isFloat ? fmt::format("{}", d) : fmt::format("{}", i); }

}  // namespace plyvalues
