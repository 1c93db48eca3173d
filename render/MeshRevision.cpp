/*
 * Keeps a process-wide change number for each mesh address behind one lock, so threads can note
 * and read changes concurrently.
 */
#include "MeshRevision.h"

#include <mutex>
#include <unordered_map>

namespace {

struct Revisions {
  std::mutex lock;
  std::unordered_map<const Mesh*, std::uint64_t> byMesh;
  std::uint64_t last = 0;
};

Revisions& Store() {
  static Revisions store;
  return store;
}

}  // namespace

std::uint64_t MeshRevision(const Mesh* mesh) {
  Revisions& s = Store();
  std::lock_guard<std::mutex> hold(s.lock);
  const auto it = s.byMesh.find(mesh);
  return it == s.byMesh.end() ? 0 : it->second;
}

void NoteMeshChanged(const Mesh* mesh) {
  if (!mesh) return;
  Revisions& s = Store();
  std::lock_guard<std::mutex> hold(s.lock);
  // All meshes share the counter: noting A, B, A gives 1, 2, 3, and A ends at 3.
  s.byMesh[mesh] = ++s.last;
}
