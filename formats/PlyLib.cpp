// The PLY reader's element data: selecting an element, requests, and reading and skipping
// instances.
#include "PlyLib.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include <fmt/core.h>

#include "FileReport.h"
#include "Numbers.h"
#include "PlyValues.h"

using namespace plyvalues;

namespace {

// Moves through the data behind the header and stores the wanted values of each instance in the
// caller's record. SelectElement skips to an element and empties the requests, so RequestProperty
// and RequestList have to follow it and come before reading. Ascii instances are then read value
// by value through ReadScalar and ReadList; binary ones follow the steps that PrepareSteps derives
// from the declared types and the requests. All of them share m_pos, the next unread byte, and
// m_read, the number of instances done. Faults found in the data are reported through DataFail,
// with element and instance.
void IntegerRange(PlyType t, long long* lo, long long* hi) {
  switch (t) {
    case PlyType::Int8: *lo = -128; *hi = 127; return;
    case PlyType::Uint8: *lo = 0; *hi = 255; return;
    case PlyType::Int16: *lo = -32768; *hi = 32767; return;
    case PlyType::Uint16: *lo = 0; *hi = 65535; return;
    case PlyType::Int32: *lo = -2147483648LL; *hi = 2147483647LL; return;
    // Uint32 ends here, but so would the real types; PlyStoreValue has dealt with those before it
    // asks for a range.
    default: *lo = 0; *hi = 4294967295LL; return;
  }
}

}  // namespace

// Keeps one Request per property at the property's own index, which the readers and PrepareSteps
// rely on. Replacing the entries also empties their item buffers, so list addresses stored in
// earlier records no longer hold.
void PlyReader::ClearRequests(int element) {
  m_stepsReady = false;
  m_requests.assign(m_elements[std::size_t(element)].properties.size(), Request());
}

// Called by ReadBinaryInstance when m_stepsReady is false. The steps hold copies of what the
// requests say, so whatever changes a request must clear that flag, or instances would still be
// stored by the old plan. Needs a selected element.
void PlyReader::PrepareSteps() {
  const std::vector<PlyProperty>& props = m_elements[std::size_t(m_selected)].properties;
  m_steps.assign(props.size(), BinaryStep());
  for (std::size_t k = 0; k < props.size(); ++k) {
    const PlyProperty& prop = props[k];
    const Request& r = m_requests[k];
    BinaryStep& s = m_steps[k];
    s.property = int(k);
    s.type = prop.type;
    s.stored = r.stored;
    s.countType = prop.countType;
    s.countStored = r.countStored;
    s.size = PlyTypeSize(prop.type);
    s.countSize = PlyTypeSize(prop.countType);
    s.storedSize = PlyTypeSize(r.stored);
    s.offset = r.offset;
    s.countOffset = r.countOffset;
    const bool same = prop.type == r.stored;
    // The order of the tests decides. Float32 into Float64 also counts as "not same", so Widen4
    // has to be asked before Convert. A float wanted as a double becomes Widen4, an int wanted as
    // an int Copy4, a uchar wanted as a uchar Copy, and an int wanted as a float Convert. Lists
    // have no widening case: float items wanted as doubles go through ConvertList.
    if (!prop.isList)
      s.action = !r.wanted                                                   ? BinaryStep::Skip
                 : prop.type == PlyType::Float32 && r.stored == PlyType::Float64 ? BinaryStep::Widen4
                 : !same                                                     ? BinaryStep::Convert
                 : s.size == 4                                               ? BinaryStep::Copy4
                                                                             : BinaryStep::Copy;
    else
      s.action = !r.wanted ? BinaryStep::SkipList
                 : !same   ? BinaryStep::ConvertList
                 : s.size == 4 ? BinaryStep::CopyList4
                               : BinaryStep::CopyList;
  }
  m_stepsReady = true;
}

// Neither `index` nor `at` is checked. Setting m_read to `instance` keeps the remaining count
// right, so reading still stops at the element's end and messages name the true instance.
void PlyReader::SelectAt(int index, long long instance, const char* at) {
  m_selected = m_positionElement = index;
  m_read = instance;
  m_pos = at;
  ClearRequests(index);
}

// `instance` counts from 0 and is printed from 1.
int PlyReader::DataFail(FileReport* report, FileError code, int element, long long instance, const std::string& what) {
  const PlyElement& e = m_elements[std::size_t(element)];
  return Fail(report, code, m_path.c_str(), Line(),
              fmt::format("element \"{}\", instance {} of {}: {}", e.name, instance + 1, e.count, what));
}

