/*
 * Appends through a back inserter, so text already in `out` stays.
 */
#include "Format.h"

#include <iterator>

#include <fmt/format.h>

void AppendFormatted(std::string& out, fmt::string_view format, fmt::format_args args) {
  fmt::vformat_to(std::back_inserter(out), format, args);
}
