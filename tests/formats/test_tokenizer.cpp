// The line tokenizer and the token readers built on it.
#include <gtest/gtest.h>

#include <fast_float/fast_float.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Numbers.h"
#include "Tokenizer.h"

namespace {

// Each row pairs a text with the first token expected from it. The first test walks the rows, and
// the fields that matter depend on the kind: value is compared for numbers only, and a null ident
// skips the text check.
struct TokCase {
  const char* text;
  int kind;
  double value;       // integer or real value when the kind is a number
  const char* ident;  // identifier text for TK_IDENT
};
// A punctuation token has its own character code as kind, and "\x80" must give 0x80 rather than a
// negative number. "99999999999" does not fit 32 bits, so it becomes a real, and "2-3" is a real
// whose value comes from the leading 2.
const TokCase kTokCases[] = {
    {"12", TK_INT, 12, nullptr},       {"-3", TK_INT, -3, nullptr},        {"+7", TK_INT, 7, nullptr},
    {"1.5", TK_REAL, 1.5, nullptr},    {"1e3", TK_REAL, 1000, nullptr},    {"2-3", TK_REAL, 2, nullptr},
    {"-.5", TK_REAL, -0.5, nullptr},   {"a_b", TK_IDENT, 0, "a"},          {"Vertex12 x", TK_IDENT, 0, "Vertex12"},
    {"{", '{', 0, nullptr},            {"#x", '#', 0, nullptr},            {"  \r\n", TK_END, 0, nullptr},
    {"\t 0.25)", TK_REAL, 0.25, nullptr}, {"99999999999", TK_REAL, 99999999999.0, nullptr},
    {"\x80", 0x80, 0, nullptr},        {"", TK_END, 0, nullptr},
};

TEST(NextToken, FirstTokenOfText) {
  for (const TokCase& c : kTokCases) {
    SCOPED_TRACE(c.text);
    Token tok;
    const char* cur = c.text;
    const bool more = NextToken(&cur, &tok);
    EXPECT_EQ(c.kind != TK_END, more);
    EXPECT_EQ(c.kind, tok.kind);
    if (c.kind == TK_INT) {
      EXPECT_EQ(c.value, tok.intValue);
    }
    if (c.kind == TK_REAL) {
      EXPECT_EQ(c.value, tok.realValue);
    }
    if (c.ident) {
      EXPECT_EQ(c.ident, tok.text);
    }
  }
}

TEST(NextToken, WalksALine) {
  const char* cur = "Face 7 12 {tag=-2}";
  Token t;
  std::vector<int> kinds;
  while (NextToken(&cur, &t)) kinds.push_back(t.kind);
  // The sign in "=-2" belongs to the number, so "{tag=-2}" adds five kinds. The end token is not
  // among them, because the call that meets it returns false, yet it still sets the kind checked
  // next.
  EXPECT_EQ((std::vector<int>{TK_IDENT, TK_INT, TK_INT, '{', TK_IDENT, '=', TK_INT, '}'}), kinds);
  EXPECT_EQ(TK_END, t.kind);
}

TEST(NextToken, NumbersHaveTheValueOfAFullConversion) {
  // Plain decimals, integers of every length, exponents and odd runs: the token's value is
  // the one the general conversion (fast_float's) of the whole run gives.
  std::mt19937 rng(11);
  for (int i = 0; i < 20000; ++i) {
    std::string run = rng() % 3 == 0 ? "-" : "";
    // Up to 11 leading digits put runs on both sides of the 32-bit limit. Without a point, the
    // second group simply lengthens the integer.
    const int whole = int(rng() % 12), places = int(rng() % 18);
    for (int k = 0; k < whole; ++k) run.push_back(char('0' + rng() % 10));
    if (rng() % 5 != 0) run += ".";
    for (int k = 0; k < places; ++k) run.push_back(char('0' + rng() % 10));
    if (rng() % 9 == 0) run += "e" + std::to_string(int(rng() % 40) - 20);
    if (run.empty() || run[0] == 'e') continue;  // not a number
    SCOPED_TRACE(run);
    Token t;
    const char* cur = run.c_str();
    if (!NextToken(&cur, &t)) continue;
    long long integer = 0;
    double real = 0;
    const char* end = run.c_str() + run.size();
    // An integer token needs all three: the whole run consumed, a value within 32 bits, and no
    // point or exponent. "3000000000" fails the second and must come back as a real.
    if (ParseInteger(run.c_str(), end, &integer) == end && integer >= INT32_MIN && integer <= INT32_MAX &&
        run.find_first_of(".e") == std::string::npos) {
      ASSERT_EQ(TK_INT, t.kind);
      ASSERT_EQ(integer, t.intValue);
    } else {
      ASSERT_EQ(TK_REAL, t.kind);
      // A run such as "-" or "." holds no digits; from_chars then returns its start, and the
      // expected value is zero.
      if (fast_float::from_chars(run.c_str(), end, real).ptr == run.c_str()) real = 0;
      // Comparing bytes also tells -0.0 from 0.0, which == would not.
      ASSERT_EQ(0, std::memcmp(&real, &t.realValue, sizeof real));
    }
  }
}

TEST(TokenReaders, Results) {
  struct Case {
    const char* text;
    int max;
    // Zero is success, 1 means the text ended too early, 2 an unfitting token, and 3 more numbers
    // than max.
    int tuple;  // ReadNumberTuple result
    int stored;
    int list;   // ReadIntList result
  };
  const Case cases[] = {
      {"(1 2 3)", 3, 0, 3, 0}, {"(1 2.5)", 3, 0, 2, 2}, {"(1 2", 3, 1, 2, 1}, {"1 2)", 3, 2, 0, 2},
      {"(1 x)", 3, 2, 1, 2},   {"(1 2 3 4)", 3, 3, 3, 0}, {"()", 2, 0, 0, 0},  {"", 2, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double v[4] = {0, 0, 0, 0};
    // Goes in as the capacity and comes back as the count stored, also on failure: "(1 2" returns
    // 1 with 2 stored.
    int n = c.max;
    const char* cur = c.text;
    EXPECT_EQ(c.tuple, ReadNumberTuple(&cur, v, &n));
    EXPECT_EQ(c.stored, n);
    std::vector<int> list{99};
    cur = c.text;
    EXPECT_EQ(c.list, ReadIntList(&cur, list));
  }
  int value = -1;
  const char* cur = "42";
  EXPECT_EQ(0, ReadIntValue(&cur, &value));
  EXPECT_EQ(42, value);
  // The cursor now stands after "42", so a second read finds the end.
  EXPECT_EQ(1, ReadIntValue(&cur, &value));
  cur = "4.5";
  EXPECT_EQ(2, ReadIntValue(&cur, &value));
}

}  // namespace
