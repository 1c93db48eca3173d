// The PLY reader's header: opening a file's bytes, the header lines, and the check that
// the announced counts fit the data.
#include "PlyLib.h"

#include <bit>
#include <string>
#include <vector>

#include <fmt/core.h>

#include "FileReport.h"
#include "Numbers.h"

namespace {

// Turns the header of a PLY file held in memory into a list of elements with typed properties,
// plus the format, the byte-swap flag and the place where the data begins. Open resets the reader
// and runs ParseHeader, which cuts the bytes into lines and gives those between "ply" and
// "end_header" to HeaderLine, from where ElementLine and PropertyLine fill the list. A property
// joins the element line last seen, so line order matters. At the end CountsFit tests the
// announced counts against the bytes left. OpenLike copies a parsed header into a second reader.
struct TypeName {
  const char* name;
  PlyType type;
};
constexpr TypeName kTypeNames[] = {
    {"char", PlyType::Int8},     {"int8", PlyType::Int8},       {"uchar", PlyType::Uint8},
    {"uint8", PlyType::Uint8},   {"short", PlyType::Int16},     {"int16", PlyType::Int16},
    {"ushort", PlyType::Uint16}, {"uint16", PlyType::Uint16},   {"int", PlyType::Int32},
    {"int32", PlyType::Int32},   {"uint", PlyType::Uint32},     {"uint32", PlyType::Uint32},
    {"float", PlyType::Float32}, {"float32", PlyType::Float32}, {"double", PlyType::Float64},
    {"float64", PlyType::Float64},
};

bool IsIntegerType(PlyType t) { return t != PlyType::Float32 && t != PlyType::Float64; }

// Splits a header line into its words.
std::vector<std::string> WordsOf(const char* p, const char* end) {
  // Any byte up to 32 separates words, so tabs and repeated spaces make no empty words. The casts
  // to unsigned char matter where char is signed: a byte above 127 would turn negative and be
  // taken for a separator.
  std::vector<std::string> words;
  while (p < end) {
    while (p < end && (unsigned char)*p <= 32) ++p;
    const char* w = p;
    while (p < end && (unsigned char)*p > 32) ++p;
    if (p > w) words.emplace_back(w, p);
  }
  return words;
}

}  // namespace

bool PlyTypeFromName(const std::string& word, PlyType* type) {
  for (const TypeName& t : kTypeNames)
    if (word == t.name) {
      *type = t.type;
      return true;
    }
  return false;
}

void PlyReader::Reset() {
  m_begin = m_pos = m_end = m_dataBegin = nullptr;
  m_path.clear();
  m_line = 1;
  m_format = PlyFormat::Ascii;
  m_swap = false;
  m_elements.clear();
  m_skippedLines = 0;
  m_firstSkippedLine = 0;
  m_firstSkippedText.clear();
  // Nothing is selected, yet the position counts as the start of element 0; SelectElement relies
  // on this pair to see that no instance has been read.
  m_selected = -1;
  m_positionElement = 0;
  m_read = 0;
  m_requests.clear();
  m_steps.clear();
  m_stepsReady = false;
}

void PlyReader::Close() { Reset(); }

int PlyReader::Open(const char* data, std::size_t size, const char* path, FileReport* report) {
  Reset();
  m_begin = m_pos = data;
  m_end = data + size;
  m_path = path ? path : "";
  return ParseHeader(report);
}

void PlyReader::OpenLike(const PlyReader& other) {
  Close();
  // The header is not parsed again: this reader starts at the other's first data byte and shares
  // the bytes. Selection, requests and item buffers are its own, so both readers advance
  // independently.
  m_begin = m_pos = m_dataBegin = other.m_dataBegin;
  m_end = other.m_end;
  m_path = other.m_path;
  m_format = other.m_format;
  m_swap = other.m_swap;
  m_elements = other.m_elements;
}

namespace {

bool IsHeaderKeyword(const std::string& w) {
  return w == "format" || w == "element" || w == "property" || w == "comment" || w == "obj_info" || w == "end_header";
}

}  // namespace

int PlyReader::ParseHeader(FileReport* report) {
  const char* path = m_path.c_str();
  const char* p = m_begin;
  bool haveFormat = false;
  m_line = 0;
  for (bool first = true;; first = false) {
    if (p >= m_end)
      return Fail(report, first ? FileError::BadHeader : FileError::Truncated, path, m_line,
                  first ? "the file is empty, not a PLY file" : "the header ends without an end_header line");
    // A header line ends in LF, CR LF, or a lone CR (files from old Macintosh tools).
    const char* lineEnd = p;
    while (lineEnd < m_end && *lineEnd != '\n' && *lineEnd != '\r') ++lineEnd;
    // CR LF has to count as one line end, so "ply\r\n" is passed whole. After end_header `next`
    // becomes the start of the data, where one byte too many or too few would shift every binary
    // value.
    const char* next = lineEnd;
    if (next < m_end && *next == '\r') ++next;
    if (next < m_end && *next == '\n') ++next;
    ++m_line;
    const std::vector<std::string> w = WordsOf(p, lineEnd);
    p = next;
    if (first) {
      if (w.size() != 1 || w[0] != "ply")
        return Fail(report, FileError::BadHeader, path, 0, "not a PLY file (it does not begin with a line \"ply\")");
    } else if (!w.empty() && w[0] == "end_header") {
      if (!haveFormat) return Fail(report, FileError::BadHeader, path, m_line, "the header has no format line");
      break;
    } else if (!HeaderLine(w, &haveFormat, report)) {
      return 0;
    }
  }
  m_pos = m_dataBegin = p;
  ++m_line;  // the first data line
  const bool littleMachine = std::endian::native == std::endian::little;
  // Big-endian data on a little-endian machine gives false != true, so its bytes are swapped.
  // Ascii values are text and have no byte order.
  m_swap = m_format != PlyFormat::Ascii && ((m_format == PlyFormat::BinaryLittleEndian) != littleMachine);
  return CountsFit(report);
}

