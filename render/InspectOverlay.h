// The overlays a view draws over its frame besides the selection markers: where the mesh
// has boundary edges, and non-manifold edges and vertices, each in a colour of its own,
// thick and above the shading; and a measurement between picked vertices: its segments,
// its vertices and its values beside them. A view installs one in its renderer
// (MeshRenderer::SetOverlayPainter).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Measurement.h"
#include "MeshHealth.h"
#include "MeshRenderer.h"
#include "PickColors.h"

class InspectOverlay {
 public:
  static constexpr Rgb8 kBoundaryColor = {0, 200, 255};     // boundary edges: cyan
  static constexpr Rgb8 kNonManifoldColor = {255, 0, 255};  // non-manifold edges and vertices: magenta
  static constexpr Rgb8 kMeasureColor = {255, 128, 0};      // the measurement: orange, with a white rim
  static constexpr float kBoundaryWidth = 3;                // client pixels
  static constexpr float kNonManifoldWidth = 4;
  static constexpr float kNonManifoldPointSize = 9;
  static constexpr float kMeasureWidth = 3;
  static constexpr float kMeasurePointSize = 8;
  static constexpr int kLabelOffset = 8;  // client pixels right of and above the labelled point

  bool showBoundary = false;
  bool showNonManifold = false;
  Measurement measurement;

  /// Paints the text of a label into an image (the host draws text); without one the
  /// measurement has no labels.
  using LabelPainter = std::function<bool(const std::string& text, double dpr, OverlayImage& image)>;
  void SetLabelPainter(LabelPainter painter);

  /// Draws the overlays that are on over the frame the renderer is drawing.
  void Draw(MeshRenderer& renderer);
  /// The switches and the measurement of another overlay (not its painter).
  void CopyStateFrom(const InspectOverlay& other);

  /// The health of `mesh` as it is now, computed once for each state of the mesh; null
  /// when it cannot be computed (a mesh that is not connected, or no memory).
  const MeshHealth* Health(const Mesh& mesh);
  /// Where the defects are, for the same state of the mesh; null as for Health.
  const MeshDefects* Defects(const Mesh& mesh);

 private:
  struct HealthCache {
    const Mesh* mesh = nullptr;
    std::uint64_t revision = 0;
    int counts[3] = {-1, -1, -1};
    bool ok = false;
    MeshHealth health;
    MeshDefects defects;
    // The defects placed in the scene by one fit, as float triples.
    bool placed = false;
    double fit[4] = {0, 0, 0, 0};
    std::vector<float> boundaryEdges, nonManifoldEdges, nonManifoldVertices;
  };

  struct Label {
    std::string text;
    double dpr = 0;
    OverlayImage image;
    bool painted = false;
  };

  bool Update(const Mesh& mesh);
  void PlaceDefects(const Mesh& mesh, const ViewFit& fit);
  void DrawDefects(MeshRenderer& renderer);
  void DrawMeasurement(MeshRenderer& renderer);
  const Label& LabelImage(const std::string& text, double dpr);

  HealthCache m_cache;
  LabelPainter m_painter;
  std::vector<Label> m_labels;  // the images painted lately
};