PlyValue PlyDecodeBinary(const char* p, PlyType type, bool swap) { return Decode(p, type, swap); }

// In an ascii file a word that cannot be read leaves m_pos at its start, while missing data leaves
// m_pos at m_end. ReadScalar and ReadList tell a bad number from a truncated file by that
// difference. The binary branch serves the list counts that SkipInstances has to read.
[[gnu::always_inline]] inline bool PlyReader::ReadValue(PlyType type, Value* out) {
  if (m_format == PlyFormat::Ascii) {
    while (m_pos < m_end && (unsigned char)*m_pos <= 32) {
      if (*m_pos == '\n') ++m_line;
      ++m_pos;
    }
    if (m_pos >= m_end) {
      m_valueError = "the data ends before it";
      return false;
    }
    const char* q = nullptr;
    const int parsed = ParseAsciiWord(m_pos, m_end, type, out, &q);
    if (parsed < 0) {
      m_valueError = "\"" + std::string(m_pos, std::size_t(std::min<long long>(q - m_pos, 24))) +
                     "\" is not a whole number, but the property is declared as an integer";
      return false;
    }
    if (parsed == 0) {
      m_valueError = "cannot read \"" + std::string(m_pos, std::size_t(std::min<long long>(q - m_pos, 24))) + "\" as a number";
      return false;
    }
    m_pos = q;
    return true;
  }
  const std::size_t size = PlyTypeSize(type);
  if (m_end - m_pos < std::ptrdiff_t(size)) {
    m_valueError = "the file ends inside it";
    return false;
  }
  *out = Decode(m_pos, type, m_swap);
  m_pos += size;
  return true;
}

bool PlyReader::SkipValue(PlyType type) {
  if (m_format != PlyFormat::Ascii) {
    const std::size_t size = PlyTypeSize(type);
    if (m_end - m_pos < std::ptrdiff_t(size)) {
      m_valueError = "the file ends inside it";
      return false;
    }
    m_pos += size;
    return true;
  }
  // A skipped word is passed over without being parsed, so text that is no number goes unreported
  // in a property nobody asked for. Line ends still have to be counted for later messages.
  while (m_pos < m_end && (unsigned char)*m_pos <= 32) {
    if (*m_pos == '\n') ++m_line;
    ++m_pos;
  }
  if (m_pos >= m_end) {
    m_valueError = "the data ends before it";
    return false;
  }
  while (m_pos < m_end && (unsigned char)*m_pos > 32) ++m_pos;
  return true;
}

bool PlyStoreValue(const PlyValue& value, PlyType type, void* dst) {
  const bool isFloat = value.isFloat;
  const long long i = value.i;
  const double d = value.d;
  switch (type) {
    case PlyType::Float32: {
      const float f = isFloat ? float(d) : float(i);
      std::memcpy(dst, &f, 4);
      return true;
    }
    case PlyType::Float64: {
      const double v = isFloat ? d : double(i);
      std::memcpy(dst, &v, 8);
      return true;
    }
    default: break;
  }
  long long lo, hi;
  IntegerRange(type, &lo, &hi);
  long long x = i;
  // The range is tested before the cast, because converting a double outside the range of long
  // long is undefined. The cast drops the fraction: for Uint8, 254.7 is stored as 254, while 255.5
  // and -0.5 are refused.
  if (isFloat) {
    if (!(d >= double(lo) && d <= double(hi))) return false;  // NaN fails too
    x = (long long)d;
  }
  if (x < lo || x > hi) return false;
  switch (type) {
    case PlyType::Int8: { const std::int8_t v = std::int8_t(x); std::memcpy(dst, &v, 1); break; }
    case PlyType::Uint8: { const std::uint8_t v = std::uint8_t(x); std::memcpy(dst, &v, 1); break; }
    case PlyType::Int16: { const std::int16_t v = std::int16_t(x); std::memcpy(dst, &v, 2); break; }
    case PlyType::Uint16: { const std::uint16_t v = std::uint16_t(x); std::memcpy(dst, &v, 2); break; }
    case PlyType::Int32: { const std::int32_t v = std::int32_t(x); std::memcpy(dst, &v, 4); break; }
    default: { const std::uint32_t v = std::uint32_t(x); std::memcpy(dst, &v, 4); break; }
  }
  return true;
}

