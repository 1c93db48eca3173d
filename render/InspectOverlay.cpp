#include "InspectOverlay.h"

#include <algorithm>
#include <array>

#include "Mesh.h"
#include "OverlayGL.h"

void InspectOverlay::CopyStateFrom(const InspectOverlay& other) {
  showBoundary = other.showBoundary;
  showNonManifold = other.showNonManifold;
}

bool InspectOverlay::Update(const Mesh& mesh) {
  HealthCache& c = m_cache;
  if (c.mesh == &mesh && c.revision == mesh.Revision() && c.counts[0] == mesh.vertexCount &&
      c.counts[1] == mesh.faceCount && c.counts[2] == mesh.halfEdgeCount)
    return c.ok;
  c = HealthCache();
  c.mesh = &mesh;
  c.revision = mesh.Revision();
  c.counts[0] = mesh.vertexCount;
  c.counts[1] = mesh.faceCount;
  c.counts[2] = mesh.halfEdgeCount;
  c.ok = ComputeMeshHealth(mesh, c.health, &c.defects);
  return c.ok;
}

const MeshHealth* InspectOverlay::Health(const Mesh& mesh) { return Update(mesh) ? &m_cache.health : nullptr; }
const MeshDefects* InspectOverlay::Defects(const Mesh& mesh) { return Update(mesh) ? &m_cache.defects : nullptr; }

namespace {

void AppendScenePoint(std::vector<float>& out, const ViewFit& fit, const double p[3]) {
  double s[3];
  ToScene(fit, p, s);
  for (double v : s) out.push_back(float(v));
}

void AppendEdges(std::vector<float>& out, const Mesh& mesh, const ViewFit& fit,
                 const std::vector<std::array<int, 2>>& edges) {
  out.clear();
  out.reserve(6 * edges.size());
  for (const std::array<int, 2>& e : edges) {
    AppendScenePoint(out, fit, mesh.vertices[e[0]].pos);
    AppendScenePoint(out, fit, mesh.vertices[e[1]].pos);
  }
}

}  // namespace

void InspectOverlay::PlaceDefects(const Mesh& mesh, const ViewFit& fit) {
  HealthCache& c = m_cache;
  const double key[4] = {fit.center[0], fit.center[1], fit.center[2], fit.scale};
  if (c.placed && std::equal(key, key + 4, c.fit)) return;
  AppendEdges(c.boundaryEdges, mesh, fit, c.defects.boundaryEdges);
  AppendEdges(c.nonManifoldEdges, mesh, fit, c.defects.nonManifoldEdges);
  c.nonManifoldVertices.clear();
  for (int v : c.defects.nonManifoldVertices) AppendScenePoint(c.nonManifoldVertices, fit, mesh.vertices[v].pos);
  std::copy(key, key + 4, c.fit);
  c.placed = true;
}

void InspectOverlay::Draw(MeshRenderer& renderer) {
  if (!renderer.mesh) return;
  if (showBoundary || showNonManifold) DrawDefects(renderer);
}

void InspectOverlay::DrawDefects(MeshRenderer& renderer) {
  const Mesh& mesh = *renderer.mesh;
  if (!Update(mesh)) return;
  PlaceDefects(mesh, renderer.Fit());
  const HealthCache& c = m_cache;
  const double dpr = renderer.DevicePixelRatio();
  if (showBoundary)
    DrawOverlayLines(c.boundaryEdges.data(), c.boundaryEdges.size() / 3, kBoundaryColor, kBoundaryWidth, dpr);
  if (showNonManifold) {
    DrawOverlayLines(c.nonManifoldEdges.data(), c.nonManifoldEdges.size() / 3, kNonManifoldColor, kNonManifoldWidth,
                     dpr);
    DrawOverlayPoints(c.nonManifoldVertices.data(), c.nonManifoldVertices.size() / 3, kNonManifoldColor,
                      kNonManifoldPointSize, dpr);
  }
}
