// The line tokenizer of the M and OBJ readers: identifiers, integers, reals, single
// punctuation characters and the end of the text, and the small token readers built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Numbers.h"

enum TokenKind { TK_INT = 256, TK_REAL = 257, TK_IDENT = 258, TK_END = 259, TK_NONE = 260 };

/// One token. For a punctuation character `kind` is the character's code (below 256).
struct Token {
  int kind = TK_NONE;
  int intValue = 0;
  double realValue = 0;
  std::string text;  // the identifier, for TK_IDENT
};

/// Reads one token from a NUL-terminated text and advances the cursor. Returns false at the
/// end of the text (kind TK_END).
bool NextToken(const char** cursor, Token* token);

/// The same token with its identifier left in the text instead of copied: what the
/// readers use inside.
struct TokenView {
  int kind = TK_NONE;
  int intValue = 0;
  double realValue = 0;
  const char* text = nullptr;  // for TK_IDENT: the identifier's first character
  int length = 0;              // and its length
  /// An identifier with exactly this text.
  template <std::size_t N>
  bool Is(const char (&word)[N]) const {
    return kind == TK_IDENT && length == int(N - 1) && std::memcmp(text, word, N - 1) == 0;
  }
};
inline bool NextToken(const char** cursor, TokenView* token);

/// An integer or a real token.
inline bool IsNumber(const TokenView& t) { return t.kind == TK_INT || t.kind == TK_REAL; }
/// The value of a number token as a double.
inline double NumberOf(const TokenView& t) { return t.kind == TK_INT ? double(t.intValue) : t.realValue; }

/// 0 and the value for an integer token, 1 at the end of the text, 2 for any other token.
int ReadIntValue(const char** cursor, int* out);
/// "(" then up to *count numbers, then ")". Returns 0 at ")", 1 when the text ends first,
/// 2 on a missing "(" or a token that is not a number, 3 when more numbers follow than
/// *count; *count becomes the number of values stored.
int ReadNumberTuple(const char** cursor, double* values, int* count);
/// Empties the list, then "(" and integers up to ")". Returns 0 at ")", 1 when the text
/// ends first, 2 on a missing "(" or a token that is not an integer.
int ReadIntList(const char** cursor, std::vector<int>& list);
/// Skips one face-attribute value: one token, and one more when that token is "(".
void SkipValue(const char** cursor);

// ---------------------------------------------------------------------------------------
// The tokenizer, inline: the readers call it for every token.

namespace tokenizer {

// Character classes of the tokenizer.
enum : unsigned char { kBlank = 1, kLetter = 2, kDigit = 4, kNumberStart = 8, kInNumber = 16 };

struct CharClasses {
  unsigned char of[256] = {};
  constexpr CharClasses() {
    for (int c = 1; c <= 32; ++c) of[c] = kBlank;
    for (int c = 'a'; c <= 'z'; ++c) of[c] = kLetter;
    for (int c = 'A'; c <= 'Z'; ++c) of[c] = kLetter;
    for (int c = '0'; c <= '9'; ++c) of[c] = kDigit | kNumberStart | kInNumber;
    for (int c : {'+', '-', '.'}) of[c] = kNumberStart | kInNumber;
    of[int('e')] |= kInNumber;
    of[int('E')] |= kInNumber;
  }
};
inline constexpr CharClasses kClasses;

}  // namespace tokenizer

// A number token at p (a digit, sign or point): the longest run of digits, signs, points
// and exponent letters. It is an integer when it is digits with at most a sign before them
// and the value fits 32 bits, else a real read from the run as far as it goes. Returns the
// end of the run.
inline const unsigned char* ScanNumber(const unsigned char* p, TokenView* token) {
  using namespace tokenizer;
  const unsigned char* cls = kClasses.of;
  const unsigned char* start = p;
  const bool sign = *p == '+' || *p == '-';
  const unsigned char* digits = sign ? p + 1 : p;
  p = digits;
  std::uint64_t value = 0;
  for (unsigned d; (d = unsigned(*p) - '0') < 10; ++p) value = value * 10 + d;  // wraps for long runs; checked below
  const std::ptrdiff_t count = p - digits;
  const bool integer = count > 0 && !(cls[*p] & kInNumber);
  if (integer && count <= 9) {
    token->kind = TK_INT;
    token->intValue = *start == '-' ? -int(value) : int(value);
    return p;
  }
  // A plain decimal ("-12.375") of at most 15 digits is the quotient of two exact doubles,
  // which the division rounds correctly: the value any correct conversion gives.
  if (!integer && *p == '.') {
    const unsigned char* fraction = ++p;
    for (unsigned d; (d = unsigned(*p) - '0') < 10; ++p) value = value * 10 + d;
    const std::ptrdiff_t places = p - fraction;
    if (!(cls[*p] & kInNumber) && count + places >= 1 && count + places <= 15) {
      constexpr double kPowers[16] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
      const double real = double(value) / kPowers[places];
      token->kind = TK_REAL;
      token->realValue = *start == '-' ? -real : real;
      return p;
    }
  }
  while (cls[*p] & kInNumber) ++p;
  const char* s = reinterpret_cast<const char*>(start);
  const char* e = reinterpret_cast<const char*>(p);
  long long wide = 0;
  if (integer && ParseInteger(s, e, &wide) == e && wide >= INT32_MIN && wide <= INT32_MAX) {
    token->kind = TK_INT;
    token->intValue = int(wide);
  } else {
    // A run that is not an int (or does not fit one) reads as a real, as far as it can.
    double real = 0;
    if (ParseReal(s, e, &real) == s) real = 0;
    token->kind = TK_REAL;
    token->realValue = real;
  }
  return p;
}

inline bool NextToken(const char** cursor, TokenView* token) {
  using namespace tokenizer;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(*cursor);
  const unsigned char* cls = kClasses.of;
  while (cls[*p] & kBlank) ++p;
  if (*p == 0) {
    token->kind = TK_END;
    *cursor = reinterpret_cast<const char*>(p);
    return false;
  }
  const unsigned char* start = p;
  if (cls[*p] & kLetter) {
    while (cls[*p] & (kLetter | kDigit)) ++p;
    token->kind = TK_IDENT;
    token->text = reinterpret_cast<const char*>(start);
    token->length = int(p - start);
  } else if (!(cls[*p] & kNumberStart)) {
    token->kind = *p;
    ++p;
  } else {
    p = ScanNumber(p, token);
  }
  *cursor = reinterpret_cast<const char*>(p);
  return true;
}
