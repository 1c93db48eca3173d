/*
 * Reads files whole, into a string or a FileBuffer, or by ranges through FileReader, and writes
 * them through AtomicFile. The reading paths open the file with OpenForReading, whose size
 * information decides how they proceed. Large regular files are read in pieces in parallel, with a
 * sequential read as the fallback. Failures become a message through Fail. Writers call Write
 * repeatedly and learn the outcome only from Commit.
 */
#include "FileIo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "Mesh.h"
#include "Parallel.h"

int Fail(FileReport* report, FileError code, const char* path, long line, const std::string& what) {
  if (report) {
    report->code = code;
    report->line = line;
    report->message = line > 0 ? fmt::format("{}: line {}: {}", path, line, what)
                               : fmt::format("{}: {}", path, what);
  }
  return 0;
}

static std::string SystemReason(int err) { return std::strerror(err); }

// Opens `path` for reading and examines it. The descriptor, or -1 with the reason in the
// report (a missing file, no permission, a directory).
static int OpenForReading(const char* path, struct stat* st, FileReport* report) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    Fail(report, FileError::OpenFailed, path, 0, "cannot open: " + SystemReason(errno));
    return -1;
  }
  if (::fstat(fd, st) != 0) {
    // Saved first, because close may overwrite errno.
    const int err = errno;
    ::close(fd);
    Fail(report, FileError::OpenFailed, path, 0, "cannot examine: " + SystemReason(err));
    return -1;
  }
  if (S_ISDIR(st->st_mode)) {
    ::close(fd);
    Fail(report, FileError::OpenFailed, path, 0, "is a directory, not a file");
    return -1;
  }
  return fd;
}

int ReadWholeFile(const char* path, std::string& data, FileReport* report) {
  data.clear();
  struct stat st;
  const int fd = OpenForReading(path, &st, report);
  if (fd < 0) return 0;
  // Both reserve and append can run out of memory; the descriptor has to be closed on that way out
  // too.
  try {
    // The size is only a hint: the loop reads until the end, so a pipe or a file that grew is
    // still read whole.
    if (S_ISREG(st.st_mode)) data.reserve(std::size_t(st.st_size));
    char chunk[1 << 16];
    while (true) {
      const ssize_t got = ::read(fd, chunk, sizeof chunk);
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        ::close(fd);
        data.clear();
        return Fail(report, FileError::OpenFailed, path, 0, "read error: " + SystemReason(err));
      }
      data.append(chunk, std::size_t(got));
    }
  } catch (const std::bad_alloc&) {
    ::close(fd);
    data.clear();
    return Fail(report, FileError::OutOfMemory, path, 0, "not enough memory to read the file");
  }
  ::close(fd);
  return 1;
}

bool FileBuffer::Allocate(std::size_t size) {
  Free();
  // The block is one byte longer than asked, for a closing zero; for this size the addition would
  // wrap to 0.
  if (size == std::size_t(-1)) return false;
  m_data = static_cast<char*>(AllocateBlock(size + 1));
  if (!m_data) return false;
  m_bytes = size + 1;
  m_size = size;
  m_data[size] = '\0';
  return true;
}

// Only shortens the visible content and moves the closing zero. The block keeps its length in
// m_bytes, which Free needs: after shrinking 100 to 40, it still passes 101.
void FileBuffer::Shrink(std::size_t size) {
  if (size >= m_size) return;
  m_size = size;
  data()[size] = '\0';
}

void FileBuffer::Free() {
  if (m_data) FreeBlock(m_data, m_bytes);
  m_data = nullptr;
  m_size = m_bytes = 0;
}

namespace {

// Reads [offset, offset + size) of the file into `out`. Returns the bytes read (fewer at
// the end of the file), or -1 with errno set.
long long ReadAt(int fd, char* out, std::size_t size, long long offset) {
  std::size_t done = 0;
  while (done < size) {
    // pread may deliver less than asked, hence the loop. It neither uses nor moves the file
    // position, so several threads can share one descriptor.
    const ssize_t got = ::pread(fd, out + done, size - done, off_t(offset + (long long)done));
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    done += std::size_t(got);
  }
  return (long long)done;
}

// Reads from the current position to the end, growing the buffer. 1, or 0 with errno set
// (ENOMEM when memory runs out).
int ReadToEnd(int fd, FileBuffer& data) {
  std::size_t capacity = std::size_t(1) << 16, size = 0;
  if (!data.Allocate(capacity)) {
    errno = ENOMEM;
    return 0;
  }
  while (true) {
    // Also reached when the content exactly fills the buffer: a 65536-byte input doubles it once
    // before the next read can report the end.
    if (size == capacity) {
      FileBuffer bigger;
      // The limit keeps the doubling from overflowing.
      if (capacity > std::size_t(-1) / 4 || !bigger.Allocate(capacity * 2)) {
        errno = ENOMEM;
        return 0;
      }
      std::memcpy(bigger.data(), data.data(), size);
      bigger.Swap(data);
      capacity *= 2;
    }
    const ssize_t got = ::read(fd, data.data() + size, capacity - size);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      return 0;
    }
    size += std::size_t(got);
  }
  data.Shrink(size);
  return 1;
}

}  // namespace

