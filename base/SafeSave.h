// Saving a file so that a failed save never leaves a half-written or emptied file: the
// bytes go to a new temporary file beside the target, which replaces the target only when
// everything was written, synced and closed. Each program words the reason itself.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

/// The step at which a save failed.
enum class SaveStep {
  None,         // nothing failed
  NoName,       // an empty file name
  IsDirectory,  // the target is a directory
  Create,       // the temporary file could not be created
  Write,        // a write failed
  Sync,         // syncing to the disk failed
  Close,        // closing the temporary file failed
  Rename,       // the temporary file could not replace the target
};

/// Why a save failed: the step and the system's error number (0 for NoName and
/// IsDirectory).
struct SaveFailure {
  SaveStep step = SaveStep::None;
  int error = 0;
};

class SafeSave {
 public:
  /// Creates the temporary file beside `target` (beside the file a symbolic link names:
  /// that file is replaced, the link stays), exclusively and with the target's
  /// permissions when it exists.
  explicit SafeSave(std::string target);
  ~SafeSave();  // removes the temporary file unless it was committed
  SafeSave(const SafeSave&) = delete;
  SafeSave& operator=(const SafeSave&) = delete;

  /// False once anything failed (see Failure()).
  bool Ok() const { return m_fd >= 0 && m_failure.step == SaveStep::None; }
  /// Buffers the bytes; every write to the file is checked. Does nothing after a failure.
  void Write(const void* data, std::size_t size);
  void Write(std::string_view text) { Write(text.data(), text.size()); }
  /// Writes what is buffered, syncs, closes and renames the temporary file over the
  /// target. True on success; otherwise the temporary file is gone, the target is as it
  /// was, and Failure() tells why.
  bool Commit();

  const SaveFailure& Failure() const { return m_failure; }
  /// Whether the target existed when the save began.
  bool TargetExisted() const { return m_targetExisted; }

 private:
  static constexpr std::size_t kFlushSize = 1 << 20;
  void Flush();
  void WriteOut(const char* p, std::size_t size);
  void Fail(SaveStep step, int error);
  void Discard();

  std::string m_target;  // the file finally replaced
  std::string m_temp;
  bool m_targetExisted = false;
  int m_fd = -1;
  SaveFailure m_failure;
  std::string m_buffer;
};
