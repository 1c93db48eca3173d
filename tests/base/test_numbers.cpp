// The number readers' quick ways give what the general conversions give: value, end and
// failure, on texts that end anywhere; whole tokens are numbers only when all of them is.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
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
  return r.ptr == q ? p : r.ptr;
}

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
    const std::size_t cut = s.empty() || rng() % 4 != 0 ? s.size() : std::size_t(rng() % (s.size() + 1));
    SCOPED_TRACE(s.substr(0, cut));
    const char* end = s.data() + cut;
    double a = 7, b = 7;
    const char* ra = GeneralReal(s.data(), end, &a);
    ASSERT_EQ(ra, ParseReal(s.data(), end, &b));
    if (ra != s.data()) {
      ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a));
    }
    long long x = 7, y = 7;
    ASSERT_EQ(GeneralInteger(s.data(), end, &x), ParseInteger(s.data(), end, &y));
    ASSERT_EQ(x, y);
  }
}

TEST(WholeTokens, AreNumbersOnlyWhenAllOfThemIs) {
  const struct {
    const char* token;
    bool isLong;
    long value;
  } longs[] = {{"12", true, 12},
               {"+7", true, 7},
               {"-3", true, -3},
               {"007", true, 7},
               {"9223372036854775807", true, 9223372036854775807L},
               {"-9223372036854775808", true, -9223372036854775807L - 1},
               {"9223372036854775808", false, 0},
               {"", false, 0},
               {"+", false, 0},
               {"-", false, 0},
               {"+-3", false, 0},
               {"--3", false, 0},
               {"1.5", false, 0},
               {"1e3", false, 0},
               {"0x10", false, 0},
               {" 5", false, 0},
               {"5 ", false, 0}};
  for (const auto& c : longs) {
    SCOPED_TRACE(c.token);
    long value = 42;
    EXPECT_EQ(c.isLong, ParseWholeLong(c.token, &value));
    EXPECT_EQ(c.isLong ? c.value : 42, value);
  }
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* token;
    bool isReal;
    double value;
  } reals[] = {{"1", true, 1},        {"-2.5", true, -2.5},   {".5e3", true, 500},  {"+.5e3", true, 500},
               {"5.", true, 5},       {"-0", true, -0.0},     {"inf", true, inf},   {"-inf", true, -inf},
               {"1e400", true, inf},  {"1.5x", false, 0},     {"e5", false, 0},     {"1e", false, 0},
               {"+-1", false, 0},     {"++1", false, 0},      {"-+1", false, 0},    {"", false, 0},
               {"-", false, 0},       {".", false, 0},        {"1,5", false, 0},    {"0x1p3", false, 0}};
  for (const auto& c : reals) {
    SCOPED_TRACE(c.token);
    double value = 42;
    EXPECT_EQ(c.isReal, ParseWholeDouble(c.token, &value));
    EXPECT_EQ(c.isReal ? c.value : 42.0, value);
    if (c.isReal) {
      EXPECT_EQ(std::signbit(c.value), std::signbit(value));
    }
  }
  double value = 0;
  EXPECT_TRUE(ParseWholeDouble("nan", &value));
  EXPECT_TRUE(std::isnan(value));
}

}  // namespace
