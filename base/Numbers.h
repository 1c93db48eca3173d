// Locale-independent number conversions for the readers of both programs: decimal reals
// and integers at the start of a text, and whole tokens as numbers.
#pragma once

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fast_float/fast_float.h>

namespace number_detail {

/// Eight bytes as a little-endian word, first byte lowest.
inline std::uint64_t Word(const char* c) {
  static_assert(std::endian::native == std::endian::little, "the digits are taken from a little-endian word");
  std::uint64_t word;
  std::memcpy(&word, c, 8);
  return word;
}
/// The high bit of every byte of the word that is not a digit; the lowest one set is
/// exactly the first such byte (the bytes below it, all digits, carry nothing into it).
inline std::uint64_t OtherBytes(std::uint64_t word) {
  return ((word + 0x4646464646464646ull) | (word - 0x3030303030303030ull)) & 0x8080808080808080ull;
}
/// The value of the first n (1 to 7) digits of the word: they are moved to its top and
/// the bytes below them become '0'.
inline std::uint32_t FirstDigits(std::uint64_t word, int n) {
  const int shift = 8 * (8 - n);
  return fast_float::parse_eight_digits_unrolled(word << shift | (0x3030303030303030ull >> (64 - shift)));
}

/// Appends the run of digits at c to m, counting them in `digits`, eight or the rest of
/// the run at a time while 19 digits are not exceeded, then one by one up to 20 (which
/// marks a run too long for m). Returns the end of what was read.
inline const char* AppendDigits(const char* c, const char* end, unsigned long long& m, int& digits) {
  static constexpr std::uint32_t kTens[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  while (end - c >= 8) {
    const std::uint64_t word = Word(c);
    const std::uint64_t others = OtherBytes(word);
    if (others == 0) {
      if (digits > 11) break;
      m = m * 100000000 + fast_float::parse_eight_digits_unrolled(word);
      c += 8, digits += 8;
      continue;
    }
    const int n = __builtin_ctzll(others) / 8;
    if (n == 0) return c;
    if (digits + n > 19) break;
    m = m * kTens[n] + FirstDigits(word, n);
    digits += n;
    return c + n;
  }
  while (c < end && unsigned(*c - '0') < 10 && digits < 20) m = m * 10 + unsigned(*c++ - '0'), ++digits;
  return c;
}

/// ParseReal for what its quick way leaves: the general conversion from q on (after a '+'
/// at p, if any).
[[gnu::noinline]] inline const char* ParseRealInGeneral(const char* p, const char* q, const char* end, double* out) {
  auto r = fast_float::from_chars(q, end, *out);
  if (r.ptr == q) return p;
  return r.ptr;
}

}  // namespace number_detail

/// Reads the longest prefix of [p, end) that forms a decimal real ("%lf"-like: optional
/// sign, digits, fraction, exponent; "inf" and "nan" too). Returns the end of what was
/// read, or p when nothing could be read. Values beyond the double range give +-inf.
inline const char* ParseReal(const char* p, const char* end, double* out) {
  const char* q = p;
  if (q < end && *q == '+') ++q;  // fast_float does not take a leading '+'
  // A decimal of at most 19 digits with an optional exponent of at most 4 digits ("-12.375",
  // "2.699944730942671", "1.5e-7"), not followed by anything that could continue it, is
  // read in one pass: its digits form a 64-bit integer m and the value is m * 10^q. When m
  // and 10^|q| are both exact doubles, one division or multiplication rounds correctly;
  // otherwise fast_float's own computation for m and q gives the value, unless it cannot
  // decide, which the general conversion then does. All round to nearest: the value
  // fast_float gives, bit for bit.
  {
    using number_detail::AppendDigits;
    const char* c = q;
    const bool negative = c < end && *c == '-';
    if (negative) ++c;
    unsigned long long m = 0;
    int digits = 0, places = 0;
    c = AppendDigits(c, end, m, digits);
    if (c < end && *c == '.') {
      const int whole = digits;
      c = AppendDigits(c + 1, end, m, digits);
      places = digits - whole;
    }
    int exponent = 0;
    bool plain = digits >= 1 && digits <= 19;
    if (plain && c < end && (*c == 'e' || *c == 'E')) {
      const char* e = c + 1;
      const bool down = e < end && *e == '-';
      if (e < end && (*e == '-' || *e == '+')) ++e;
      const char* first = e;
      while (e < end && unsigned(*e - '0') < 10 && e - first < 5) exponent = exponent * 10 + int(*e++ - '0');
      plain = e > first && e - first <= 4;
      if (down) exponent = -exponent;
      c = e;
    }
    const bool continues = c < end && (unsigned(*c - '0') < 10 || *c == '.' || *c == 'e' || *c == 'E');
    if (plain && !continues) {
      static constexpr double kPowers[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
      const int power = exponent - places;
      if (m <= (1ull << 53) && power >= -22 && power <= 22) {
        const double value = power < 0 ? double(m) / kPowers[-power] : double(m) * kPowers[power];
        *out = negative ? -value : value;
        return c;
      }
      const fast_float::adjusted_mantissa am = fast_float::compute_float<fast_float::binary_format<double>>(power, m);
      if (am.power2 >= 0) {
        fast_float::to_float(negative, am, *out);
        return c;
      }
    }
  }
  return number_detail::ParseRealInGeneral(p, q, end, out);
}

namespace number_detail {

/// ParseInteger for what its quick way leaves: the digits from q on (after the sign at p,
/// if any), one by one.
[[gnu::noinline]] inline const char* ParseIntegerByDigits(const char* p, const char* q, const char* end, bool negative,
                                                          long long* out) {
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

}  // namespace number_detail

/// Reads an optional sign and decimal digits as a 64-bit integer ("%ld"-like). Returns the
/// end of what was read, or p when there is no digit or the value does not fit.
inline const char* ParseInteger(const char* p, const char* end, long long* out) {
  const char* q = p;
  bool negative = false;
  if (q < end && (*q == '+' || *q == '-')) {
    negative = *q == '-';
    ++q;
  }
  // Up to seven digits followed by a non-digit, with eight bytes to look at, in one step.
  if (end - q >= 8) {
    const std::uint64_t word = number_detail::Word(q);
    if (const std::uint64_t others = number_detail::OtherBytes(word)) {
      const int n = __builtin_ctzll(others) / 8;  // the digits before the first other byte
      if (n == 0) return p;
      const long long value = number_detail::FirstDigits(word, n);
      *out = negative ? -value : value;
      return q + n;
    }
  }
  return number_detail::ParseIntegerByDigits(p, q, end, negative, out);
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
