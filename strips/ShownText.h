// Text from a file or a command line as a message shows it: every byte that would not
// show as itself (control characters, bytes that are not UTF-8, invisible characters such
// as a byte-order mark) written as \xNN.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// `text` with every byte that does not show as itself escaped as \xNN; longer than
/// `limit` characters of the original, the rest is cut and "..." added (0: no limit).
std::string ShownText(std::string_view text, std::size_t limit = 0);
