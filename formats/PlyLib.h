// A reader of the PLY polygon file format (ascii, binary_little_endian and
// binary_big_endian), working on the file's bytes held in memory.
//
// Use: Open (parses the header), then for each element of interest, in header order,
// SelectElement, Request... the wanted properties with the type and the place in a record
// where each value is to be stored, and ReadInstance once per instance; Close at the end.
// Every declared type is converted to the requested one, and the declared byte order is
// honoured here: values arrive in the machine's order. Elements that are not selected,
// and the unread rest of a selected one, are skipped properly, wherever they stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FileReport.h"

enum class PlyType : unsigned char { Int8, Uint8, Int16, Uint16, Int32, Uint32, Float32, Float64 };
enum class PlyFormat { Ascii, BinaryLittleEndian, BinaryBigEndian };

/// Size in bytes of one value of the type.
inline std::size_t PlyTypeSize(PlyType type) {
  switch (type) {
    case PlyType::Int8:
    case PlyType::Uint8: return 1;
    case PlyType::Int16:
    case PlyType::Uint16: return 2;
    case PlyType::Int32:
    case PlyType::Uint32:
    case PlyType::Float32: return 4;
    case PlyType::Float64: return 8;
  }
  return 1;
}
/// The type a header word names ("char", "int8", "uchar", "uint8", ... "double",
/// "float64"); false for any other word.
bool PlyTypeFromName(const std::string& word, PlyType* type);

/// One value as the reader sees it: an integer or a real.
struct PlyValue {
  bool isFloat = false;
  long long i = 0;
  double d = 0;
};
/// A binary value of the type at p, its bytes reversed first when `swap` is set.
PlyValue PlyDecodeBinary(const char* p, PlyType type, bool swap);
/// Writes the value converted to `type` at `dst`; false when it does not fit.
bool PlyStoreValue(const PlyValue& v, PlyType type, void* dst);

struct PlyProperty {
  std::string name;
  PlyType type = PlyType::Float32;  // the value type, or for a list the item type
  bool isList = false;
  PlyType countType = PlyType::Uint8;  // for a list
};

struct PlyElement {
  std::string name;
  long long count = 0;
  std::vector<PlyProperty> properties;
  long line = 0;  // header line of its "element" line
};

class PlyReader {
 public:
  PlyReader() = default;
  PlyReader(const PlyReader&) = delete;
  PlyReader& operator=(const PlyReader&) = delete;

  /// Parses the header of the PLY file held in [data, data + size); the bytes must stay
  /// in place until Close. `path` names the file in messages. Returns 1, or 0 with the
  /// reason (not a PLY file, a malformed header, counts larger than the data can hold).
  int Open(const char* data, std::size_t size, const char* path, FileReport* report);
  /// Releases everything; the reader can be opened again.
  void Close();

  PlyFormat Format() const { return m_format; }
  /// Where the element data starts (after the header), and whether binary values come in
  /// the other byte order than the machine's.
  const char* DataBegin() const { return m_dataBegin; }
  const char* DataEnd() const { return m_end; }
  bool SwapsBytes() const { return m_swap; }
  const std::vector<PlyElement>& Elements() const { return m_elements; }
  /// Header lines that begin with no PLY keyword (as "Created by ..." that some programs
  /// wrote) are skipped: how many, and the first one's line number and words.
  int SkippedHeaderLines() const { return m_skippedLines; }
  long FirstSkippedLine() const { return m_firstSkippedLine; }
  const std::string& FirstSkippedText() const { return m_firstSkippedText; }

  /// Makes element `index` the one read by ReadInstance. Elements are read in header
  /// order: everything between the current position and the element's data is skipped.
  /// Clears the requests. Returns 1, or 0 with the reason (data missing or malformed in
  /// what is skipped, or an element before the current one).
  int SelectElement(int index, FileReport* report);
  /// Asks for the scalar property `name` of the selected element, converted to `stored`
  /// and written `offset` bytes into each record. False when the element declares no
  /// scalar property of that name.
  bool RequestProperty(const char* name, PlyType stored, std::size_t offset);
  /// Asks for the list property `name`: its count converted to `countStored` at
  /// `countOffset`, its items converted to `itemStored` into a buffer of the reader whose
  /// address (a `const void*`) is written at `listOffset`. The buffer holds the items of
  /// the last instance read; it stays valid until the next ReadInstance, SelectElement or
  /// Close. False when the element declares no list property of that name.
  bool RequestList(const char* name, PlyType countStored, std::size_t countOffset, PlyType itemStored,
                   std::size_t listOffset);
  /// Reads the next instance of the selected element into `record`, storing the requested
  /// properties. Returns 1, or 0 with the reason (data ends or is malformed, a value does
  /// not fit the requested type, no instance left).
  int ReadInstance(void* record, FileReport* report);
  /// 1-based line of the read position in an ascii file (0 for binary files).
  long Line() const { return m_format == PlyFormat::Ascii ? m_line : 0; }

