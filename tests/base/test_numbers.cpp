// The number readers' quick ways give what the general conversions give: value, end and
// failure, on texts that end anywhere; whole tokens are numbers only when all of them is.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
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

// Texts where a quick way could round differently from the general conversion: 16 to 19
// digits (beyond exact doubles), ties between two doubles, exponents that leave or reach
// the range of exact powers of ten, subnormals, overflow, and texts the quick ways leave
// to the general conversion (more than 19 digits, long exponents, a bare exponent mark).
TEST(Numbers, RealsRoundAsTheGeneralConversionDoes) {
  const char* const texts[] = {
      "2.699944730942671",      "0.017591066810336235",    "-2.6995026308484125",     "9007199254740992",
      "9007199254740993",       "9007199254740995",        "9007199254740993.0",      "9007199254740993e0",
      "18014398509481985",      "72057594037927933",       "0.30000000000000004",     "9999999999999999999",
      "9999999999999999999e-19", "1234567890123456789e-30", "1e22",                   "1e23",
      "8.41e21",                "9007199254740993e22",     "123456789012345678e-22",  "4.35679e-23",
      "1.7976931348623157e308", "1.7976931348623158e308",  "1.7976931348623159e308",  "2.2250738585072011e-308",
      "2.2250738585072012e-308", "4.9406564584124654e-324", "2.4703282292062328e-324", "2.4703282292062327e-324",
      "1e-400",                 "1234567890123456789e-342", "-0.0000000000000000000", "1.5E+03",
      "1.5e+0003",              "7e-0022",                 "1e-5000",                 "1e99999",
      "1.00000000000000011102230246251565404236316680908203125",                         "1.5e",
      "2.5e+",                  "12345678.12345678",       "1234567812345678.9",      "0.12345678901234567890"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const char* end = text + std::strlen(text);
    double a = 7, b = 7;
    const char* ra = GeneralReal(text, end, &a);
    ASSERT_NE(ra, text);
    EXPECT_EQ(ra, ParseReal(text, end, &b));
    EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a)) << a << " " << b;
  }
}

// An integer ends at the first byte that is no digit, whatever that byte is (the bytes
// next to '0' and '9', zero, and bytes above 127), after any number of digits.
TEST(Numbers, IntegersEndAtTheFirstOtherByte) {
  const unsigned char others[] = {'/', ':', ' ', '\n', '.', 'e', '-', 0, 0x7f, 0x80, 0xaf, 0xb0, 0xb9, 0xba, 0xc6, 0xff};
  for (const char* sign : {"", "-", "+"})
    for (int digits = 0; digits <= 20; ++digits)
      for (unsigned char other : others) {
        std::string s = sign;
        for (int i = 0; i < digits; ++i) s.push_back(char('1' + (i * 7) % 9));
        s.push_back(char(other));
        s += "12345678";
        SCOPED_TRACE(s);
        long long x = 7, y = 7;
        const char* end = s.data() + s.size();
        ASSERT_EQ(GeneralInteger(s.data(), end, &x), ParseInteger(s.data(), end, &y));
        ASSERT_EQ(x, y);
      }
}

// Doubles of every magnitude written in their shortest form and with 16 to 19 significant
// digits, in fixed and in scientific notation, read back as the general conversion reads
// them (and the shortest form as the double itself).
TEST(Numbers, WrittenDoublesReadBackAsTheGeneralConversionReadsThem) {
  std::mt19937_64 rng(29);
  for (int i = 0; i < 100000; ++i) {
    std::uint64_t bits = rng();
    if (i % 4 == 0) bits = (bits & 0x800fffffffffffffull) | (std::uint64_t(1023 + int(rng() % 60) - 30) << 52);
    double x;
    std::memcpy(&x, &bits, sizeof x);
    if (!std::isfinite(x)) continue;
    char text[400];
    const std::chars_format formats[] = {std::chars_format::fixed, std::chars_format::scientific};
    const std::chars_format format = formats[rng() % 2];
    const bool shortest = rng() % 2 == 0;
    const int precision = 15 + int(rng() % 5);
    const std::to_chars_result r = shortest ? std::to_chars(text, text + sizeof text, x, format)
                                            : std::to_chars(text, text + sizeof text, x, format, precision);
    ASSERT_EQ(std::errc(), r.ec);
    SCOPED_TRACE(std::string(text, r.ptr));
    double a = 7, b = 7;
    const char* ra = GeneralReal(text, r.ptr, &a);
    ASSERT_EQ(ra, ParseReal(text, r.ptr, &b));
    ASSERT_EQ(0, std::memcmp(&a, &b, sizeof a));
    if (shortest) {
      ASSERT_EQ(0, std::memcmp(&x, &b, sizeof x));
    }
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
