// The view's own overlays drawn off-screen and read back: boundary edges, non-manifold edges
// and vertices, each in its colour, thick and over the shading.
#include <gtest/gtest.h>

#include "InspectOverlay.h"
#include "MeshBuild.h"
#include "OffscreenView.h"

namespace {

Pixel Of(Rgb8 c) { return {c.r, c.g, c.b}; }
const Pixel kBoundary = Of(InspectOverlay::kBoundaryColor);
const Pixel kNonManifold = Of(InspectOverlay::kNonManifoldColor);

class OverlayPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!view.Create(240, 200)) GTEST_SKIP() << "no off-screen OpenGL here: " << view.error;
    view.renderer.SetOverlayPainter([this](MeshRenderer& r) { overlay.Draw(r); });
  }
  void Show(const MeshPositions& positions, const MeshFaceLists& faces) {
    ASSERT_TRUE(BuildMesh(mesh, positions, faces));
    view.renderer.AttachMesh(&mesh);
  }
  Pixel AtPoint(const double p[3], int dx = 0, int dy = 0) const {
    double x, y;
    view.Project(p, x, y);
    return view.At(int(x) + dx, int(y) + dy);
  }
  int Count(Pixel colour) const {
    int n = 0;
    for (int y = 0; y < view.height; ++y)
      for (int x = 0; x < view.width; ++x) n += view.At(x, y) == colour ? 1 : 0;
    return n;
  }

  OffscreenView view;
  InspectOverlay overlay;
  Mesh mesh;
};

// A square of two triangles; its diagonal is inside, its four sides are its boundary.
const MeshPositions kSquare = {{-0.6, -0.6, 0}, {0.6, -0.6, 0}, {0.6, 0.6, 0}, {-0.6, 0.6, 0}};
const MeshFaceLists kSquareFaces = {{0, 1, 2}, {0, 2, 3}};

}  // namespace

TEST_F(OverlayPixels, TheBoundaryIsThickAndCyanAndOnlyWhereSwitchedOn) {
  Show(kSquare, kSquareFaces);
  view.Render();
  EXPECT_EQ(0, Count(kBoundary));  // off by default
  overlay.showBoundary = true;
  view.Render();
  const double sides[4][3] = {{0, -0.6, 0}, {0.6, 0, 0}, {0, 0.6, 0}, {-0.6, 0, 0}};
  for (const auto& side : sides) {
    SCOPED_TRACE(testing::Message() << side[0] << ", " << side[1]);
    EXPECT_EQ(kBoundary, AtPoint(side));
    // Three pixels wide: the rows or columns beside the centre line are cyan too.
    const bool horizontal = side[0] == 0;
    EXPECT_EQ(kBoundary, AtPoint(side, horizontal ? 0 : 1, horizontal ? 1 : 0));
    EXPECT_EQ(kBoundary, AtPoint(side, horizontal ? 0 : -1, horizontal ? -1 : 0));
  }
  const double diagonal[3] = {0.2, 0.2, 0};
  EXPECT_FALSE(AtPoint(diagonal) == kBoundary);
  EXPECT_EQ(0, Count(kNonManifold));
  overlay.showBoundary = false;
  view.Render();
  EXPECT_EQ(0, Count(kBoundary));
}

TEST_F(OverlayPixels, NonManifoldEdgesAndVerticesAreMagentaAndNotBoundary) {
  // Three triangles on the edge 0-1, and two triangles that share only vertex 5.
  Show({{0, 0, 0}, {0, 0.7, 0}, {-0.5, 0.35, 0}, {0.5, 0.35, 0}, {0.45, 0.35, 0.3},
        {0, -0.4, 0}, {-0.6, -0.6, 0}, {-0.6, -0.2, 0}, {0.6, -0.2, 0}, {0.6, -0.6, 0}},
       {{0, 1, 2}, {1, 0, 3}, {0, 4, 1}, {5, 6, 7}, {5, 8, 9}});
  overlay.showNonManifold = true;
  overlay.showBoundary = true;
  view.Render();
  const double sharedEdge[3] = {0, 0.35, 0};
  const double sharedVertex[3] = {0, -0.4, 0};
  EXPECT_EQ(kNonManifold, AtPoint(sharedEdge));
  EXPECT_EQ(kNonManifold, AtPoint(sharedEdge, 1, 0));
  EXPECT_EQ(kNonManifold, AtPoint(sharedVertex));
  EXPECT_EQ(kNonManifold, AtPoint(sharedVertex, 3, 3));  // a point of 9 pixels
  const double fanSide[3] = {-0.6, -0.4, 0};  // a side of a triangle at vertex 5: boundary
  EXPECT_EQ(kBoundary, AtPoint(fanSide));
  overlay.showNonManifold = false;
  view.Render();
  EXPECT_EQ(0, Count(kNonManifold));
  // The edge of three faces is not a boundary edge.
  EXPECT_FALSE(AtPoint(sharedEdge) == kBoundary);
}

