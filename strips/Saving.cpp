/*
 * Saves a whole text in one call and turns the failure's step and error number into words.
 * SaveText asks for those words only when Commit fails and the caller passed a reason.
 */
#include "Saving.h"

#include <cstring>

std::string SaveFailureText(const SaveFailure& failure) {
  const std::string why = std::string(" (") + std::strerror(failure.error) + ")";
  switch (failure.step) {
    case SaveStep::None: return "";
    case SaveStep::NoName: return "no file name given";
    case SaveStep::IsDirectory: return "it is a directory";
    case SaveStep::Create: return "cannot create a file there" + why;
    case SaveStep::Write: return "a write failed" + why;
    case SaveStep::Sync: return "writing to the disk failed" + why;
    case SaveStep::Close: return "closing the file failed" + why;
    case SaveStep::Rename: return "cannot replace the file" + why;
  }
  return "";
}

bool SaveText(const char* path, std::string_view text, std::string* reason) {
  // A null path is passed on as an empty name.
  SafeSave file(path ? path : "");
  file.Write(text);
  if (file.Commit()) return true;
  if (reason) *reason = SaveFailureText(file.Failure());
  return false;
}
