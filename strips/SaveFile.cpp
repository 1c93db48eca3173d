/*
 * Buffers text and writes it to a temporary file beside the target, then renames that file over
 * the target. The constructor opens the file, writes collect in the buffer, and Commit finishes.
 * The first error stays in m_error and turns later steps into no-ops.
 */
#include "SaveFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

SaveFile::SaveFile(const std::string& target) : m_target(target) {
  if (m_target.empty()) {
    m_error = "no file name given";
    return;
  }
  // Through a symbolic link, the file it points to is replaced, not the link.
  struct stat st;
  if (::lstat(m_target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(m_target.c_str(), resolved)) m_target = resolved;
  }
  const bool exists = ::stat(m_target.c_str(), &st) == 0;
  if (exists && S_ISDIR(st.st_mode)) {
    m_error = "it is a directory";
    return;
  }
  int err = 0;
  // O_EXCL refuses a name already taken, so the next number is tried; another error ends the
  // search.
  for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
    m_temp = fmt::format("{}.tmp-{}-{}", m_target, long(::getpid()), attempt);
    m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    err = errno;
    if (m_fd < 0 && err != EEXIST) break;
  }
  if (m_fd < 0) {
    m_error = fmt::format("cannot create a file there ({})", std::strerror(err));
    // Cleared so that Discard cannot unlink a file this object did not create.
    m_temp.clear();
    return;
  }
  // The umask cut the mode given to open, so the old file's permission bits are set explicitly.
  if (exists) (void)::fchmod(m_fd, st.st_mode & 07777);
}

SaveFile::~SaveFile() { Discard(); }

void SaveFile::Discard() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_temp.empty()) {
    ::unlink(m_temp.c_str());
    m_temp.clear();
  }
}

void SaveFile::Write(const char* data, std::size_t size) {
  m_buffer.append(data, data + size);
  if (m_buffer.size() >= kFlushSize) Flush();
}

void SaveFile::Flush() {
  // After an error the text is dropped, so the buffer cannot keep growing.
  if (!Ok()) {
    m_buffer.clear();
    return;
  }
  const char* p = m_buffer.data();
  std::size_t left = m_buffer.size();
  while (left > 0) {
    const ssize_t put = ::write(m_fd, p, left);
    if (put < 0) {
      if (errno == EINTR) continue;
      m_error = fmt::format("a write failed ({})", std::strerror(errno));
      break;
    }
    p += put;
    left -= std::size_t(put);
  }
  m_buffer.clear();
}

bool SaveFile::Commit(std::string* reason) {
  Flush();
  // EINVAL and EROFS mean the file does not support syncing, which is no failed save.
  if (Ok() && ::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS)
    m_error = fmt::format("writing to the disk failed ({})", std::strerror(errno));
  if (m_fd >= 0) {
    if (::close(m_fd) != 0 && m_error.empty())
      m_error = fmt::format("closing the file failed ({})", std::strerror(errno));
    // Reset even when close failed, so that Discard does not close the descriptor twice.
    m_fd = -1;
  }
  if (m_error.empty() && ::rename(m_temp.c_str(), m_target.c_str()) != 0)
    m_error = fmt::format("cannot replace the file ({})", std::strerror(errno));
  if (!m_error.empty()) {
    Discard();
    if (reason) *reason = m_error;
    return false;
  }
  // The temporary name is gone after the rename; clearing it leaves the destructor nothing to
  // remove.
  m_temp.clear();
  return true;
}