  // Reading parts of the data on several threads, one reader each.

  /// Opens this reader on the bytes and the header of `other`, which must stay open while
  /// this one reads. Nothing is selected.
  void OpenLike(const PlyReader& other);
  /// Selects element `index` with its next instance `instance` starting at `at`, a place
  /// the caller knows: nothing before it is skipped or checked. Clears the requests.
  /// Line() then no longer counts from the file's start.
  void SelectAt(int index, long long instance, const char* at);
  /// Where the next value is read: after the last value read.
  const char* Position() const { return m_pos; }
  /// Makes `at`, within the selected element's data, the place of the next instance.
  void MoveTo(const char* at) { m_pos = at; }

 private:
  using Value = PlyValue;
  struct Request {
    bool wanted = false;
    PlyType stored = PlyType::Float32;
    std::size_t offset = 0;
    PlyType countStored = PlyType::Int32;
    std::size_t countOffset = 0;
    std::vector<unsigned char> items;
  };

  // How ReadBinaryInstance reads one property of the selected element, prepared from the
  // header and the requests before the first instance is read.
  struct BinaryStep {
    enum Action : unsigned char { Skip, Copy4, Copy, Widen4, Convert, SkipList, CopyList4, CopyList, ConvertList };
    Action action = Skip;
    PlyType type = PlyType::Float32, stored = PlyType::Float32;  // declared (item) type, and the type stored
    PlyType countType = PlyType::Uint8, countStored = PlyType::Int32;
    std::size_t size = 1, countSize = 1, storedSize = 1;  // bytes of the declared value, count, stored value
    std::size_t offset = 0, countOffset = 0;               // places in the record
    int property = 0;
  };

  void Reset();
  void ClearRequests(int element);
  void PrepareSteps();
  int ParseHeader(FileReport* report);
  int HeaderLine(const std::vector<std::string>& words, bool* haveFormat, FileReport* report);
  int ElementLine(const std::vector<std::string>& words, FileReport* report);
  int PropertyLine(const std::vector<std::string>& words, FileReport* report);
  int CountsFit(FileReport* report);
  bool ReadValue(PlyType type, Value* out);
  bool SkipValue(PlyType type);
  int SkipInstances(int element, long long count, FileReport* report);
  enum class BinaryFault {
    SkippedValueCut, ValueCut, ValueOutOfRange, CountCut, NegativeCount, CountBeyondFile, NoMemory, ItemOutOfRange,
    CountTooLarge
  };
  int ReadCheckedInstance(void* record, FileReport* report);
  int ReadBinaryInstance(const PlyElement& e, unsigned char* record, FileReport* report);
  int BinaryFailure(const PlyProperty& prop, BinaryFault fault, const char* at, long long n, FileReport* report);
  static bool GrowItems(Request& r, std::size_t bytes);
  int ReadScalar(const PlyProperty& prop, const Request& r, unsigned char* record, FileReport* report);
  int ReadList(const PlyProperty& prop, Request& r, unsigned char* record, FileReport* report);
  int ReadListCount(const PlyProperty& prop, long long* count, std::string* why);
  int DataFail(FileReport* report, FileError code, int element, long long instance, const std::string& what);

  const char* m_begin = nullptr;
  const char* m_pos = nullptr;
  const char* m_end = nullptr;
  const char* m_dataBegin = nullptr;
  std::string m_path;
  long m_line = 1;
  PlyFormat m_format = PlyFormat::Ascii;
  bool m_swap = false;  // binary data in the other byte order than the machine's
  std::vector<PlyElement> m_elements;
  int m_skippedLines = 0;
  long m_firstSkippedLine = 0;
  std::string m_firstSkippedText;
  int m_selected = -1;       // element read by ReadInstance
  int m_positionElement = 0; // element whose data starts at (or continues from) m_pos
  long long m_read = 0;      // instances of the selected element read so far
  std::vector<Request> m_requests;
  std::vector<BinaryStep> m_steps;  // for m_requests, when m_stepsReady
  bool m_stepsReady = false;
  std::string m_valueError;  // why the last ReadValue failed
  std::string m_why;         // why the last list count could not be read
};