TEST_F(OverlayPixels, TheOverlaysLieAboveTheShadingAndAClosedMeshHasNone) {
  // A box without its back face: the hole's edges lie behind the front face.
  const MeshPositions box = {{-0.5, -0.5, -0.5}, {0.5, -0.5, -0.5}, {0.5, 0.5, -0.5}, {-0.5, 0.5, -0.5},
                             {-0.5, -0.5, 0.5},  {0.5, -0.5, 0.5},  {0.5, 0.5, 0.5},  {-0.5, 0.5, 0.5}};
  MeshFaceLists faces = {{4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
  Show(box, faces);
  overlay.showBoundary = overlay.showNonManifold = true;
  view.Render();
  const double backEdge[3] = {0, -0.5, -0.5};  // seen through the front face
  EXPECT_EQ(kBoundary, AtPoint(backEdge));
  faces.push_back({0, 3, 2, 1});  // closed
  Show(box, faces);
  view.Render();
  EXPECT_EQ(0, Count(kBoundary));
  EXPECT_EQ(0, Count(kNonManifold));
  EXPECT_EQ(0u, view.renderer.scene.LastError());
}

TEST_F(OverlayPixels, AMeasurementDrawsItsSegmentsAndItsValuesBesideThem) {
  Show(kSquare, kSquareFaces);
  // Each label as a block of one colour, 12 x 8 pixels.
  const Pixel block = {10, 20, 30};
  std::vector<std::string> painted;
  overlay.SetLabelPainter([&](const std::string& text, double, OverlayImage& image) {
    painted.push_back(text);
    image.width = 12;
    image.height = 8;
    for (int i = 0; i < 12 * 8; ++i) image.rgba.insert(image.rgba.end(), {10, 20, 30, 255});
    return true;
  });
  overlay.measurement.vertices = {0, 1, 2};
  view.Render();
  const Pixel measure = Of(InspectOverlay::kMeasureColor), white = {255, 255, 255};
  const double firstSide[3] = {0, -0.6, 0}, secondSide[3] = {0.6, 0, 0}, diagonal[3] = {0.1, 0.1, 0};
  EXPECT_EQ(measure, AtPoint(firstSide));
  EXPECT_EQ(measure, AtPoint(firstSide, 0, 1));
  EXPECT_EQ(white, AtPoint(firstSide, 0, 2));  // the rim, over the gold face
  EXPECT_EQ(measure, AtPoint(secondSide));
  EXPECT_FALSE(AtPoint(diagonal) == measure);  // no segment from the last vertex back to the first
  EXPECT_EQ(measure, AtPoint(kSquare[1].data(), 2, 2));  // the vertex's point
  // The values to the right of and above the middle of each segment, the angle at its vertex.
  EXPECT_EQ(block, AtPoint(firstSide, 12, -12));
  EXPECT_EQ(block, AtPoint(secondSide, 12, -12));
  EXPECT_EQ(block, AtPoint(kSquare[1].data(), 12, -12));
  EXPECT_EQ((std::vector<std::string>{"1.2", "90\u00b0"}), painted);  // each text painted once
  overlay.measurement.Clear();
  view.Render();
  EXPECT_EQ(0, Count(measure));
  EXPECT_EQ(0, Count(block));
}