int ReadWholeFile(const char* path, FileBuffer& data, FileReport* report) {
  data.Free();
  struct stat st;
  const int fd = OpenForReading(path, &st, report);
  if (fd < 0) return 0;
  auto failWith = [&](int err) {
    ::close(fd);
    data.Free();
    if (err == ENOMEM) return Fail(report, FileError::OutOfMemory, path, 0, "not enough memory to read the file");
    return Fail(report, FileError::OpenFailed, path, 0, "read error: " + SystemReason(err));
  };
  // A regular file of known size is read in pieces by several threads; anything else, or a
  // file whose size changes meanwhile, from start to end.
  bool whole = false;
  // Size 0 goes the sequential way, since some special files, such as those under /proc, report 0
  // and still have content.
  if (S_ISREG(st.st_mode) && st.st_size > 0 && (unsigned long long)st.st_size < std::size_t(-1) / 2) {
    const std::size_t size = std::size_t(st.st_size);
    if (!data.Allocate(size)) return failWith(ENOMEM);
    constexpr std::size_t kPiece = std::size_t(8) << 20;
    const std::size_t pieces = ParallelPieces(size, kPiece);
    std::vector<long long> got(pieces, 0);
    std::vector<int> errors(pieces, 0);
    ParallelRanges(pieces, 1, [&](std::size_t p0, std::size_t p1) {
      for (std::size_t p = p0; p < p1; ++p) {
        // Neighbouring pieces share their bound, so nothing is missed or read twice: size 10 in 3
        // pieces gives 0-3, 3-6 and 6-10.
        const std::size_t b = size * p / pieces, e = size * (p + 1) / pieces;
        got[p] = ReadAt(fd, data.data() + b, e - b, (long long)b);
        // errno belongs to each thread, so the worker has to copy it here for the caller to see
        // it.
        if (got[p] < 0) errors[p] = errno;
        else if (std::size_t(got[p]) != e - b) errors[p] = -1;  // the file is shorter now
      }
    });
    // A real read error ends the call; the mark -1 for a short piece only leads to the sequential
    // read.
    for (int err : errors)
      if (err > 0) return failWith(err);
    whole = std::find(errors.begin(), errors.end(), -1) == errors.end();
    if (whole) {
      char extra;
      const long long more = ReadAt(fd, &extra, 1, (long long)size);
      if (more < 0) return failWith(errno);
      whole = more == 0;  // else the file has grown meanwhile
    }
    // ReadToEnd reads from the file position, so that must be the start. It allocates the buffer
    // anew, which drops the pieces already read.
    if (!whole && ::lseek(fd, 0, SEEK_SET) != 0) return failWith(errno);
  }
  if (!whole && !ReadToEnd(fd, data)) return failWith(errno);
  ::close(fd);
  return 1;
}

FileReader::~FileReader() {
  if (m_fd >= 0) ::close(m_fd);
}

int FileReader::Open(const char* path, FileReport* report) {
  struct stat st;
  m_fd = OpenForReading(path, &st, report);
  if (m_fd < 0) return 0;
  m_path = path;
  // An empty regular file counts as regular here. For a pipe or device the size stays 0 and
  // m_regular tells the two apart.
  m_regular = S_ISREG(st.st_mode) && st.st_size >= 0 && (unsigned long long)st.st_size < std::size_t(-1) / 2;
  m_size = m_regular ? std::size_t(st.st_size) : 0;
  return 1;
}

long long FileReader::ReadAt(char* out, std::size_t size, std::size_t offset) const {
  // The leading :: selects the function above; without it the name would mean this member.
  return ::ReadAt(m_fd, out, size, (long long)offset);
}

int FileReader::Failed(int err, FileReport* report) const {
  if (err == ENOMEM) return Fail(report, FileError::OutOfMemory, m_path.c_str(), 0, "not enough memory to read the file");
  return Fail(report, FileError::OpenFailed, m_path.c_str(), 0, "read error: " + SystemReason(err));
}

// A null target becomes an empty name. m_file is built from m_given, which therefore has to be
// declared first in the class.
AtomicFile::AtomicFile(const char* target) : m_given(target ? target : ""), m_file(m_given) {}

// Small writes are gathered until kFlushSize is reached. No error is returned here; Commit reports
// it.
void AtomicFile::Write(const void* data, std::size_t size) {
  m_buffer.append(static_cast<const char*>(data), size);
  if (m_buffer.size() >= kFlushSize) Flush();
}

void AtomicFile::Flush() {
  m_file.Write(m_buffer.data(), m_buffer.size());
  m_buffer.clear();
}

// The viewer's words for why a save failed.
static std::string SaveFailureText(const SaveFailure& f) {
  switch (f.step) {
    case SaveStep::None: return "";
    case SaveStep::NoName: return "no file name given";
    case SaveStep::IsDirectory: return "is a directory";
    case SaveStep::Create: return "cannot create: " + SystemReason(f.error);
    case SaveStep::Write:
    case SaveStep::Sync: return "write failed: " + SystemReason(f.error);
    case SaveStep::Close: return "write failed on close: " + SystemReason(f.error);
    case SaveStep::Rename: return "cannot replace the file: " + SystemReason(f.error);
  }
  return "";
}

int AtomicFile::Commit(FileReport* report) {
  // Hands over the rest that never reached kFlushSize; without this the end of the file would be
  // missing.
  Flush();
  if (m_file.Commit()) return 1;
  return Fail(report, FileError::WriteFailed, m_given.c_str(), 0,
              SaveFailureText(m_file.Failure()) +
                  (m_file.TargetExisted() ? "; the existing file was left unchanged" : "; no file was written"));
}
