// libFuzzer target for one mesh reader: the input is written to a file whose name ends in
// TAVO_FUZZ_EXTENSION and read through Mesh::Load, which ends with BuildConnectivity. A
// mesh that was read is also checked for indices that point outside its arrays.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FileReport.h"
#include "Mesh.h"

namespace {

std::string InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/tavo-fuzz-" + std::to_string(::getpid()) + TAVO_FUZZ_EXTENSION;
  }();
  return path;
}

void CheckMesh(const Mesh& m) {
  for (int h = 0; h < m.halfEdgeCount; ++h) {
    const HalfEdge& e = m.halfEdges[h];
    if (e.from < 0 || e.from >= m.vertexCount || e.to < 0 || e.to >= m.vertexCount || e.next < 0 ||
        e.next >= m.halfEdgeCount || e.twin >= m.halfEdgeCount || e.face < 0 || e.face >= m.faceCount)
      std::abort();
  }
  for (int v = 0; v < m.vertexCount; ++v)
    for (int i = 0; i < m.vertices[v].valence; ++i)
      if (m.halfEdges[m.vertices[v].ring[i]].from != v) std::abort();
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
    CheckMesh(mesh);
  } else if (report.message.empty()) {
    std::abort();  // every failure must come with a reason
  }
  std::remove(path.c_str());
  return 0;
}
