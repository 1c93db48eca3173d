/*
 * Draws the marks that lie over a rendered mesh: its defects as coloured lines and points, and a
 * measurement with its labels. Draw is the way in; with a defect switch on, Update refreshes the
 * cached health, PlaceDefects turns the defects into scene coordinates, and the result goes to the
 * line and point drawing. The cache has two levels, the health tied to the state of the mesh and
 * the placed coordinates tied to the fit, so moving the camera recomputes neither. Measurements
 * are placed anew at each drawing, and only their label images are kept.
 */
#include "InspectOverlay.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "Mesh.h"
#include "OverlayGL.h"

void InspectOverlay::SetLabelPainter(LabelPainter painter) {
  m_painter = std::move(painter);
  // The kept images came from the previous painter, and failures are kept too, so the new one must
  // start with none.
  m_labels.clear();
}

void InspectOverlay::CopyStateFrom(const InspectOverlay& other) {
  showBoundary = other.showBoundary;
  showNonManifold = other.showNonManifold;
  measurement = other.measurement;
}

bool InspectOverlay::Update(const Mesh& mesh) {
  HealthCache& c = m_cache;
  // The revision alone is not trusted to show a change: another mesh address or another count also
  // makes the entry stale. A failed computation is kept as well, so it is not tried again until
  // the mesh changes.
  if (c.mesh == &mesh && c.revision == mesh.Revision() && c.counts[0] == mesh.vertexCount &&
      c.counts[1] == mesh.faceCount && c.counts[2] == mesh.halfEdgeCount)
    return c.ok;
  // Starting from an empty entry also clears `placed`, which makes PlaceDefects rebuild its
  // coordinates even when the fit is the same.
  c = HealthCache();
  c.mesh = &mesh;
  c.revision = mesh.Revision();
  c.counts[0] = mesh.vertexCount;
  c.counts[1] = mesh.faceCount;
  c.counts[2] = mesh.halfEdgeCount;
  c.ok = ComputeMeshHealth(mesh, c.health, &c.defects);
  return c.ok;
}

// The pointer leads into the cache, so a later call for a changed or different mesh overwrites
// what it shows.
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
  // The fit is compared exactly, since the coordinates hold for that one centre and scale only.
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
  if (!measurement.Empty()) DrawMeasurement(renderer);
}

void InspectOverlay::DrawDefects(MeshRenderer& renderer) {
  const Mesh& mesh = *renderer.mesh;
  if (!Update(mesh)) return;
  // This must follow Update, which supplies the defects and vertex indices that are placed here.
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

// The reference holds only until the next call, which may erase or move the entries. A text that
// could not be painted is kept with `painted` false, so the painter is not asked again at each
// frame.
const InspectOverlay::Label& InspectOverlay::LabelImage(const std::string& text, double dpr) {
  for (const Label& l : m_labels)
    if (l.text == text && l.dpr == dpr) return l;
  if (m_labels.size() >= 8) m_labels.erase(m_labels.begin());  // a measurement shows three at most
  Label label;
  label.text = text;
  label.dpr = dpr;
  label.painted = m_painter && m_painter(text, dpr, label.image);
  m_labels.push_back(std::move(label));
  return m_labels.back();
}

void InspectOverlay::DrawMeasurement(MeshRenderer& renderer) {
  const Mesh& mesh = *renderer.mesh;
  if (!measurement.FitsMesh(mesh)) return;
  const ViewFit& fit = renderer.Fit();
  std::vector<float> points, segments;
  for (int v : measurement.vertices) AppendScenePoint(points, fit, mesh.vertices[v].pos);
  // Each vertex after the first closes a segment, so a middle vertex is written twice: three
  // vertices (9 floats) give 12 floats, the four ends of two lines.
  for (std::size_t i = 3; i < points.size(); i += 3) {
    segments.insert(segments.end(), points.begin() + std::ptrdiff_t(i - 3), points.begin() + std::ptrdiff_t(i));
    segments.insert(segments.end(), points.begin() + std::ptrdiff_t(i), points.begin() + std::ptrdiff_t(i + 3));
  }
  const double dpr = renderer.DevicePixelRatio();
  DrawOverlayLines(segments.data(), segments.size() / 3, kMeasureColor, kMeasureWidth, dpr, true);
  // The white points are 10 wide and the orange ones drawn over them 8, which leaves a rim of 1 on
  // each side.
  DrawOverlayPoints(points.data(), points.size() / 3, {255, 255, 255}, kMeasurePointSize + 2, dpr);
  DrawOverlayPoints(points.data(), points.size() / 3, kMeasureColor, kMeasurePointSize, dpr);
  for (const MeasureLabel& l : MeasurementLabels(mesh, measurement)) {
    const Label& label = LabelImage(l.text, dpr);
    double at[3], x, y;
    ToScene(fit, l.at, at);
    if (!label.painted || !ProjectToWindow(at, x, y)) continue;
    // The offset is scaled to device pixels: 8 becomes 12 at a ratio of 1.5.
    const int offset = int(std::lround(kLabelOffset * dpr));
    DrawOverlayImageAt(label.image.rgba.data(), label.image.width, label.image.height, int(std::lround(x)) + offset,
                       int(std::lround(y)) + offset);
  }
}