// 1 and the count of a list, or 0 with `why`: a count that cannot be read, is negative or
// not whole, or announces more items than the rest of the file can hold.
[[gnu::always_inline]] inline int PlyReader::ReadListCount(const PlyProperty& prop, long long* count, std::string* why) {
  Value v;
  if (!ReadValue(prop.countType, &v)) {
    *why = "the count of list \"" + prop.name + "\": " + m_valueError;
    return 0;
  }
  long long n = v.i;
  if (v.isFloat) {
    // Written as a negated range so that NaN is refused as well. The limit 9e15 lies below 2^53,
    // where a double still holds every whole number exactly, and well within long long.
    if (!(v.d >= 0 && v.d <= 9e15) || v.d != std::floor(v.d)) {
      *why = "the count of list \"" + prop.name + "\" is not a whole number";
      return 0;
    }
    n = (long long)v.d;
  }
  if (n < 0) {
    *why = fmt::format("list \"{}\" has a negative count ({})", prop.name, n);
    return 0;
  }
  // Binary items take their size each; ascii items at least a digit and a separator, the
  // last one possibly without its separator.
  const long long left = (long long)(m_end - m_pos);
  // With " 1 2 3" left, 6 bytes, (6 + 1) / 2 = 3: a count of 3 passes and 4 is refused. The test
  // comes before ReadList sizes its buffer, so a false count cannot ask for more memory than the
  // file's size warrants.
  const bool ascii = m_format == PlyFormat::Ascii;
  const long long each = ascii ? 2 : (long long)PlyTypeSize(prop.type);
  // n * each > room, written so that a huge count cannot overflow
  if (n > (ascii ? left + 1 : left) / each) {
    *why = fmt::format("list \"{}\" announces {} items, more than the rest of the file can hold", prop.name, n);
    return 0;
  }
  *count = n;
  return 1;
}

int PlyReader::SkipInstances(int element, long long count, FileReport* report) {
  const PlyElement& e = m_elements[std::size_t(element)];
  if (count <= 0 || e.properties.empty()) return 1;
  // Only binary instances without lists all have the same size and can be jumped over at once. One
  // list property forces a walk, since each count has to be read to find the next value.
  bool fixed = m_format != PlyFormat::Ascii;
  long long size = 0;
  for (const PlyProperty& prop : e.properties) {
    if (prop.isList) fixed = false;
    size += (long long)PlyTypeSize(prop.type);
  }
  // `count` is the unread rest of the element, so this is the 0-based number of the first instance
  // skipped: 10 announced and 7 left to skip give 3.
  const long long first = e.count - count;
  if (fixed) {
    // Dividing the bytes left avoids a product that might overflow. With 12-byte instances and 30
    // bytes left, two are whole and the third is named as the one cut off.
    if (count > (long long)(m_end - m_pos) / size) {
      const long long whole = (long long)(m_end - m_pos) / size;
      return DataFail(report, FileError::Truncated, element, first + whole, "the file ends inside it");
    }
    m_pos += count * size;
    return 1;
  }
  std::string why;
  for (long long k = 0; k < count; ++k)
    for (const PlyProperty& prop : e.properties) {
      if (!prop.isList) {
        if (!SkipValue(prop.type)) return DataFail(report, FileError::Truncated, element, first + k, m_valueError);
        continue;
      }
      long long n = 0;
      if (!ReadListCount(prop, &n, &why)) return DataFail(report, FileError::BadValue, element, first + k, why);
      for (long long j = 0; j < n; ++j)
        if (!SkipValue(prop.type)) return DataFail(report, FileError::Truncated, element, first + k, m_valueError);
    }
  return 1;
}

int PlyReader::SelectElement(int index, FileReport* report) {
  if (index < 0 || index >= int(m_elements.size()))
    return Fail(report, FileError::BadValue, m_path.c_str(), 0, fmt::format("there is no element {}", index));
  const bool readSome = m_selected == m_positionElement && m_read > 0;
  // The position only moves forward. Selecting the current element again is allowed until its
  // first instance has been read, and then just clears the requests.
  if (index < m_positionElement || (index == m_positionElement && readSome))
    return Fail(report, FileError::BadValue, m_path.c_str(), 0, "the elements of a PLY file are read in header order");
  // The unread rest of the element at the position, then every element before `index`.
  const long long done = m_selected == m_positionElement ? m_read : 0;
  // If 3 of 8 instances of element 0 were read and element 2 is wanted, the remaining 5 are
  // skipped here and the whole of element 1 in the loop below.
  if (index > m_positionElement &&
      !SkipInstances(m_positionElement, m_elements[std::size_t(m_positionElement)].count - done, report))
    return 0;
  for (int e = m_positionElement + 1; e < index; ++e)
    if (!SkipInstances(e, m_elements[std::size_t(e)].count, report)) return 0;
  m_positionElement = index;
  m_selected = index;
  m_read = 0;
  ClearRequests(index);
  return 1;
}

