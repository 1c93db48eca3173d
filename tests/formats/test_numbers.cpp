// The number readers' quick ways give what the general conversions give: value, end and
// failure, on texts that end anywhere.
#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>

#include "Numbers.h"

namespace {

// The general conversions the readers rest on.
const char* GeneralReal(const char* p, const char* end, double* out) {
  const char* q = p;
  if (q < end && *q == '+') ++q;
  auto r = fast_float::from_chars(q, end, *out);
  // A text without a number, such as a lone "+", gives back p and not p + 1: the skipped sign does
  // not count as something read.
  return r.ptr == q ? p : r.ptr;
}

// The sign is taken off by hand because from_chars accepts no plus. The digits are read unsigned
// so that 9223372036854775808, the magnitude of the smallest long long, still fits.
const char* GeneralInteger(const char* p, const char* end, long long* out) {
  const char* q = p;
  const bool negative = q < end && *q == '-';
  if (q < end && (*q == '+' || *q == '-')) ++q;
  unsigned long long value = 0;
  auto r = std::from_chars(q, end, value);
  if (r.ptr == q || r.ec != std::errc()) return p;
  if (negative ? value > 9223372036854775808ull : value > 9223372036854775807ull) return p;
  *out = negative ? (long long)(0 - value) : (long long)value;
  return r.ptr;
}

std::string RandomNumberText(std::mt19937_64& rng) {
  static const char kOthers[] = "0123456789.+-eE x";
  std::string s;
  if (rng() % 3 == 0) s += rng() % 2 ? "-" : "+";
  const int whole = int(rng() % 21), places = int(rng() % 18);
  for (int i = 0; i < whole; ++i) s.push_back(char('0' + rng() % 10));
  if (rng() % 3 != 0) s += ".";
  for (int i = 0; i < places; ++i) s.push_back(char('0' + rng() % 10));
  if (rng() % 4 == 0) s.push_back(kOthers[rng() % (sizeof kOthers - 1)]);
  if (rng() % 8 == 0) s += std::to_string(int(rng() % 30));
  return s;
}

TEST(Numbers, QuickWaysGiveTheGeneralResults) {
  std::mt19937_64 rng(17);
  for (int i = 0; i < 200000; ++i) {
    const std::string s = RandomNumberText(rng);
    // About one text in four is cut short while its other characters stay in memory behind end, so
    // a reader that runs past end can give a different result.
    const std::size_t cut = s.empty() || rng() % 4 != 0 ? s.size() : std::size_t(rng() % (s.size() + 1));
    SCOPED_TRACE(s.substr(0, cut));
    const char* end = s.data() + cut;
    double a = 7, b = 7;
    const char* ra = GeneralReal(s.data(), end, &a);
    ASSERT_EQ(ra, ParseReal(s.data(), end, &b));
    // Bytes are compared because == would take -0.0 and 0.0 as equal.
    if (ra != s.data()) {
      ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a));
    }
    long long x = 7, y = 7;
    ASSERT_EQ(GeneralInteger(s.data(), end, &x), ParseInteger(s.data(), end, &y));
    // x stays 7 when nothing is read, so ParseInteger has to leave its output alone on failure
    // too.
    ASSERT_EQ(x, y);
  }
}

}  // namespace
