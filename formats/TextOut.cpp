/*
 * Appends text to the end of m_text, which keeps growing until Flush hands it on and clears it.
 */
#include "TextOut.h"

#include <iterator>

#include <fmt/format.h>

void TextOut::Format(fmt::string_view format, fmt::format_args args) {
  fmt::vformat_to(std::back_inserter(m_text), format, args);
}

void TextOut::PutCountedList(int count, const int* values) {
  Print("{} ", count);
  for (int i = 0; i < count; ++i) Print("{} ", values[i]);
  m_text.push_back('\n');
}