bool PlyReader::RequestProperty(const char* name, PlyType stored, std::size_t offset) {
  if (m_selected < 0) return false;
  const auto& props = m_elements[std::size_t(m_selected)].properties;
  for (std::size_t k = 0; k < props.size(); ++k)
    if (!props[k].isList && props[k].name == name) {
      // Steps built before this request would not store the property. A second request for the
      // same name replaces the first, and where a name is declared twice the first scalar one is
      // taken.
      m_stepsReady = false;
      m_requests[k].wanted = true;
      m_requests[k].stored = stored;
      m_requests[k].offset = offset;
      return true;
    }
  return false;
}

bool PlyReader::RequestList(const char* name, PlyType countStored, std::size_t countOffset, PlyType itemStored,
                            std::size_t listOffset) {
  if (m_selected < 0) return false;
  const auto& props = m_elements[std::size_t(m_selected)].properties;
  for (std::size_t k = 0; k < props.size(); ++k)
    if (props[k].isList && props[k].name == name) {
      Request& r = m_requests[k];
      m_stepsReady = false;
      r.wanted = true;
      r.stored = itemStored;
      r.offset = listOffset;
      r.countStored = countStored;
      r.countOffset = countOffset;
      return true;
    }
  return false;
}

// One scalar property of an instance of an ascii file: stored into the record when
// requested, else skipped.
[[gnu::always_inline]] inline int PlyReader::ReadScalar(const PlyProperty& prop, const Request& r, unsigned char* rec, FileReport* report) {
  if (!r.wanted) {
    if (!SkipValue(prop.type)) return DataFail(report, FileError::Truncated, m_selected, m_read, m_valueError);
    return 1;
  }
  Value v;
  if (!ReadValue(prop.type, &v))
    return DataFail(report, m_pos >= m_end ? FileError::Truncated : FileError::BadNumber, m_selected, m_read,
                    "property \"" + prop.name + "\": " + m_valueError);
  if (!StoreValue(v.isFloat, v.i, v.d, r.stored, rec + r.offset))
    return DataFail(report, FileError::BadValue, m_selected, m_read,
                    fmt::format("property \"{}\": the value {} is out of range", prop.name, ValueText(v.isFloat, v.i, v.d)));
  return 1;
}

// One list property of an instance of an ascii file: its items into the request's buffer
// and their count and place into the record when requested, else skipped.
[[gnu::always_inline]] inline int PlyReader::ReadList(const PlyProperty& prop, Request& r, unsigned char* rec, FileReport* report) {
  long long n = 0;
  if (!ReadListCount(prop, &n, &m_why))
    return DataFail(report, m_pos >= m_end ? FileError::Truncated : FileError::BadValue, m_selected, m_read, m_why);
  if (!r.wanted) {
    for (long long j = 0; j < n; ++j)
      if (!SkipValue(prop.type)) return DataFail(report, FileError::Truncated, m_selected, m_read, m_valueError);
    return 1;
  }
  const std::size_t itemSize = PlyTypeSize(r.stored);
  try {
    // The buffer grows but does not shrink, so later lists of the same or a smaller length reuse
    // it without allocating. Its size therefore says nothing about the current list.
    if (r.items.size() < std::size_t(n) * itemSize) r.items.resize(std::size_t(n) * itemSize);
  } catch (const std::bad_alloc&) {
    return DataFail(report, FileError::OutOfMemory, m_selected, m_read, "not enough memory for a list");
  }
  Value v;
  for (long long j = 0; j < n; ++j) {
    if (!ReadValue(prop.type, &v))
      return DataFail(report, m_pos >= m_end ? FileError::Truncated : FileError::BadNumber, m_selected, m_read,
                      fmt::format("item {} of list \"{}\": {}", j + 1, prop.name, m_valueError));
    if (!StoreValue(v.isFloat, v.i, v.d, r.stored, r.items.data() + std::size_t(j) * itemSize))
      return DataFail(report, FileError::BadValue, m_selected, m_read,
                      fmt::format("item {} of list \"{}\": the value {} is out of range", j + 1, prop.name,
                                  ValueText(v.isFloat, v.i, v.d)));
  }
  // The count must fit the type asked for: a list of 300 items fails when its count is wanted as
  // Uint8.
  if (!StoreValue(false, n, 0, r.countStored, rec + r.countOffset))
    return DataFail(report, FileError::TooLarge, m_selected, m_read,
                    fmt::format("list \"{}\" has {} items, more than its count can hold", prop.name, n));
  // Taken only after the resize, which may move the buffer. For an empty list the address may be
  // null or lead to items of an earlier instance, so users of the record must go by the count. The
  // memcpy lets the pointer stand at any offset, aligned or not.
  const void* items = r.items.data();
  std::memcpy(rec + r.offset, &items, sizeof items);
  return 1;
}


