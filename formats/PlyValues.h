// The value conversions of the PLY reader, inline where every value passes: ascii words,
// binary values in either byte order, and the conversion to the type a request stores.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include <fmt/core.h>

#include "Numbers.h"
#include "PlyLib.h"

namespace plyvalues {

inline bool EndsWord(const char* p, const char* end) { return p == end || (unsigned char)*p <= 32; }

// The ascii value of a property declared with type `declared` at p: the word from p up to
// white space or the end, read as an integer, else as a real; the number is read where it
// stands and must end where the word ends. 1 when read; 0 when the word is not a number;
// -1 when it is a fraction for an integer type. *wordEnd becomes the end of the word.
inline int ParseAsciiWord(const char* p, const char* end, PlyType declared, PlyValue* out, const char** wordEnd) {
  long long i = 0;
  const char* e = ParseInteger(p, end, &i);
  if (e > p && EndsWord(e, end)) {
    *wordEnd = e;
    out->isFloat = false;
    out->i = i;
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
    out->d = d;
    return 1;
  }
  for (e = p; !EndsWord(e, end);) ++e;
  *wordEnd = e;
  return 0;
}

// The bits of a value of the size of Bits at p, their bytes reversed when `swap` is set.
template <class Bits>
inline Bits LoadBits(const char* p, bool swap) {
  Bits u;
  std::memcpy(&u, p, sizeof u);
  if (!swap) return u;
  if constexpr (sizeof u == 8) return __builtin_bswap64(u);
  if constexpr (sizeof u == 4) return __builtin_bswap32(u);
  if constexpr (sizeof u == 2) return __builtin_bswap16(u);
  return u;
}

template <class T, class Bits>
inline T As(Bits u) {
  T v;
  std::memcpy(&v, &u, sizeof v);
  return v;
}

inline PlyValue Decode(const char* p, PlyType type, bool swap) {
  PlyValue out;
  switch (type) {
    case PlyType::Int8: out.i = std::int8_t(p[0]); break;
    case PlyType::Uint8: out.i = (unsigned char)p[0]; break;
    case PlyType::Int16: out.i = As<std::int16_t>(LoadBits<std::uint16_t>(p, swap)); break;
    case PlyType::Uint16: out.i = LoadBits<std::uint16_t>(p, swap); break;
    case PlyType::Int32: out.i = As<std::int32_t>(LoadBits<std::uint32_t>(p, swap)); break;
    case PlyType::Uint32: out.i = LoadBits<std::uint32_t>(p, swap); break;
    case PlyType::Float32: out.isFloat = true; out.d = As<float>(LoadBits<std::uint32_t>(p, swap)); break;
    case PlyType::Float64: out.isFloat = true; out.d = As<double>(LoadBits<std::uint64_t>(p, swap)); break;
  }
  return out;
}

// PlyStoreValue with the conversions the mesh readers ask for most done in place.
inline bool StoreValue(const PlyValue& v, PlyType type, void* dst) {
  if (type == PlyType::Float32) {
    const float f = v.isFloat ? float(v.d) : float(v.i);
    std::memcpy(dst, &f, 4);
    return true;
  }
  if (type == PlyType::Int32 && !v.isFloat && v.i >= INT32_MIN && v.i <= INT32_MAX) {
    const std::int32_t x = std::int32_t(v.i);
    std::memcpy(dst, &x, 4);
    return true;
  }
  return PlyStoreValue(v, type, dst);
}

inline bool StoreValue(bool isFloat, long long i, double d, PlyType type, void* dst) {
  PlyValue v;
  v.isFloat = isFloat;
  v.i = i;
  v.d = d;
  return StoreValue(v, type, dst);
}

// Copies `count` values of `size` bytes (1, 2, 4 or 8), the bytes of each reversed when
// `swap` is set.
template <class Bits>
inline void CopyBits(unsigned char* dst, const char* src, std::size_t count, bool swap) {
  for (std::size_t i = 0; i < count; ++i) {
    const Bits u = LoadBits<Bits>(src + i * sizeof(Bits), swap);
    std::memcpy(dst + i * sizeof(Bits), &u, sizeof u);
  }
}

inline void CopyValues(unsigned char* dst, const char* src, std::size_t count, std::size_t size, bool swap) {
  switch (size) {
    case 8: return CopyBits<std::uint64_t>(dst, src, count, swap);
    case 4: return CopyBits<std::uint32_t>(dst, src, count, swap);
    case 2: return CopyBits<std::uint16_t>(dst, src, count, swap);
    default: return CopyBits<std::uint8_t>(dst, src, count, false);
  }
}

inline std::string ValueText(bool isFloat, long long i, double d) { return isFloat ? fmt::format("{}", d) : fmt::format("{}", i); }

}  // namespace plyvalues