// ---------------------------------------------------------------------------------------
// Reading the instances of a binary file, inline: the readers call it for every instance.

namespace plyvalues {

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
  if (type == PlyType::Float64) {
    const double d = v.isFloat ? v.d : double(v.i);
    std::memcpy(dst, &d, 8);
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

}  // namespace plyvalues

// An instance of a binary file, value after value where they stand. The failures are
// worded apart (BinaryFailure), off the way of the values.
inline int PlyReader::ReadBinaryInstance(const PlyElement& e, unsigned char* rec, FileReport* report) {
  using namespace plyvalues;
  if (!m_stepsReady) PrepareSteps();
  // Kept in locals: the record's bytes may alias any member.
  const BinaryStep* step = m_steps.data();
  const BinaryStep* const last = step + m_steps.size();
  const char* const end = m_end;
  const bool swap = m_swap;
  const char* p = m_pos;
  for (; step < last; ++step) {
    const BinaryStep& s = *step;
    const PlyProperty& prop = e.properties[std::size_t(s.property)];
    if (s.action < BinaryStep::SkipList) {
      if (std::size_t(end - p) < s.size) [[unlikely]]
        return BinaryFailure(prop, s.action == BinaryStep::Skip ? BinaryFault::SkippedValueCut : BinaryFault::ValueCut, p, 0,
                             report);
      if (s.action == BinaryStep::Copy4)
        CopyBits<std::uint32_t>(rec + s.offset, p, 1, swap);  // nothing to convert
      else if (s.action == BinaryStep::Copy)
        CopyValues(rec + s.offset, p, 1, s.size, swap);
      else if (s.action == BinaryStep::Widen4) {
        const double d = As<float>(LoadBits<std::uint32_t>(p, swap));  // a float32 into a double
        std::memcpy(rec + s.offset, &d, 8);
      }
      else if (s.action == BinaryStep::Convert && !StoreValue(Decode(p, s.type, swap), s.stored, rec + s.offset)) [[unlikely]]
        return BinaryFailure(prop, BinaryFault::ValueOutOfRange, p, 0, report);
      p += s.size;
      continue;
    }
    if (std::size_t(end - p) < s.countSize) [[unlikely]]
      return BinaryFailure(prop, BinaryFault::CountCut, p, 0, report);
    const long long n = Decode(p, s.countType, swap).i;
    p += s.countSize;
    if (n < 0 || (unsigned long long)n * s.size > std::size_t(end - p)) [[unlikely]]
      return BinaryFailure(prop, n < 0 ? BinaryFault::NegativeCount : BinaryFault::CountBeyondFile, p, n, report);
    const std::size_t bytes = std::size_t(n) * s.size;
    if (s.action != BinaryStep::SkipList) {
      Request& r = m_requests[std::size_t(s.property)];
      if (r.items.size() < std::size_t(n) * s.storedSize && !GrowItems(r, std::size_t(n) * s.storedSize)) [[unlikely]]
        return BinaryFailure(prop, BinaryFault::NoMemory, p, n, report);
      unsigned char* items = r.items.data();
      if (s.action == BinaryStep::CopyList4) {
        CopyBits<std::uint32_t>(items, p, std::size_t(n), swap);
      } else if (s.action == BinaryStep::CopyList) {
        CopyValues(items, p, std::size_t(n), s.size, swap);
      } else {
        for (long long j = 0; j < n; ++j)
          if (!StoreValue(Decode(p + std::size_t(j) * s.size, s.type, swap), s.stored, items + std::size_t(j) * s.storedSize))
            [[unlikely]] return BinaryFailure(prop, BinaryFault::ItemOutOfRange, p + std::size_t(j) * s.size, j, report);
      }
      if (!StoreValue(false, n, 0, s.countStored, rec + s.countOffset)) [[unlikely]]
        return BinaryFailure(prop, BinaryFault::CountTooLarge, p + bytes, n, report);
      const void* place = items;
      std::memcpy(rec + s.offset, &place, sizeof place);
    }
    p += bytes;
  }
  m_pos = p;
  ++m_read;
  return 1;
}

inline int PlyReader::ReadInstance(void* record, FileReport* report) {
  if (m_format == PlyFormat::Ascii || m_selected < 0 || m_read >= m_elements[std::size_t(m_selected)].count)
    return ReadCheckedInstance(record, report);
  return ReadBinaryInstance(m_elements[std::size_t(m_selected)], static_cast<unsigned char*>(record), report);
}