// A header line between "ply" and "end_header", split into its words.
int PlyReader::HeaderLine(const std::vector<std::string>& w, bool* haveFormat, FileReport* report) {
  const char* path = m_path.c_str();
  if (w.empty() || w[0] == "comment" || w[0] == "obj_info") return 1;
  if (w[0] == "element") return ElementLine(w, report);
  if (w[0] == "property") return PropertyLine(w, report);
  if (!IsHeaderKeyword(w[0])) {
    // Not a line of the format: skipped, and named once.
    if (m_skippedLines++ == 0) {
      m_firstSkippedLine = m_line;
      for (const std::string& word : w) m_firstSkippedText += (m_firstSkippedText.empty() ? "" : " ") + word;
      if (m_firstSkippedText.size() > 60) m_firstSkippedText = m_firstSkippedText.substr(0, 57) + "...";
    }
    return 1;
  }
  // Only a format line gets this far: the other header words returned above, and ParseHeader takes
  // end_header itself. Words after the format name are not looked at, and a later format line
  // replaces an earlier one.
  if (w.size() < 2) return Fail(report, FileError::BadHeader, path, m_line, "the format line names no format");
  if (w[1] == "ascii")
    m_format = PlyFormat::Ascii;
  else if (w[1] == "binary_little_endian")
    m_format = PlyFormat::BinaryLittleEndian;
  else if (w[1] == "binary_big_endian")
    m_format = PlyFormat::BinaryBigEndian;
  else
    return Fail(report, FileError::BadHeader, path, m_line, "unknown format \"" + w[1] + "\"");
  *haveFormat = true;
  return 1;
}

// "element" name count.
int PlyReader::ElementLine(const std::vector<std::string>& w, FileReport* report) {
  long long count = -1;
  // The pointer returned by ParseInteger must be the word's end, so that a count with something
  // behind its digits is refused.
  if (w.size() != 3 || ParseInteger(w[2].data(), w[2].data() + w[2].size(), &count) != w[2].data() + w[2].size())
    return Fail(report, FileError::BadHeader, m_path.c_str(), m_line, "an element line needs a name and a whole-number count");
  if (count < 0)
    return Fail(report, FileError::BadValue, m_path.c_str(), m_line, fmt::format("element \"{}\" has a negative count", w[1]));
  PlyElement e;
  e.name = w[1];
  e.count = count;
  e.line = m_line;
  m_elements.push_back(std::move(e));
  return 1;
}

// "property" type name, or "property list" count-type item-type name.
int PlyReader::PropertyLine(const std::vector<std::string>& w, FileReport* report) {
  const char* path = m_path.c_str();
  if (m_elements.empty()) return Fail(report, FileError::BadHeader, path, m_line, "a property line before any element line");
  PlyProperty prop;
  if (w.size() >= 2 && w[1] == "list") {
    if (w.size() != 5 || !PlyTypeFromName(w[2], &prop.countType) || !PlyTypeFromName(w[3], &prop.type))
      return Fail(report, FileError::BadHeader, path, m_line,
                  "a list property needs a count type, an item type and a name (types: char, uchar, short, "
                  "ushort, int, uint, float, double or int8 ... float64)");
    // ReadBinaryInstance takes only the integer member `i` of a decoded count, which Decode leaves
    // at 0 for real types; a float count would read as an empty list.
    if (!IsIntegerType(prop.countType))
      return Fail(report, FileError::BadHeader, path, m_line, "the count type of a list must be an integer type");
    prop.isList = true;
    prop.name = w[4];
  } else {
    if (w.size() != 3 || !PlyTypeFromName(w[1], &prop.type))
      return Fail(report, FileError::BadHeader, path, m_line,
                  "a property needs a type and a name (types: char, uchar, short, ushort, int, uint, float, "
                  "double or int8 ... float64)");
    prop.name = w[2];
  }
  m_elements.back().properties.push_back(std::move(prop));
  return 1;
}

// The counts are claims: every instance takes some bytes, so the data must be able to hold
// them all before anything is allocated from them.
int PlyReader::CountsFit(FileReport* report) {
  const long long bytes = (long long)(m_end - m_pos);
  long long need = 0;
  for (const PlyElement& e : m_elements) {
    // The least one instance can take. A list adds only its count, because it may be empty. Three
    // float properties give 12 bytes in binary and 6 in ascii, a digit and a separator each.
    long long each = 0;
    for (const PlyProperty& prop : e.properties)
      each += m_format == PlyFormat::Ascii ? 2 : (long long)PlyTypeSize(prop.isList ? prop.countType : prop.type);
    // Without properties an instance takes no bytes, and the division below would be by zero.
    if (each == 0) continue;
    // The +1 lets the last ascii value lack its separator: "1 2 3" has 5 bytes but needs 6. The
    // division bounds the count first, so the product cannot overflow. With 1200 bytes and 12
    // each, 100 instances pass; 101 get past the division (1201 / 12 + 1 = 101) but need 1212 and
    // fail.
    if (e.count > (bytes + 1) / each + 1 || need + e.count * each > bytes + 1)
      return Fail(report, FileError::TooLarge, m_path.c_str(), e.line,
                  fmt::format("the header announces {} instances of element \"{}\", more than the {} bytes of data can hold",
                              e.count, e.name, bytes));
    need += e.count * each;
  }
  return 1;
}
