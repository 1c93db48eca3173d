// libFuzzer target for one mesh reader: the input is written to a file whose name ends in
// TAVO_FUZZ_EXTENSION and read through Mesh::Load, which ends with BuildConnectivity. A
// mesh that was read must keep every invariant of a connected mesh.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FileReport.h"
#include "Mesh.h"
#include "MeshCheck.h"

namespace {

std::string InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/tavo-fuzz-" + std::to_string(::getpid()) + TAVO_FUZZ_EXTENSION;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = InputPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  Mesh mesh;
  FileReport report;
  if (mesh.Load(path.c_str(), &report)) {
    const std::string problem = CheckMeshInvariants(mesh);
    if (!problem.empty()) {
      std::fprintf(stderr, "the mesh read breaks an invariant: %s\n", problem.c_str());
      std::abort();
    }
  } else if (report.message.empty()) {
    std::abort();  // every failure must come with a reason
  }
  std::remove(path.c_str());
  return 0;
}
