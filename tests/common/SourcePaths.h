// Paths of files in the source tree (examples, test data) for the tests.
#pragma once

#include <string>

/// Path of a file in the source tree, relative to its top.
inline std::string SourcePath(const std::string& relative) {
  std::string path(TAVO_SOURCE_DIR "/");
  path += relative;
  return path;
}

/// Path of one of the bundled examples.
inline std::string ExamplePath(const std::string& name) { return SourcePath("examples/" + name); }
