/*
 * Collects bytes in a buffer, writes them to an exclusively created file next to the target, and
 * renames that file over the target at the end. The first failure is recorded and turns later
 * writes into no-ops, so a caller may write everything and check only Commit(). An open descriptor
 * and a non-empty m_temp mark what Discard() still has to clean up.
 */
#include "SafeSave.h"

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>

SafeSave::SafeSave(std::string target) : m_target(std::move(target)) {
  if (m_target.empty()) {
    Fail(SaveStep::NoName, 0);
    return;
  }
  // Through a symbolic link, the file it points to is replaced, not the link.
  struct stat st;
  if (::lstat(m_target.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char resolved[PATH_MAX];
    if (::realpath(m_target.c_str(), resolved)) m_target = resolved;
  }
  m_targetExisted = ::stat(m_target.c_str(), &st) == 0;
  if (m_targetExisted && S_ISDIR(st.st_mode)) {
    Fail(SaveStep::IsDirectory, 0);
    return;
  }
  int err = 0;
  const std::string pid = std::to_string(long(::getpid()));
  // A name already taken (EEXIST) moves on to the next number; any other error ends the search.
  for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
    m_temp = m_target + ".tmp-" + pid + "-" + std::to_string(attempt);
    m_fd = ::open(m_temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    err = errno;
    if (m_fd < 0 && err != EEXIST) break;
  }
  if (m_fd < 0) {
    // The last name tried was not created here, so Discard() must not unlink it.
    m_temp.clear();
    Fail(SaveStep::Create, err);
    return;
  }
  // The umask narrows the mode given to open(), but not the one given to fchmod().
  if (m_targetExisted) (void)::fchmod(m_fd, st.st_mode & 07777);
}

SafeSave::~SafeSave() { Discard(); }

void SafeSave::Fail(SaveStep step, int error) {
  if (m_failure.step == SaveStep::None) m_failure = {step, error};
}

void SafeSave::Discard() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  if (!m_temp.empty()) {
    ::unlink(m_temp.c_str());
    m_temp.clear();
  }
}

void SafeSave::Write(const void* data, std::size_t size) {
  if (!Ok()) return;
  const char* p = static_cast<const char*>(data);
  // Only with an empty buffer, or these bytes would overtake the buffered ones.
  if (m_buffer.empty() && size >= kFlushSize) {
    WriteOut(p, size);  // large pieces go straight to the file
    return;
  }
  m_buffer.append(p, size);
  if (m_buffer.size() >= kFlushSize) Flush();
}

void SafeSave::Flush() {
  if (Ok()) WriteOut(m_buffer.data(), m_buffer.size());
  m_buffer.clear();
}

void SafeSave::WriteOut(const char* p, std::size_t left) {
  while (left > 0) {
    // At most kFlushSize a call: one write of hundreds of megabytes takes the kernel
    // several times as long as the same bytes in pieces of a megabyte.
    const ssize_t put = ::write(m_fd, p, std::min(left, kFlushSize));
    if (put < 0) {
      if (errno == EINTR) continue;
      Fail(SaveStep::Write, errno);
      return;
    }
    p += put;
    left -= std::size_t(put);
  }
}

bool SafeSave::Commit() {
  Flush();
  // EINVAL and EROFS mean that the file does not support syncing, which does not fail the save.
  if (Ok() && ::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) Fail(SaveStep::Sync, errno);
  if (m_fd >= 0) {
    if (::close(m_fd) != 0) Fail(SaveStep::Close, errno);
    m_fd = -1;
  }
  // Ok() would be false here, as m_fd is already -1; the recorded step decides.
  if (m_failure.step == SaveStep::None && ::rename(m_temp.c_str(), m_target.c_str()) != 0)
    Fail(SaveStep::Rename, errno);
  if (m_failure.step != SaveStep::None) {
    Discard();
    return false;
  }
  // The temporary name is gone after the rename, so the destructor has nothing to unlink.
  m_temp.clear();
  return true;
}
