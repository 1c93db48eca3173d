/*
 * Reads whole numbers from environment variables and reports unusable values on standard error.
 * The reader returns nothing for an unset variable and for a bad value alike; the warner looks the
 * variable up again to tell them apart, but does not check the value itself, so it belongs after a
 * read that came back empty.
 */
#include "Setting.h"

#include <errno.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

// The value as it can be shown in one line: bytes that are not printable as \xNN.
std::string Shown(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    // Without the cast, a signed char holding 0xC3 would widen to FFFFFFC3.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c >= 0x20 && c < 0x7f) {
      out += char(c);
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", unsigned(c));
      out += hex;
    }
  }
  return out;
}

}  // namespace

std::optional<long long> WholeNumberSetting(const char* name, long long lowest, long long highest) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  const char* end = value + std::strlen(value);
  long long n = 0;
  const auto r = std::from_chars(value, end, n);
  // The number must fill the whole text: "8x" stops before the end, and "+8" or " 8" does not
  // parse.
  if (r.ec == std::errc() && r.ptr == end && n >= lowest && n <= highest) return n;
  return std::nullopt;
}

void WarnAboutSetting(const char* name, long long lowest, long long highest, const std::string& used) {
  const char* value = std::getenv(name);
  if (!value) return;
  static std::mutex lock;
  static std::vector<std::string> warned;  // "NAME=value" already named
  // The value is part of the key, so a changed value is reported again.
  const std::string setting = std::string(name) + "=" + value;
  std::lock_guard<std::mutex> hold(lock);
  if (std::find(warned.begin(), warned.end(), setting) != warned.end()) return;
  warned.push_back(setting);
  const std::string line = std::string(program_invocation_short_name) + ": " + name + "=\"" + Shown(value) +
                           "\" is not a whole number from " + std::to_string(lowest) + " to " + std::to_string(highest) +
                           "; using " + used + "\n";
  std::fputs(line.c_str(), stderr);
}
