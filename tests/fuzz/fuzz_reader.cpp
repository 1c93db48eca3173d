// libFuzzer target for one mesh reader: the input is written to a file whose name ends in
// TAVO_FUZZ_EXTENSION and read through Mesh::Load, which ends with BuildConnectivity. A
// mesh that was read must keep every invariant of a connected mesh, and its health figures
// must be computed and agree with each other.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "FileReport.h"
#include "Mesh.h"
#include "MeshCheck.h"
#include "MeshHealth.h"

namespace {

std::string InputPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir ? dir : "/tmp") + "/tavo-fuzz-" + std::to_string(::getpid()) + TAVO_FUZZ_EXTENSION;
  }();
  return path;
}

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
    MeshHealth health;
    if (!ComputeMeshHealth(mesh, health)) std::abort();
    if (const char* wrong = HealthProblem(mesh, health)) {
      std::fprintf(stderr, "the health figures disagree: %s\n", wrong);
      std::abort();
    }
  } else if (report.message.empty()) {
    std::abort();  // every failure must come with a reason
  }
  std::remove(path.c_str());
  return 0;
}
