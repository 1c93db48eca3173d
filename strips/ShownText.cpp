#include "ShownText.h"

namespace {

/// The length (2 to 4) and code point of the well-formed UTF-8 sequence at the start of
/// [p, end), or 0 when it is not one.
std::size_t Utf8Sequence(const unsigned char* p, const unsigned char* end, char32_t* code) {
  const std::size_t room = std::size_t(end - p);
  std::size_t length = 0;
  char32_t c = 0, least = 0;
  if (p[0] >= 0xC2 && p[0] <= 0xDF) length = 2, c = p[0] & 0x1F, least = 0x80;
  else if (p[0] >= 0xE0 && p[0] <= 0xEF) length = 3, c = p[0] & 0x0F, least = 0x800;
  else if (p[0] >= 0xF0 && p[0] <= 0xF4) length = 4, c = p[0] & 0x07, least = 0x10000;
  else return 0;
  if (room < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    c = (c << 6) | (p[k] & 0x3F);
  }
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  *code = c;
  return length;
}

/// Characters that print as nothing or as a mere space: C1 controls, no-break and
/// zero-width spaces, direction marks, line and paragraph separators, the byte-order mark.
bool Invisible(char32_t c) {
  return (c >= 0x80 && c <= 0xA0) || c == 0xAD || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F) ||
         (c >= 0x205F && c <= 0x206F) || c == 0x3000 || c == 0xFEFF || (c >= 0xFFF0 && c <= 0xFFFB);
}

void Escape(unsigned char byte, std::string& out) {
  static const char kHex[] = "0123456789ABCDEF";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 15];
}

}  // namespace

std::string ShownText(std::string_view text, std::size_t limit) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  const unsigned char* const stop = limit > 0 && text.size() > limit ? p + limit : end;
  std::string out;
  while (p < stop) {
    if (*p >= 0x20 && *p < 0x7F) {
      out += char(*p++);
      continue;
    }
    char32_t code = 0;
    const std::size_t length = *p >= 0x80 ? Utf8Sequence(p, end, &code) : 0;
    if (length > 0 && !Invisible(code)) {
      out.append(reinterpret_cast<const char*>(p), length);
      p += length;
    } else {
      for (std::size_t k = 0; k < (length > 0 ? length : 1); ++k) Escape(*p++, out);
    }
  }
  if (p < end) out += "...";
  return out;
}
