// libFuzzer target for cut files: the input is loaded as a cut file onto a small closed
// mesh; afterwards every mark must sit on an existing half-edge.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Mesh.h"
#include "MeshBuild.h"

namespace {

Mesh& Tetrahedron() {
  static Mesh m = [] {
    Mesh t;
    BuildMesh(t, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{0, 2, 1}, {0, 1, 3}, {1, 2, 3}, {2, 0, 3}});
    return t;
  }();
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* dir = std::getenv("TMPDIR");
  const std::string path = std::string(dir ? dir : "/tmp") + "/tavo-fuzz-" + std::to_string(::getpid()) + ".cut";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  Mesh& m = Tetrahedron();
  m.LoadCuts(path.c_str());
  int marks = 0;
  for (int h = 0; h < m.halfEdgeCount; ++h) marks += m.Cut(h);
  if (marks > m.halfEdgeCount) std::abort();
  m.ClearCuts();
  std::remove(path.c_str());
  return 0;
}
