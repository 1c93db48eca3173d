// Locale-independent number conversions for the readers of both programs: decimal reals
// and integers at the start of a text, and whole tokens as numbers.
#pragma once

#include <charconv>
#include <cstdint>
#include <string_view>
#include <system_error>

#include <fast_float/fast_float.h>

/// Reads the longest prefix of [p, end) that forms a decimal real ("%lf"-like: optional
/// sign, digits, fraction, exponent; "inf" and "nan" too). Returns the end of what was
/// read, or p when nothing could be read. Values beyond the double range give +-inf.
inline const char* ParseReal(const char* p, const char* end, double* out) {
  const char* q = p;
  if (q < end && *q == '+') ++q;  // fast_float does not take a leading '+'
  // A plain decimal of at most 15 digits ("-12.375"), not followed by anything that could
  // continue it, is the quotient of two exact doubles, which the division rounds
  // correctly: the value fast_float gives, found without its general machinery.
  {
    const char* c = q;
    const bool negative = c < end && *c == '-';
    if (negative) ++c;
    unsigned long long m = 0;
    int digits = 0, places = 0;
    while (c < end && unsigned(*c - '0') < 10 && digits < 16) m = m * 10 + unsigned(*c++ - '0'), ++digits;
    if (c < end && *c == '.') {
      ++c;
      while (c < end && unsigned(*c - '0') < 10 && digits < 16) m = m * 10 + unsigned(*c++ - '0'), ++digits, ++places;
    }
    const bool continues = c < end && (unsigned(*c - '0') < 10 || *c == '.' || *c == 'e' || *c == 'E');
    if (digits >= 1 && digits <= 15 && !continues) {
      constexpr double kPowers[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
      const double value = double(m) / kPowers[places];
      *out = negative ? -value : value;
      return c;
    }
  }
  auto r = fast_float::from_chars(q, end, *out);
  if (r.ptr == q) return p;
  return r.ptr;
}

/// Reads an optional sign and decimal digits as a 64-bit integer ("%ld"-like). Returns the
/// end of what was read, or p when there is no digit or the value does not fit.
inline const char* ParseInteger(const char* p, const char* end, long long* out) {
  const char* q = p;
  bool negative = false;
  if (q < end && (*q == '+' || *q == '-')) {
    negative = *q == '-';
    ++q;
  }
  unsigned long long value = 0;
  // Up to 18 digits cannot overflow; longer runs go through from_chars.
  const char* c = q;
  while (c < end && c - q < 18 && unsigned(*c - '0') < 10) value = value * 10 + unsigned(*c++ - '0');
  if (c > q && (c == end || unsigned(*c - '0') >= 10)) {
    *out = negative ? -(long long)value : (long long)value;
    return c;
  }
  value = 0;
  auto r = std::from_chars(q, end, value);
  if (r.ptr == q || r.ec != std::errc()) return p;
  if (negative ? value > 9223372036854775808ull : value > 9223372036854775807ull) return p;
  *out = negative ? (long long)(0 - value) : (long long)value;
  return r.ptr;
}

/// The whole token as a decimal integer with an optional sign ("12", "-3", "+7"); false
/// for anything else or a value beyond the range of long.
inline bool ParseWholeLong(std::string_view t, long* out) {
  const char* const begin = t.data();
  const char* const end = begin + t.size();
  long long value = 0;
  const char* q = ParseInteger(begin, end, &value);
  if (q == begin || q != end) return false;
  *out = long(value);
  static_assert(sizeof(long) == sizeof(long long), "ParseInteger reads 64-bit values");
  return true;
}

/// The whole token as a decimal real ("1", "-2.5", "+.5e3", "inf", "nan"); false for
/// anything else and for a sign after "+". Values beyond the double range give +-inf.
inline bool ParseWholeDouble(std::string_view t, double* out) {
  const char* const begin = t.data();
  const char* const end = begin + t.size();
  if (t.size() >= 2 && t[0] == '+' && (t[1] == '+' || t[1] == '-')) return false;
  double value = 0;
  const char* q = ParseReal(begin, end, &value);
  if (q == begin || q != end) return false;
  *out = value;
  return true;
}

inline bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
