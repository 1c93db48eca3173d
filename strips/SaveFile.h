// Saving a file so that a failed save never leaves a half-written or emptied file: the
// text goes to a new temporary file beside the target, which replaces the target only
// when everything was written, synced and closed.
#pragma once

#include <cstddef>
#include <iterator>
#include <string>
#include <utility>

#include <fmt/format.h>

class SaveFile {
 public:
  explicit SaveFile(const std::string& target);
  ~SaveFile();  // removes the temporary file unless it was committed
  SaveFile(const SaveFile&) = delete;
  SaveFile& operator=(const SaveFile&) = delete;

  /// False once anything failed (see Commit for the reason).
  bool Ok() const { return m_fd >= 0 && m_error.empty(); }
  void Write(const char* data, std::size_t size);
  template <class... Args>
  void Print(fmt::format_string<Args...> format, Args&&... args) {
    fmt::format_to(std::back_inserter(m_buffer), format, std::forward<Args>(args)...);
    if (m_buffer.size() >= kFlushSize) Flush();
  }
  /// Writes what is buffered, syncs, closes and renames the temporary file over the
  /// target. True on success; otherwise the reason is in *reason, the temporary file is
  /// gone and the target is as it was.
  bool Commit(std::string* reason);

 private:
  static constexpr std::size_t kFlushSize = 1 << 16;
  void Flush();
  void Discard();

  std::string m_target;
  std::string m_temp;
  int m_fd = -1;
  std::string m_error;
  fmt::memory_buffer m_buffer;
};