// Called only when the buffer is too small. A failed allocation becomes a plain false, which
// ReadBinaryInstance reports as NoMemory.
bool PlyReader::GrowItems(Request& r, std::size_t bytes) {
  try {
    r.items.resize(bytes);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// The reason ReadBinaryInstance stops at property `prop`: `at` is where the value (the
// item, or what follows the count) stands, `n` the count or the item's place in its list.
int PlyReader::BinaryFailure(const PlyProperty& prop, BinaryFault fault, const char* at, long long n, FileReport* report) {
  // ReadBinaryInstance keeps its position in a local, so m_pos still stands at the instance's
  // start until it is set here.
  m_pos = at;
  // A value cut off after some of its bytes is reported as BadNumber, and as Truncated only when
  // nothing is left at all.
  const bool end = at >= m_end;
  const std::string& name = prop.name;
  switch (fault) {
    case BinaryFault::SkippedValueCut:
      return DataFail(report, FileError::Truncated, m_selected, m_read, "the file ends inside it");
    case BinaryFault::ValueCut:
      return DataFail(report, end ? FileError::Truncated : FileError::BadNumber, m_selected, m_read,
                      "property \"" + name + "\": the file ends inside it");
    case BinaryFault::ValueOutOfRange: {
      // Decoded a second time for the message, because the reading loop passes on only the place
      // of the value.
      const Value v = Decode(at, prop.type, m_swap);
      return DataFail(report, FileError::BadValue, m_selected, m_read,
                      fmt::format("property \"{}\": the value {} is out of range", name, ValueText(v.isFloat, v.i, v.d)));
    }
    case BinaryFault::CountCut:
      return DataFail(report, end ? FileError::Truncated : FileError::BadValue, m_selected, m_read,
                      "the count of list \"" + name + "\": the file ends inside it");
    case BinaryFault::NegativeCount:
      return DataFail(report, end ? FileError::Truncated : FileError::BadValue, m_selected, m_read,
                      fmt::format("list \"{}\" has a negative count ({})", name, n));
    case BinaryFault::CountBeyondFile:
      return DataFail(report, end ? FileError::Truncated : FileError::BadValue, m_selected, m_read,
                      fmt::format("list \"{}\" announces {} items, more than the rest of the file can hold", name, n));
    case BinaryFault::NoMemory:
      return DataFail(report, FileError::OutOfMemory, m_selected, m_read, "not enough memory for a list");
    case BinaryFault::ItemOutOfRange: {
      const Value v = Decode(at, prop.type, m_swap);
      // Leaves the position behind the refused item, as in ReadList, where ReadValue has already
      // moved past it.
      m_pos = at + PlyTypeSize(prop.type);
      return DataFail(report, FileError::BadValue, m_selected, m_read,
                      fmt::format("item {} of list \"{}\": the value {} is out of range", n + 1, name,
                                  ValueText(v.isFloat, v.i, v.d)));
    }
    case BinaryFault::CountTooLarge:
      return DataFail(report, FileError::TooLarge, m_selected, m_read,
                      fmt::format("list \"{}\" has {} items, more than its count can hold", name, n));
  }
  return 0;
}

// ReadInstance comes here for ascii files, and for binary ones when nothing is selected or no
// instance is left, so the tests below give the reason for the refusal.
int PlyReader::ReadCheckedInstance(void* record, FileReport* report) {
  if (m_selected < 0)
    return Fail(report, FileError::BadValue, m_path.c_str(), 0, "no element is selected");
  const PlyElement& e = m_elements[std::size_t(m_selected)];
  if (m_read >= e.count)
    return Fail(report, FileError::BadValue, m_path.c_str(), 0,
                fmt::format("element \"{}\" has no more than {} instances", e.name, e.count));
  unsigned char* rec = static_cast<unsigned char*>(record);
  if (m_format != PlyFormat::Ascii) return ReadBinaryInstance(e, rec, report);
  for (std::size_t k = 0; k < e.properties.size(); ++k) {
    const PlyProperty& prop = e.properties[k];
    if (!(prop.isList ? ReadList(prop, m_requests[k], rec, report) : ReadScalar(prop, m_requests[k], rec, report))) return 0;
  }
  // Counted only once the whole instance is in, so a failure above still names the instance being
  // read. The record may by then hold some of its values.
  ++m_read;
  return 1;
}
