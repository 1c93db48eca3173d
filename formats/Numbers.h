// Locale-independent number conversions for the readers.
#pragma once

#include <charconv>
#include <cstdint>

#include <fast_float/fast_float.h>

/// Reads the longest prefix of [p, end) that forms a decimal real ("%lf"-like: optional
/// sign, digits, fraction, exponent; "inf" and "nan" too). Returns the end of what was
/// read, or p when nothing could be read. Values beyond the double range give +-inf.
inline const char* ParseReal(const char* p, const char* end, double* out) {
  const char* q = p;
  if (q < end && *q == '+') ++q;  // fast_float does not take a leading '+'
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
  auto r = std::from_chars(q, end, value);
  if (r.ptr == q || r.ec != std::errc()) return p;
  if (negative ? value > 9223372036854775808ull : value > 9223372036854775807ull) return p;
  *out = negative ? (long long)(0 - value) : (long long)value;
  return r.ptr;
}

inline bool IsAsciiDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
