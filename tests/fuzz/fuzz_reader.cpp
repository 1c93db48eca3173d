// libFuzzer target for one mesh reader: the input is read through LoadFromMemory as a file
// whose name ends in TAVO_FUZZ_EXTENSION, which ends with BuildConnectivity, as Mesh::Load
// does. A mesh that was read is also checked for indices that point outside its arrays.
#include <cstdint>
#include <cstdlib>

#include "FileReport.h"
#include "Formats.h"
#include "Mesh.h"

namespace {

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
  Mesh mesh;
  FileReport report;
  if (LoadFromMemory(mesh, reinterpret_cast<const char*>(data), size, "input" TAVO_FUZZ_EXTENSION, &report)) {
    CheckMesh(mesh);
  } else if (report.message.empty()) {
    std::abort();  // every failure must come with a reason
  }
  return 0;
}
