// Ribbonize's files are saved through SafeSave: a failed save leaves the file that was
// there as it was. These words say why a save failed.
#pragma once

#include <string>
#include <string_view>

#include "SafeSave.h"

/// Why the save failed, as Ribbonize says it: "it is a directory", "a write failed (File
/// too large)", ...
std::string SaveFailureText(const SaveFailure& failure);

/// Saves `text` as the file `path`; false with the reason in *reason.
bool SaveText(const char* path, std::string_view text, std::string* reason);
