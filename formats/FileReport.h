// Why a read or a write failed, in a form callers can show to the user, and how a read went.
#pragma once

#include <string>

enum class FileError {
  None,
  OpenFailed,       // missing, unreadable, a directory, cannot be created
  BadHeader,        // keyword or header line wrong
  Truncated,        // the data ends before what the header announced
  BadNumber,        // a number that cannot be read
  IndexOutOfRange,  // a face or corner names a vertex or face that does not exist
  BadValue,         // a value that is read but not acceptable (negative count, NaN, ...)
  TooLarge,         // a count larger than the file can hold, or a face too large to store
  Unsupported,      // extension or variant this program does not read or write
  WriteFailed,      // a write, the close or the final rename failed
  OutOfMemory,
};

struct FileReport {
  FileError code = FileError::None;
  long line = 0;        // 1-based line of the problem, 0 when not tied to a line
  std::string message;  // complete sentence: "<path>: line <n>: <what>" or "<path>: <what>"
  std::string warning;  // after a successful save: what the file could not keep (empty: nothing)
  bool readInPieces = false;  // a reader that succeeded read the file in pieces on several threads
};

/// Fills the report (when given) and returns 0, so readers can write `return Fail(...)`.
int Fail(FileReport* report, FileError code, const char* path, long line, const std::string& what);
