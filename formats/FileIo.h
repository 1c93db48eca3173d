// File access shared by the readers and writers: whole-file reads with clear reasons, and
// saving through a temporary file that replaces the target only when it is complete.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "FileReport.h"
#include "Format.h"
#include "SafeSave.h"

/// Reads the whole file into `data` (binary, no translation). Returns 1, or 0 with a reason
/// (missing file, no permission, a directory, a read error, out of memory).
int ReadWholeFile(const char* path, std::string& data, FileReport* report);

/// A whole file in memory, followed by a terminating zero byte that is not part of it.
/// Large files are read by several threads into memory from AllocateBlock.
class FileBuffer {
 public:
  FileBuffer() = default;
  ~FileBuffer() { Free(); }
  FileBuffer(const FileBuffer&) = delete;
  FileBuffer& operator=(const FileBuffer&) = delete;

  char* data() { return m_data ? m_data : m_empty; }
  const char* data() const { return m_data ? m_data : m_empty; }
  std::size_t size() const { return m_size; }
  char* end() { return data() + m_size; }
  /// Room for `size` bytes and the terminating zero; false when memory runs out.
  bool Allocate(std::size_t size);
  /// Keeps the first `size` bytes (not more than there are) and the terminating zero.
  void Shrink(std::size_t size);
  void Free();
  void Swap(FileBuffer& other) {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
    std::swap(m_bytes, other.m_bytes);
  }

 private:
  char* m_data = nullptr;
  std::size_t m_size = 0;
  std::size_t m_bytes = 0;  // allocated
  char m_empty[1] = {0};
};

/// ReadWholeFile into a FileBuffer, with the same reasons.
int ReadWholeFile(const char* path, FileBuffer& data, FileReport* report);

/// A file opened to be read in parts, at any offset and from several threads at once, for
/// a reader that keeps only a part of a large file in memory at a time.
class FileReader {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  /// Opens `path`. Returns 1, or 0 with the reason ReadWholeFile gives for it.
  int Open(const char* path, FileReport* report);
  /// A regular file, whose size was known when it was opened.
  bool Regular() const { return m_regular; }
  std::size_t Size() const { return m_size; }
  /// Reads [offset, offset + size) into `out`: the bytes read (fewer where the file ends
  /// now), or -1 with errno set.
  long long ReadAt(char* out, std::size_t size, std::size_t offset) const;
  /// 0, with the reason ReadWholeFile gives for a read that failed with `err`.
  int Failed(int err, FileReport* report) const;

 private:
  int m_fd = -1;
  bool m_regular = false;
  std::size_t m_size = 0;
  std::string m_path;
};


/// Writes a new version of `target` beside it and renames it over the target on Commit
/// (through SafeSave). Until then, and whenever something fails, the old file stays as it
/// was; a temporary file that is not committed is removed. Every write is buffered and
/// checked; the reason of a failure is worded for the viewer's messages.
class AtomicFile {
 public:
  explicit AtomicFile(const char* target);
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  /// False when the temporary file could not be created (see Commit for the reason).
  bool ok() const { return m_file.Ok(); }
  void Write(const void* data, std::size_t size);
  void Write(const std::string& text) { Write(text.data(), text.size()); }
  /// fmt-style formatted text (locale-independent).
  template <class... Args>
  void Print(fmt::format_string<Args...> format, Args&&... args) {
    AppendFormatted(m_buffer, format, fmt::make_format_args(args...));
    if (m_buffer.size() >= kFlushSize) Flush();
  }
  /// Flushes, syncs and closes the temporary file and renames it over the target.
  /// Returns 1, or 0 with the reason in the report; the target is then unchanged.
  int Commit(FileReport* report);

 private:
  static constexpr std::size_t kFlushSize = 1 << 20;
  void Flush();

  std::string m_given;  // the path as the caller named it, for messages
  SafeSave m_file;
  std::string m_buffer;
};
