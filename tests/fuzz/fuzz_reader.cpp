// libFuzzer target for one mesh reader: the input is read through LoadFromMemory as a file
// whose name ends in TAVO_FUZZ_EXTENSION, which ends with BuildConnectivity, as Mesh::Load
// does. A mesh that was read must keep every invariant of a connected mesh, and its health
// figures must be computed and agree with each other.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FileReport.h"
#include "Formats.h"
#include "Mesh.h"
#include "MeshCheck.h"
#include "MeshHealth.h"

namespace {

// The first relation between the health figures that fails, or null.
const char* HealthProblem(const Mesh& mesh, const MeshHealth& h) {
  if (h.vertices != mesh.vertexCount || h.faces != mesh.faceCount || h.halfEdges != mesh.halfEdgeCount) return "counts";
  if (h.edges > h.halfEdges || h.boundaryEdges + h.nonManifoldEdges > h.edges) return "edges";
  if (h.boundaryLoops > h.boundaryEdges || (h.boundaryEdges > 0 && h.boundaryLoops == 0)) return "boundary loops";
  if (h.components > h.faces || h.isolatedVertices > h.vertices || h.nonManifoldVertices > h.vertices) return "vertices";
  if (h.duplicatePositions >= (h.vertices > 0 ? h.vertices : 1) || h.degenerateFaces > h.faces) return "duplicates";
  if (h.closed != (h.faces > 0 && h.boundaryEdges == 0 && h.nonManifoldEdges == 0) || h.volume.has_value() != h.closed)
    return "closed";
  if (h.hasBounds != (h.vertices > 0)) return "bounds";
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Mesh mesh;
  FileReport report;
  if (LoadFromMemory(mesh, reinterpret_cast<const char*>(data), size, "input" TAVO_FUZZ_EXTENSION, &report)) {
    const std::string problem = CheckMeshInvariants(mesh);
    if (!problem.empty()) {
      std::fprintf(stderr, "the mesh read breaks an invariant: %s\n", problem.c_str());
      std::abort();
    }
    MeshHealth health;
    if (!ComputeMeshHealth(mesh, health)) std::abort();
    if (const char* wrong = HealthProblem(mesh, health)) {
      std::fprintf(stderr, "the health figures disagree: %s\n", wrong);
      std::abort();
    }
  } else if (report.message.empty()) {
    std::abort();  // every failure must come with a reason
  }
  return 0;
}
