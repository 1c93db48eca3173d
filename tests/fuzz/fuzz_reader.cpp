// libFuzzer target for one mesh reader: the input is read through LoadFromMemory as a file
// whose name ends in TAVO_FUZZ_EXTENSION, which ends with BuildConnectivity, as Mesh::Load
// does. A mesh that was read must keep every invariant of a connected mesh, and its health
// figures must be computed and agree with each other. For a format that Mesh::Load reads
// from the file itself (M, STL), the input is also written to a file and loaded from there:
// that must give what the bytes in memory give.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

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

// Where the input is written for Mesh::Load: a file in a directory of this process's own,
// removed at exit.
const std::string& DiskPath() {
  static std::string dir, path;
  if (path.empty()) {
    char pattern[] = "/tmp/tavo-fuzz-XXXXXX";
    if (!::mkdtemp(pattern)) std::abort();
    dir = pattern;
    path = dir + "/input" TAVO_FUZZ_EXTENSION;
    std::atexit([] {
      std::remove(path.c_str());
      ::rmdir(dir.c_str());
    });
  }
  return path;
}

// Whether two loads gave the same mesh: counts, positions, corners and the file's ids.
bool SameMesh(const Mesh& a, const Mesh& b) {
  if (a.vertexCount != b.vertexCount || a.faceCount != b.faceCount || a.halfEdgeCount != b.halfEdgeCount ||
      a.wedgeCount != b.wedgeCount || a.normalsGiven != b.normalsGiven || a.fileVertexIds.exists() != b.fileVertexIds.exists())
    return false;
  for (int v = 0; v < a.vertexCount; ++v)
    if (std::memcmp(a.vertices[v].pos, b.vertices[v].pos, sizeof a.vertices[v].pos) != 0 || a.FileVertexId(v) != b.FileVertexId(v))
      return false;
  for (int f = 0; f < a.faceCount; ++f) {
    const int n = a.FaceSize(f);
    if (n != b.FaceSize(f) || (n > 0 && std::memcmp(a.FaceVerts(f), b.FaceVerts(f), std::size_t(n) * sizeof(int)) != 0))
      return false;
  }
  return true;
}

// Loads the input from disk and expects what LoadFromMemory gave under the same name.
void ExpectTheSameFromDisk(const std::uint8_t* data, std::size_t size) {
  const std::string& path = DiskPath();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || (size > 0 && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) std::abort();
  Mesh memory, disk;
  FileReport inMemory, fromDisk;
  const int a = LoadFromMemory(memory, reinterpret_cast<const char*>(data), size, path.c_str(), &inMemory);
  const int b = disk.Load(path.c_str(), &fromDisk);
  if (a != b || inMemory.message != fromDisk.message || inMemory.line != fromDisk.line || (a && !SameMesh(memory, disk))) {
    std::fprintf(stderr, "the file read from disk gives another result than its bytes in memory\n");
    std::abort();
  }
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
  constexpr std::string_view kExtension(TAVO_FUZZ_EXTENSION);
  if constexpr (kExtension == ".m" || kExtension == ".stl") ExpectTheSameFromDisk(data, size);
  return 0;
}
