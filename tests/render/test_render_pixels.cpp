// Frames drawn off-screen by Mesa's software renderer and read back: background, the seven
// render modes, the stored-normal rewrite, the axis frame, overlays and picking.
#include <gtest/gtest.h>

#include <array>
#include <fstream>

#include "FileReport.h"
#include "MeshBuild.h"
#include "OffscreenView.h"

namespace {

bool IsWhite(Pixel p) { return p.r == 255 && p.g == 255 && p.b == 255; }
// The channels are compared with the level one by one, so a slight tint still counts as grey:
// level 51 with tolerance 2 accepts 49 to 53 in red, green and blue.
bool IsGrey(Pixel p, int level, int tol) {
  return std::abs(p.r - level) <= tol && std::abs(p.g - level) <= tol && std::abs(p.b - level) <= tol;
}
// Lit gold: red above green above blue, clearly coloured.
bool IsGold(Pixel p) { return p.r > 60 && p.r > p.g && p.g > p.b && p.b < 0.7 * p.r; }
// The checker's colour A (206, 179, 151) or B (255, 0, 0) modulated by a lit material.
bool IsCheckerA(Pixel p) { return p.r > 40 && p.r >= p.g && p.g >= p.b && p.b > 0.2 * p.r; }
// Cannot hold together with IsCheckerA, which needs blue above a fifth of red where this needs it
// below a tenth. White and the outline grey 51 do satisfy IsCheckerA, so the mode test skips white
// pixels before it counts.
bool IsCheckerB(Pixel p) { return p.r > 40 && p.g < 0.1 * p.r && p.b < 0.1 * p.r; }

// GoogleTest builds a new fixture for each test, so a mesh, camera or setting changed in one test
// does not reach the next. The view is 240 by 200 pixels, and the worked pixel numbers in the
// comments below rest on that size.
class RenderPixels : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so the bodies use the view without
    // checking it again.
    if (!view.Create(240, 200)) GTEST_SKIP() << "no off-screen OpenGL here: " << view.error;
  }
  void Load(const char* example) {
    FileReport report;
    // A failed ASSERT returns from this helper, not from the calling test: the mesh is then not
    // attached, and the test goes on with the failure recorded.
    ASSERT_EQ(1, mesh.Load(ExamplePath(example).c_str(), &report)) << report.message;
    view.renderer.AttachMesh(&mesh);
  }
  // Pixels of the central box of half-size `half`.
  std::vector<Pixel> CentreBox(int half) const {
    std::vector<Pixel> px;
    // The upper ends are excluded, so the box is 2 * half pixels a side: half = 40 gives 80 by 80,
    // or 6400 pixels. Nothing is clipped here, so half must not exceed half the shorter side of
    // the view, which is 100.
    for (int y = view.height / 2 - half; y < view.height / 2 + half; ++y)
      for (int x = view.width / 2 - half; x < view.width / 2 + half; ++x) px.push_back(view.At(x, y));
    return px;
  }
  Pixel Centre() const { return view.At(view.width / 2, view.height / 2); }

  OffscreenView view;
  Mesh mesh;
};

}  // namespace

TEST_F(RenderPixels, BackgroundIsWhiteAndNothingIsDrawnWithoutAMesh) {
  Load("tagged-patch.m");
  view.Render();
  EXPECT_TRUE(IsWhite(view.At(3, 3)));
  EXPECT_TRUE(IsWhite(view.At(view.width - 3, view.height - 3)));
  EXPECT_EQ(0u, view.renderer.scene.LastError());

  // Without a mesh Paint makes no GL call: not even the clear to a new background colour.
  view.renderer.AttachMesh(nullptr);
  // With red at 0 a clear would turn the corner cyan, so a corner that stays white shows that no
  // clear took place.
  view.renderer.scene.clearColor[0] = 0;
  view.Render();
  EXPECT_TRUE(IsWhite(view.At(3, 3)));
  // The patch from the first Render is still in the frame, because the second one drew nothing
  // over it.
  EXPECT_TRUE(IsGold(Centre()));
}

TEST_F(RenderPixels, EveryModeCoversTheCentreInItsColourFamily) {
  Load("tagged-patch.m");
  for (RenderMode mode : kRenderModes) {
    SCOPED_TRACE(int(mode));
    view.renderer.SetRenderMode(mode);
    view.Render();
    EXPECT_EQ(0u, view.renderer.scene.LastError());
    const std::vector<Pixel> box = CentreBox(40);  // holds two grid lines each way
    int grey = 0, nearBlack = 0, gold = 0, a = 0, b = 0, other = 0;
    for (Pixel p : box) {
      // Background has to be dropped first, since white would otherwise pass the IsCheckerA test
      // below and be counted as checker colour.
      if (IsWhite(p)) continue;
      if (IsGrey(p, 51, 2)) ++grey;
      else if (IsGrey(p, 26, 2)) ++nearBlack;
      else if (IsGold(p) && !IsCheckerB(p)) ++gold;
      else ++other;
      // The checker counts run beside the chain above, not inside it: a lit checker pixel may also
      // have been counted as gold or other. They are read in the CheckerTexture case alone.
      if (IsCheckerA(p)) ++a;
      if (IsCheckerB(p)) ++b;
    }
    switch (mode) {
      case RenderMode::WireFrame:
      case RenderMode::HiddenLine:  // dark grey outlines on white
        EXPECT_GT(grey, 100);
        // The sum being zero means that whatever is not background is the outline grey, so no
        // shaded face and no blended line pixel may appear.
        EXPECT_EQ(0, gold + nearBlack + other);
        EXPECT_TRUE(IsWhite(Centre()));
        break;
      case RenderMode::FlatShade:
      case RenderMode::SmoothShade:
      case RenderMode::Polygons:
        EXPECT_TRUE(IsGold(Centre()));
        // The whole box must be gold, 6400 of 6400 pixels, so a single outline or background pixel
        // fails these three modes.
        EXPECT_EQ(int(box.size()), gold);
        break;
      case RenderMode::FlatShadeWithLines:  // gold with near-black outlines
        EXPECT_TRUE(IsGold(Centre()));
        EXPECT_GT(nearBlack, 100);
        EXPECT_EQ(0, grey + other);
        break;
      case RenderMode::CheckerTexture:
        EXPECT_GT(a, 300);
        EXPECT_GT(b, 300);
        break;
    }
  }
}

TEST_F(RenderPixels, AFrameInModeThreeTurnsAReversedNormalToTheWinding) {
  ASSERT_TRUE(BuildMesh(mesh, {{-1, -1, 0}, {1, -1, 0}, {0, 1, 0}}, {{0, 1, 2}}));
  // The corners run counter-clockwise seen from +z, so the winding gives a normal of +1 in z.
  // Storing -1 makes the two disagree before the mesh is attached.
  mesh.faces[0].normal[2] = -1;
  view.renderer.AttachMesh(&mesh);
  view.renderer.SetRenderMode(RenderMode::FlatShade);
  view.Render();
  // Drawing writes to the mesh: the corrected normal is read back from the face itself, not just
  // seen in the picture.
  EXPECT_DOUBLE_EQ(1, mesh.faces[0].normal[2]);
  EXPECT_TRUE(IsGold(Centre()));  // the front, lit in the view's material
}

TEST_F(RenderPixels, TheAxisFrameIsATenthLongWithTheDefaultCameraAndKeepsItsScreenSize) {
  // A mesh has to be attached for the axes to be drawn at all. This one starts at x = y = 5, while
  // the default view reaches about 1.31 sideways and 1.09 upwards on the plane z = 0, so it leaves
  // no pixel in the way.
  ASSERT_TRUE(BuildMesh(mesh, {{5, 5, 0}, {6, 5, 0}, {5, 6, 0}}, {{0, 1, 2}}));  // out of sight
  view.renderer.AttachMesh(&mesh);
  view.renderer.settings.showCoordFrame = true;
  const double axisEnd[3] = {0.1, 0, 0};
  for (int zoom : {0, 1}) {
    SCOPED_TRACE(zoom);
    if (zoom) view.renderer.Zoom(view.renderer.viewportWidth);  // twice the distance: 0.2 long
    view.Render();
    const int cy = view.height / 2;
    // Starts two columns right of the centre, clear of the spot where the three axes meet and
    // another colour may cover the red. The scan then stops at the first column that is not pure
    // red.
    int end = view.width / 2 + 2;
    while (end < view.width && view.At(end, cy) == (Pixel{255, 0, 0})) ++end;
    double ex, ey;
    // The axis doubles in world length when the distance doubles, so its projected end stays put.
    const double worldEnd[3] = {axisEnd[0] * (zoom ? 2 : 1), 0, 0};
    view.Project(worldEnd, ex, ey);
    EXPECT_NEAR(ex, end, 1.5);
    // The same length worked out by hand for distance 3 and a half-angle of 20 degrees: 0.1 / (3 *
    // 0.364) * 100 is about 9.2 pixels, so the end lies near column 129 in both passes.
    EXPECT_NEAR(view.width / 2 + 0.1 / (3 * std::tan(20 * 3.14159265358979323846 / 180)) * view.height / 2, end, 1.5);
  }
}

TEST_F(RenderPixels, ResizesWithANonPositiveSideChangeNothing) {
  // The valid side in these two calls is 100, which differs from the current size. Had either call
  // been applied in part, the height would now read 100 after the first or the width 100 after the
  // second.
  view.renderer.Resize(0, 100);
  view.renderer.Resize(100, -1);
  EXPECT_EQ(240, view.renderer.viewportWidth);
  EXPECT_EQ(200, view.renderer.scene.Height());
}

TEST_F(RenderPixels, FaceTypesShowTheColoursOfTheirTableEntries) {
  // Four squares side by side with types 0, 1, 2 and 18.
  ASSERT_TRUE(BuildMesh(mesh,
                        {{-1, -0.25, 0}, {-0.5, -0.25, 0}, {0, -0.25, 0}, {0.5, -0.25, 0}, {1, -0.25, 0},
                         {-1, 0.25, 0}, {-0.5, 0.25, 0}, {0, 0.25, 0}, {0.5, 0.25, 0}, {1, 0.25, 0}},
                        {{0, 1, 6, 5}, {1, 2, 7, 6}, {2, 3, 8, 7}, {3, 4, 9, 8}}));
  ASSERT_TRUE(mesh.CreateFaceTypes());
  // Type 18 goes past the last table entry and wraps: 18 % 18 = 0, so the fourth square must look
  // like the first.
  const unsigned char types[4] = {0, 1, 2, 18};
  for (int f = 0; f < 4; ++f) mesh.faceTypes[f] = types[f];
  view.renderer.AttachMesh(&mesh);
  view.renderer.SetRenderMode(RenderMode::FlatShade);
  auto faceCentre = [&](int f, Pixel& out) {
    double x, y;
    // Project takes scene coordinates. The centroid can be passed as it is because this mesh sets
    // no fit rule; tests on loaded files go through ProjectMeshPoint instead.
    view.Project(mesh.FaceCentroid(f).data(), x, y);
    out = view.At(int(x), int(y));
  };
  view.renderer.settings.showFaceTypes = true;
  view.Render();
  Pixel typed[4];
  // The typed colours are kept before the switch is turned off, because the loop below renders
  // over the frame once per face.
  for (int f = 0; f < 4; ++f) faceCentre(f, typed[f]);
  view.renderer.settings.showFaceTypes = false;
  for (int f = 0; f < 4; ++f) {
    SCOPED_TRACE(f);
    view.renderer.settings.materialIndex = types[f] % 18;  // the entry drawn as the view's material
    view.Render();
    Pixel plain;
    faceCentre(f, plain);
    // Exact equality is possible because both samples come from the same pixel of the same face,
    // lit the same way; the material is all that could differ.
    EXPECT_EQ(plain, typed[f]);
  }
  // Without these the comparison above would also pass if the face types were ignored and the
  // squares came out in one colour.
  EXPECT_FALSE(typed[0] == typed[1]);
  EXPECT_FALSE(typed[1] == typed[2]);
  EXPECT_FALSE(IsGold(typed[0]) && typed[0] == typed[1]);
}

TEST_F(RenderPixels, ALoadedCutIsRedInShadedModesOnly) {
  ASSERT_TRUE(BuildMesh(mesh, {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}}, {{0, 1, 2}, {0, 2, 3}}));
  ASSERT_TRUE(mesh.MakeWedges());
  // The uv are needed for the CheckerTexture row below: a mesh without them is drawn in smooth
  // shading instead, where the cut is red and the row would fail.
  for (int w = 0; w < mesh.wedgeCount; ++w) {
    mesh.wedges[w].hasUV = 1;
    mesh.wedges[w].uv[0] = mesh.vertices[w].pos[0];
    mesh.wedges[w].uv[1] = mesh.vertices[w].pos[1];
  }
  const std::string cutPath = ::testing::TempDir() + "diagonal.cut";
  {
    // The stream lives in its own block so that it is closed, and the text is on disk, before
    // LoadCuts opens the file.
    std::ofstream cut(cutPath);
    cut << "1\n0 2\n";  // the shared diagonal, as the half-edge from vertex 0 to vertex 2
  }
  ASSERT_EQ(1, mesh.LoadCuts(cutPath.c_str()));
  view.renderer.AttachMesh(&mesh);
  // A point on the diagonal from (-1, -1) to (1, 1). With the default camera it lands 0.3 / 1.092
  // * 100, or about 27.5 pixels, right of and above the centre, in column 147 and row 72.
  const double onCut[3] = {0.3, 0.3, 0};
  double x, y;
  view.Project(onCut, x, y);
  struct Row {
    RenderMode renderMode;
    PickMode pickMode;
    bool red;
  };
  using R = RenderMode;
  using P = PickMode;
  // The cut is red in the five rows without picking or texture, HiddenLine among them. The last
  // two rows keep a mode that shows it and change the pick mode alone, so they prove that picking
  // hides it.
  const Row rows[] = {{R::FlatShade, P::None, true},       {R::FlatShadeWithLines, P::None, true},
                      {R::SmoothShade, P::None, true},     {R::Polygons, P::None, true},
                      {R::HiddenLine, P::None, true},      {R::CheckerTexture, P::None, false},
                      {R::FlatShadeWithLines, P::Vertex, false}, {R::FlatShadeWithLines, P::Face, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << "mode " << int(r.renderMode) << " pick " << int(r.pickMode));
    view.renderer.SetRenderMode(r.renderMode);
    view.renderer.SetPickMode(r.pickMode);
    view.Render();
    EXPECT_EQ(r.red, view.At(int(x), int(y)) == (Pixel{255, 0, 0}));
  }
  mesh.ClearCuts();
  mesh.NoteChanged();  // what the document does, so that views record the mesh again
  view.renderer.SetRenderMode(RenderMode::FlatShadeWithLines);
  // The last row left face picking on, which hides the cut anyway. Picking must be off again, or
  // the final check would pass without the cut having been cleared.
  view.renderer.SetPickMode(PickMode::None);
  view.Render();
  EXPECT_FALSE(view.At(int(x), int(y)) == (Pixel{255, 0, 0}));
}

namespace {

// World x on the plane z = 0 that the default camera shows at client column `column` (its
// centre), and the world size of one pixel there.
double WorldXOfColumn(const OffscreenView& v, double column) {
  // The factor f is the cotangent of the 20 degree half-angle, about 2.747, and 3 is the default
  // camera distance. The result holds for that camera only, before any zoom or orbit.
  const double f = 1 / std::tan(20 * 3.14159265358979323846 / 180);
  const double aspect = double(v.renderer.viewportWidth) / v.renderer.viewportHeight;
  // Adding 0.5 aims at the middle of the pixel, and the result runs from -1 to 1 across the view.
  // Column 1 of 240 gives 1.5 / 240 * 2 - 1 = -0.9875, which the next line turns into x = -0.9875
  // * 1.2 * 1.092, about -1.294.
  const double ndc = (column + 0.5) / v.renderer.viewportWidth * 2 - 1;
  return ndc * aspect * 3 / f;
}
// The visible half-height on z = 0 divided by half the rows: 1.092 / 100, or about 0.0109. It
// serves for x as well, since the aspect factor cancels and pixels are square.
double WorldPerPixel(const OffscreenView& v) {
  const double f = 1 / std::tan(20 * 3.14159265358979323846 / 180);
  return 3 / f / (v.renderer.viewportHeight / 2.0);
}

}  // namespace

TEST_F(RenderPixels, ClickingAVertexSelectsExactlyThatVertex) {
  Load("tagged-patch.m");
  view.renderer.SetPickMode(PickMode::Vertex);
  // Vertex 0 is in the list on purpose for the lowest index: pick colours are the index plus one,
  // so that 0 can stand for nothing drawn.
  for (int v : {5, 6, 10, 0}) {
    SCOPED_TRACE(v);
    double x, y;
    view.ProjectMeshPoint(mesh.vertices[v].pos, x, y);
    EXPECT_EQ(v, view.renderer.Pick(int(x), int(y)));
    EXPECT_EQ(v, mesh.selectedVertex);
  }
  // Between vertices there is only the background fill: nothing is selected.
  const double between[3] = {(mesh.vertices[5].pos[0] + mesh.vertices[6].pos[0]) / 2,
                             (mesh.vertices[5].pos[1] + mesh.vertices[9].pos[1]) / 2, mesh.vertices[5].pos[2]};
  double x, y;
  view.ProjectMeshPoint(between, x, y);
  EXPECT_EQ(-1, view.renderer.Pick(int(x), int(y)));
  // A miss is not ignored. It overwrites the selection that the last pick of the loop, vertex 0,
  // had left.
  EXPECT_EQ(-1, mesh.selectedVertex);
  EXPECT_EQ(-1, mesh.selectedEdge);  // the other kinds are left alone
}

TEST_F(RenderPixels, AVertexHiddenBehindFacesIsNotSelected) {
  Load("cube.m");
  view.renderer.camera.distance = 6;
  view.renderer.camera.PlaceEye();
  view.renderer.camera.Orbit(0.3, 0.2);
  view.renderer.SetPickMode(PickMode::Vertex);
  int hidden = 0, visible = 0;
  for (int v = 0; v < mesh.vertexCount; ++v) {
    double x, y;
    view.ProjectMeshPoint(mesh.vertices[v].pos, x, y);
    // The vertex nearest the eye's side is visible; the one opposite it is not.
    const ViewFit& fit = view.renderer.Fit();
    double p[3];
    for (int i = 0; i < 3; ++i) p[i] = (mesh.vertices[v].pos[i] - fit.center[i]) * fit.scale;
    // The corners of the fitted cube are at plus or minus 1, so this is a sum of the three viewDir
    // components with signs. It is largest at the corner nearest the eye and smallest at the
    // opposite one.
    const double towardsEye = p[0] * view.renderer.camera.viewDir[0] + p[1] * view.renderer.camera.viewDir[1] +
                              p[2] * view.renderer.camera.viewDir[2];
    const int got = view.renderer.Pick(int(x), int(y));
    // Corners between -1.2 and 1.2 lie near the silhouette and are left unjudged. The two counts
    // after the loop make sure that the limits single out one corner on either side, so the test
    // cannot pass by judging none.
    if (towardsEye < -1.2) {
      EXPECT_EQ(-1, got) << "vertex " << v << " lies behind the cube";
      ++hidden;
    } else if (towardsEye > 1.2) {
      EXPECT_EQ(v, got);
      ++visible;
    }
  }
  EXPECT_EQ(1, hidden);
  EXPECT_EQ(1, visible);
}

TEST_F(RenderPixels, InFaceModeOnlyTheCentroidPointSelects) {
  Load("tagged-patch.m");
  view.renderer.SetPickMode(PickMode::Face);
  const int f = 4;  // the middle square
  double x, y;
  const std::array<double, 3> centroid = mesh.FaceCentroid(f);
  view.ProjectMeshPoint(centroid.data(), x, y);
  EXPECT_EQ(f, view.renderer.Pick(int(x), int(y)));
  EXPECT_EQ(f, mesh.selectedFace);
  const double* corner = mesh.vertices[mesh.FaceVerts(f)[0]].pos;
  // Halfway from the centroid to a corner is still inside the face, so the miss shows that the
  // target is the point at the centroid and not the face's area.
  const double offCentre[3] = {(centroid[0] + corner[0]) / 2, (centroid[1] + corner[1]) / 2, (centroid[2] + corner[2]) / 2};
  view.ProjectMeshPoint(offCentre, x, y);
  EXPECT_EQ(-1, view.renderer.Pick(int(x), int(y)));
  EXPECT_EQ(-1, mesh.selectedFace);
}

TEST_F(RenderPixels, AClickWithinTwoPixelsOfTheViewsEdgeSelectsNothing) {
  // A vertical edge drawn in client column 1.
  const double X = WorldXOfColumn(view, 1);
  ASSERT_TRUE(BuildMesh(mesh, {{X, -0.5, 0}, {X, 0.5, 0}, {X + 0.4, 0, 0}}, {{0, 1, 2}}));
  view.renderer.AttachMesh(&mesh);
  view.renderer.SetPickMode(PickMode::Edge);
  const int y = view.renderer.viewportHeight / 2;
  // The edge is drawn right under this click, so the -1 comes from the margin and not from an
  // empty block.
  EXPECT_EQ(-1, view.renderer.Pick(1, y));
  const int edge = view.renderer.Pick(2, y);  // the block now reaches column 1 and lies inside
  EXPECT_GE(edge, 0);
  // In edge mode the picked value is a half-edge index. The third vertex is 0.4 away, about 37
  // pixels, so on this row the other two sides are far from the block.
  EXPECT_EQ(mesh.FindHalfEdge(0, 1), edge);
  EXPECT_EQ(-1, view.renderer.Pick(view.renderer.viewportWidth / 2, 1));
  EXPECT_EQ(-1, view.renderer.Pick(view.renderer.viewportWidth - 1, y));
}

TEST_F(RenderPixels, TwoVerticesInOneBlockGiveTheOneMetFirstFromTheBottomRow) {
  const double s = WorldPerPixel(view);
  const double cx = WorldXOfColumn(view, view.renderer.viewportWidth / 2);
  // Row 100 of 200 begins at the middle of the view and runs downwards, so its centre is half a
  // pixel below y = 0.
  const double cy = -0.5 * s;  // the centre of client row height / 2
  // Vertex 0 one pixel up and left of the click, vertex 1 one pixel down and right.
  ASSERT_TRUE(BuildMesh(mesh, {{cx - s, cy + s, 0}, {cx + s, cy - s, 0}}, {}));
  view.renderer.AttachMesh(&mesh);
  view.renderer.SetPickMode(PickMode::Vertex);
  // Vertex 1 lies in the lower row and is therefore met first, although vertex 0 has the smaller
  // index and was drawn from the same list.
  EXPECT_EQ(1, view.renderer.Pick(view.renderer.viewportWidth / 2, view.renderer.viewportHeight / 2));
  const unsigned* colors = view.renderer.scene.PickColors();
  ASSERT_EQ(2, view.renderer.scene.PickColorCount());
  // The colours are kept in the order met and hold the index plus one: 2 for vertex 1, then 1 for
  // vertex 0.
  EXPECT_EQ(2u, colors[0]);
  EXPECT_EQ(1u, colors[1]);
}

TEST_F(RenderPixels, ASelectionShowsInRedInAnotherViewOfTheSameMesh) {
  Load("tagged-patch.m");
  OffscreenView other;
  ASSERT_TRUE(other.Create(240, 200)) << other.error;
  other.renderer.AttachMesh(&mesh);
  other.renderer.SetPickMode(PickMode::Vertex);
  view.renderer.SetPickMode(PickMode::Vertex);
  double x, y;
  view.ProjectMeshPoint(mesh.vertices[6].pos, x, y);
  // The two views have the same size and the same starting camera, so the client point found in
  // one can be read in the other below.
  ASSERT_EQ(6, view.renderer.Pick(int(x), int(y)));
  // The selection is stored in the shared mesh, not in the renderer. The other view picks it up
  // when it draws its next frame, so the pick has to come first.
  other.Render();
  EXPECT_EQ((Pixel{255, 0, 0}), other.At(int(x), int(y)));
  double x5, y5;
  other.ProjectMeshPoint(mesh.vertices[5].pos, x5, y5);
  EXPECT_EQ((Pixel{0, 255, 0}), other.At(int(x5), int(y5)));
}

namespace {

// `from`'s faces over its positions scaled by k and moved by `offset` along x, with its uv
// and vertex normals,
// fitted into the unit cube as a reader that keeps the file's coordinates fits them.
bool PlacedCopy(const Mesh& from, double k, double offset, Mesh& to) {
  MeshPositions p;
  for (int v = 0; v < from.vertexCount; ++v) {
    const double* q = from.vertices[v].pos;
    p.push_back({q[0] * k + offset, q[1] * k, q[2] * k});
  }
  MeshFaceLists f;
  for (int i = 0; i < from.faceCount; ++i) f.emplace_back(from.FaceVerts(i), from.FaceVerts(i) + from.FaceSize(i));
  // The wedges are copied by index below, so the copy is rejected when its wedge count differs
  // from the source.
  if (!BuildMesh(to, p, f) || to.wedgeCount != from.wedgeCount) return false;
  if (from.wedges.exists() && !to.MakeWedges()) return false;
  for (int w = 0; from.wedges.exists() && w < to.wedgeCount; ++w) to.wedges[w] = from.wedges[w];
  // Uniform scaling and a shift do not turn a normal, so the source's values are right for the
  // copy unchanged.
  for (int v = 0; v < to.vertexCount; ++v)  // the file's normals, when it gave them
    for (int c = 0; c < 3; ++c) to.vertices[v].normal[c] = from.vertices[v].normal[c];
  to.fitRule = FitRule::UnitCube;
  return true;
}

}  // namespace

TEST_F(RenderPixels, AModelScaledByAThousandAndMovedFarAwayGivesTheSamePicture) {
  Load("tagged-patch.m");
  struct Row {
    const char* name;
    double k, offset;
  };
  // Near 6.8e6 neighbouring single-precision numbers are 0.5 apart. Positions rounded to float
  // before the centre is subtracted could move by up to 0.25 units and change pixels, so this row
  // depends on the fit being done in double precision.
  const Row rows[] = {{"scaled by 1000", 1000, 0}, {"scaled and at x = 6.8e6", 1000, 6.8e6}, {"a millionth", 1e-6, 0}};
  struct Setting {
    RenderMode renderMode;
    PickMode pickMode;
  };
  std::vector<Setting> settings;
  for (RenderMode mode : kRenderModes) settings.push_back({mode, PickMode::None});
  for (PickMode pick : kPickKinds) settings.push_back({RenderMode::FlatShadeWithLines, pick});
  for (const Row& r : rows) {
    Mesh placed;
    ASSERT_TRUE(PlacedCopy(mesh, r.k, r.offset, placed));
    for (const Setting& st : settings) {
      SCOPED_TRACE(testing::Message() << r.name << ", mode " << int(st.renderMode) << ", pick " << int(st.pickMode));
      view.renderer.SetRenderMode(st.renderMode);
      view.renderer.SetPickMode(st.pickMode);
      // Both frames of a pair share this camera. It is turned away from the front so that depth
      // affects the picture too.
      view.renderer.camera = Camera();
      view.renderer.camera.Orbit(0.5, 0.3);
      view.renderer.AttachMesh(&mesh);
      view.Render();
      // A copy is needed because the next Render fills view.frame again.
      const std::vector<unsigned char> reference = view.frame;
      view.renderer.AttachMesh(&placed);
      view.Render();
      int differing = 0;
      // A pixel takes four bytes in the frame. The first three are compared and the fourth is left
      // out, and a pixel counts once however many of its channels differ.
      for (std::size_t i = 0; i < reference.size(); i += 4)
        differing += reference[i] != view.frame[i] || reference[i + 1] != view.frame[i + 1] ||
                     reference[i + 2] != view.frame[i + 2];
      EXPECT_EQ(0, differing);
    }
    // A click picks the same vertex.
    view.renderer.SetPickMode(PickMode::Vertex);
    double x, y;
    // The second mesh is still attached after the loop, so the point is projected through its own
    // fit and the pick writes its selection there.
    view.ProjectMeshPoint(placed.vertices[6].pos, x, y);
    EXPECT_EQ(6, view.renderer.Pick(int(x), int(y)));
    EXPECT_EQ(6, placed.selectedVertex);
  }
}

TEST_F(RenderPixels, APointCloudShowsItsPointsInEveryRenderMode) {
  // Points on a circle, far from the origin, fitted into the view.
  MeshPositions p;
  for (int i = 0; i < 12; ++i) {
    const double a = 2 * 3.14159265358979323846 * i / 12;
    p.push_back({6.8e6 + 500 * std::cos(a), 500 * std::sin(a), 0});
  }
  ASSERT_TRUE(BuildMesh(mesh, p, {}));
  mesh.fitRule = FitRule::UnitCube;
  view.renderer.AttachMesh(&mesh);
  for (RenderMode mode : kRenderModes) {
    SCOPED_TRACE(int(mode));
    view.renderer.SetRenderMode(mode);
    view.Render();
    for (int i = 0; i < 12; ++i) {
      double scenePos[3], x, y;
      // The points lie near x = 6.8e6, so they must first go through the fit; Project expects
      // scene coordinates.
      ToScene(view.renderer.Fit(), mesh.vertices[i].pos, scenePos);
      view.Project(scenePos, x, y);
      EXPECT_TRUE(IsGrey(view.At(int(x), int(y)), 51, 2)) << "point " << i;
    }
    // The circle passes through no point near its centre, so a dark pixel there would mean that
    // something besides the points was drawn.
    EXPECT_TRUE(IsWhite(Centre()));
  }
}

namespace {

// A box of the given half-sizes around `centre`, as six quadrilaterals.
bool FillBox(Mesh& m, const double centre[3], const double half[3]) {
  MeshPositions p;
  // The bits of i choose the signs: 1 for x, 2 for y and 4 for z, so corner 5 is at +x, -y, +z.
  // The face lists below rely on this numbering and are wound so that their normals point out of
  // the box.
  for (int i = 0; i < 8; ++i)
    p.push_back({centre[0] + (i & 1 ? half[0] : -half[0]), centre[1] + (i & 2 ? half[1] : -half[1]),
                 centre[2] + (i & 4 ? half[2] : -half[2])});
  return BuildMesh(m, p, {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}});
}

// The bounding rectangle of the pixels that are not background: x0, y0, x1, y1 (inclusive).
struct Extent {
  // The start values are inside out, so the first drawn pixel sets all four. If nothing is drawn,
  // x1 - x0 stays hugely negative and the check on the filled share in the fit test fails, though
  // the border checks pass.
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
};
Extent DrawnExtent(const OffscreenView& v) {
  Extent e;
  for (int y = 0; y < v.height; ++y)
    for (int x = 0; x < v.width; ++x)
      if (!(v.At(x, y) == Pixel{255, 255, 255})) {
        e.x0 = std::min(e.x0, x);
        e.y0 = std::min(e.y0, y);
        e.x1 = std::max(e.x1, x);
        e.y1 = std::max(e.y1, y);
      }
  return e;
}

}  // namespace

// Does not use the fixture, because it needs views of two other shapes; it therefore repeats the
// skip for machines without off-screen OpenGL.
TEST(RenderFit, FitFramesTheWholeModelInTallAndWideViews) {
  struct MeshRow {
    const char* name;
    double centre[3], half[3];
    FitRule rule;
  };
  const MeshRow meshes[] = {{"cube", {0, 0, 0}, {1, 1, 1}, FitRule::None},
                            {"long thin box", {0, 0, 0}, {5, 0.1, 0.1}, FitRule::None},
                            {"box far from the origin", {6.8e6, -2e5, 1e3}, {300, 200, 100}, FitRule::UnitCube},
                            {"tall box off centre", {3, 4, -2}, {0.1, 2, 0.3}, FitRule::None}};
  const int sizes[][2] = {{120, 300}, {300, 120}};
  for (const auto& size : sizes) {
    OffscreenView view;
    if (!view.Create(size[0], size[1])) GTEST_SKIP() << "no off-screen OpenGL here: " << view.error;
    for (const MeshRow& mr : meshes) {
      for (bool turned : {false, true}) {
        SCOPED_TRACE(testing::Message() << mr.name << " in " << size[0] << "x" << size[1] << (turned ? ", turned" : ""));
        Mesh mesh;
        ASSERT_TRUE(FillBox(mesh, mr.centre, mr.half));
        mesh.fitRule = mr.rule;
        view.renderer.AttachMesh(&mesh);
        // Starts from the default camera in each case, so that a distance left by the previous fit
        // cannot help or spoil this one.
        view.renderer.camera = Camera();
        if (turned) view.renderer.camera.Orbit(0.7, 0.5);
        view.renderer.SetRenderMode(RenderMode::FlatShade);
        // The fit comes after the orbit, because how much room the box takes depends on the
        // direction it is seen from.
        ASSERT_TRUE(view.renderer.FitCamera());
        view.Render();
        const Extent e = DrawnExtent(view);
        // Inside the view, clear of its border, and filling a good part of it.
        EXPECT_GT(e.x0, 0);
        EXPECT_GT(e.y0, 0);
        EXPECT_LT(e.x1, view.width - 1);
        EXPECT_LT(e.y1, view.height - 1);
        // The larger of the two shares is taken, since a long thin box can fill a view in one
        // direction only. In a view 120 wide the drawn columns must span more than 30 pixels,
        // unless the height meets the limit.
        EXPECT_GT(std::max(double(e.x1 - e.x0) / view.width, double(e.y1 - e.y0) / view.height), 0.25);
      }
    }
  }
}

TEST_F(RenderPixels, StandardViewsShowTheAxesInTheirDirections) {
  Load("cube.m");
  // Wire frame leaves the faces empty, so the cube does not cover the axes at its centre.
  view.renderer.SetRenderMode(RenderMode::WireFrame);
  view.renderer.settings.showCoordFrame = true;
  // Screen direction (right, up) of each axis; (0, 0) where it points at or away from the eye.
  struct Row {
    StandardView view;
    const char* name;
    int axis[3][2];
  };
  const Row rows[] = {
      {StandardView::Front, "front", {{1, 0}, {0, 1}, {0, 0}}},  {StandardView::Back, "back", {{-1, 0}, {0, 1}, {0, 0}}},
      {StandardView::Right, "right", {{0, 0}, {0, 1}, {-1, 0}}}, {StandardView::Left, "left", {{0, 0}, {0, 1}, {1, 0}}},
      {StandardView::Top, "top", {{1, 0}, {0, 0}, {0, -1}}},     {StandardView::Bottom, "bottom", {{1, 0}, {0, 0}, {0, 1}}},
      {StandardView::Iso, "iso", {{1, -1}, {0, 1}, {-1, -1}}},
  };
  const Pixel colours[3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    view.renderer.SetStandardView(r.view);
    view.Render();
    for (int a = 0; a < 3; ++a) {
      SCOPED_TRACE(a);
      // The mean position of the axis's own colour, from the centre of the view.
      double sx = 0, sy = 0;
      int n = 0;
      for (int y = 0; y < view.height; ++y)
        for (int x = 0; x < view.width; ++x)
          if (view.At(x, y) == colours[a]) {
            sx += x - view.width / 2.0;
            // Rows count downwards, so the difference is reversed to make up positive.
            sy += view.height / 2.0 - y;
            ++n;
          }
      // An axis seen end-on may leave no pixel. If it leaves some, the test goes on and requires
      // their mean to lie within two pixels of the centre.
      if (r.axis[a][0] == 0 && r.axis[a][1] == 0 && n == 0) continue;  // seen end-on: a point or nothing
      ASSERT_GT(n, 0);
      sx /= n;
      sy /= n;
      // Turns the mean into a direction with a dead zone of two pixels: 4.5 becomes 1, -3 becomes
      // -1 and 1.5 becomes 0.
      const int got[2] = {sx > 2 ? 1 : sx < -2 ? -1 : 0, sy > 2 ? 1 : sy < -2 ? -1 : 0};
      EXPECT_EQ(r.axis[a][0], got[0]) << "right " << sx;
      EXPECT_EQ(r.axis[a][1], got[1]) << "up " << sy;
    }
  }
}

TEST_F(RenderPixels, OrthographicProjectionLaysTheBackOfACubeOntoItsFront) {
  Load("cube.m");
  view.renderer.SetRenderMode(RenderMode::WireFrame);
  view.renderer.SetStandardView(StandardView::Front);
  // Dark grey outline columns on the centre row: the front square and the smaller back one
  // in perspective, one square in parallel.
  auto outlineColumns = [&] {
    view.Render();
    int runs = 0;
    bool inside = false;
    for (int x = 0; x < view.width; ++x) {
      const bool line = IsGrey(view.At(x, view.height / 2), 51, 2);
      // Counts a line when the scan enters it, so an outline two columns wide still counts once.
      runs += line && !inside;
      inside = line;
    }
    return runs;
  };
  EXPECT_EQ(4, outlineColumns());
  const double distance = view.renderer.camera.distance;
  view.renderer.SetOrthographic(true);
  EXPECT_EQ(2, outlineColumns());
  // What the centre plane shows is as large in both: the cube's half-size there is 1.
  const double half = view.height / 2.0 / (distance * Camera::HalfViewTangent());
  int left = 0;
  while (left < view.width && !IsGrey(view.At(left, view.height / 2), 51, 2)) ++left;
  EXPECT_NEAR(view.width / 2.0 - half, left, 1.5);
  view.renderer.SetOrthographic(false);
  // Switching back must restore the perspective picture, so the parallel projection may leave
  // nothing behind in the camera.
  EXPECT_EQ(4, outlineColumns());
}

namespace {

// Red pixels of the marker around client point (x, y), within `outer` pixels of it.
int RedAround(const OffscreenView& v, double x, double y, double inner, double outer) {
  int n = 0;
  for (int py = int(y - outer); py <= int(y + outer); ++py)
    for (int px = int(x - outer); px <= int(x + outer); ++px) {
      if (px < 0 || py < 0 || px >= v.width || py >= v.height) continue;
      // Distance is measured from the pixel's centre, which trims the square scanned here to a
      // ring; an inner radius of 0 makes it a full disc.
      const double d = std::hypot(px + 0.5 - x, py + 0.5 - y);
      if (d >= inner && d <= outer && v.At(px, py) == (Pixel{255, 0, 0})) ++n;
    }
  return n;
}

}  // namespace

TEST_F(RenderPixels, TheSelectedVertexEdgeAndFaceHaveMarkersOfAFixedSizeInEveryRenderMode) {
  Load("tagged-patch.m");
  // Set directly and not by a click, so the marker is tested with no pick mode active.
  mesh.selectedVertex = 6;
  for (RenderMode mode : kRenderModes) {
    for (int zoom : {0, 1}) {
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << (zoom ? ", zoomed out" : ""));
      view.renderer.camera = Camera();
      if (zoom) view.renderer.Zoom(view.renderer.viewportWidth);
      view.renderer.SetRenderMode(mode);
      view.Render();
      double x, y;
      view.ProjectMeshPoint(mesh.vertices[6].pos, x, y);
      // A ring of radius 7 pixels: red there, the shading inside it, nothing red beyond it.
      EXPECT_GT(RedAround(view, x, y, 5.5, 8.5), 20);
      // The ring's outline is about 2 * pi * 7 = 44 pixels long, so more than 20 red ones leave
      // room for gaps. These two bands then rule out a filled disc and a ring that grows or
      // shrinks with the zoom.
      EXPECT_EQ(0, RedAround(view, x, y, 0, 4.5));
      EXPECT_EQ(0, RedAround(view, x, y, 10, 14));
      // Smooth shading draws no outlines or checks over the vertex, so the colour inside the ring
      // can be named there.
      if (mode == RenderMode::SmoothShade) {
        EXPECT_TRUE(IsGold(view.At(int(x), int(y))));
      }
    }
  }
  // The edge and the face in smooth shading: thick red along the edge and around the face.
  view.renderer.camera = Camera();
  view.renderer.SetRenderMode(RenderMode::SmoothShade);
  mesh.selectedVertex = -1;
  mesh.selectedEdge = mesh.FindHalfEdge(5, 6);
  ASSERT_GE(mesh.selectedEdge, 0);
  view.Render();
  double ax, ay, bx, by;
  view.ProjectMeshPoint(mesh.vertices[5].pos, ax, ay);
  view.ProjectMeshPoint(mesh.vertices[6].pos, bx, by);
  EXPECT_EQ((Pixel{255, 0, 0}), view.At(int((ax + bx) / 2), int((ay + by) / 2)));
  // One selection is left at a time, so red on a side of the face can come from the face marker
  // alone.
  mesh.selectedEdge = -1;
  mesh.selectedFace = 4;
  view.Render();
  const FaceView face = mesh.Face(4);
  for (int k = 0; k < face.count; ++k) {
    view.ProjectMeshPoint(mesh.vertices[face.verts[k]].pos, ax, ay);
    // The remainder joins the last corner to the first, which closes the outline.
    view.ProjectMeshPoint(mesh.vertices[face.verts[(k + 1) % face.count]].pos, bx, by);
    EXPECT_EQ((Pixel{255, 0, 0}), view.At(int((ax + bx) / 2), int((ay + by) / 2))) << "side " << k;
  }
  double cx, cy;
  view.ProjectMeshPoint(mesh.FaceCentroid(4).data(), cx, cy);
  // The middle stays gold: the face is outlined, not filled.
  EXPECT_TRUE(IsGold(view.At(int(cx), int(cy))));
  // A pick is not disturbed by the markers.
  view.renderer.SetPickMode(PickMode::Face);
  EXPECT_EQ(4, view.renderer.Pick(int(cx), int(cy)));
}

TEST_F(RenderPixels, OutlinesOfADenseMeshComeBackWhenZoomedIn) {
  // A grid of 150 x 150 squares over the view: its edges are about a pixel long.
  MeshPositions p;
  MeshFaceLists f;
  const int n = 150;
  // Vertex (i, j) has index j * 151 + i. Neighbours are 2 / 150 = 0.0133 apart, about 1.2 pixels
  // with the default camera.
  for (int j = 0; j <= n; ++j)
    for (int i = 0; i <= n; ++i) p.push_back({-1 + 2.0 * i / n, -1 + 2.0 * j / n, 0});
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) f.push_back({j * (n + 1) + i, j * (n + 1) + i + 1, (j + 1) * (n + 1) + i + 1, (j + 1) * (n + 1) + i});
  ASSERT_TRUE(BuildMesh(mesh, p, f));
  view.renderer.AttachMesh(&mesh);
  auto nearBlack = [&] {
    int count = 0;
    for (Pixel px : CentreBox(30)) count += IsGrey(px, 26, 2);
    return count;
  };
  // No render mode is set in this test, so it relies on the renderer starting in one that draws
  // outlines over shaded faces. The two passes check that recorded and directly sent geometry obey
  // the same density rule.
  for (bool cached : {true, false}) {
    SCOPED_TRACE(cached ? "recorded" : "sent each frame");
    view.renderer.cacheGeometry = cached;
    view.renderer.camera = Camera();
    view.Render();
    EXPECT_LT(view.renderer.EdgePixels(), MeshRenderer::kDenseEdgePixels);
    EXPECT_EQ(0, nearBlack());
    EXPECT_TRUE(IsGold(Centre()));
    // Zoom scales the distance by 1 plus the drag over the width: 1 - 192 / 240 = 0.2. The edges
    // grow from about 1.2 to 6.1 pixels and pass the limit.
    view.renderer.Zoom(-view.renderer.viewportWidth * 4 / 5);  // five times closer
    view.Render();
    EXPECT_GT(view.renderer.EdgePixels(), MeshRenderer::kDenseEdgePixels);
    EXPECT_GT(nearBlack(), 300);
    view.renderer.hideDenseLines = false;  // the lines on request, however dense
    view.renderer.camera = Camera();
    view.Render();
    EXPECT_GT(nearBlack(), 1000);
    // Put back for the second pass, whose first check expects the dense lines to be hidden.
    view.renderer.hideDenseLines = true;
  }
}

TEST_F(RenderPixels, TheFilesColoursShowOnLitFacesAndPoints) {
  // Two squares side by side, the left with red corners, the right with blue ones.
  ASSERT_TRUE(BuildMesh(mesh,
                        {{-1, -0.5, 0}, {-0.05, -0.5, 0}, {-0.05, 0.5, 0}, {-1, 0.5, 0}, {0.05, -0.5, 0}, {1, -0.5, 0},
                         {1, 0.5, 0}, {0.05, 0.5, 0}},
                        {{0, 1, 2, 3}, {4, 5, 6, 7}}));
  ASSERT_TRUE(mesh.CreateVertexColors());
  mesh.colorsGiven = 1;
  // Channel 0 is red and channel 2 is blue. Vertices 0 to 3 belong to the left square and 4 to 7
  // to the right one, and they share no corner, so the colours do not blend across.
  for (int v = 0; v < 8; ++v) mesh.VertexColorData(v)[v < 4 ? 0 : 2] = 1;
  // Two more views of the same mesh with face colours instead: green and blue.
  Mesh faceColoured;
  ASSERT_TRUE(BuildMesh(faceColoured, {{-1, -0.5, 0}, {0, -0.5, 0}, {1, -0.5, 0}, {-1, 0.5, 0}, {0, 0.5, 0}, {1, 0.5, 0}},
                        {{0, 1, 4, 3}, {1, 2, 5, 4}}));
  // Three floats for each of the two faces.
  ASSERT_TRUE(faceColoured.faceColors.Allocate(6));
  const float faceRgb[6] = {0, 1, 0, 0, 0, 1};
  for (int i = 0; i < 6; ++i) faceColoured.faceColors[i] = faceRgb[i];
  auto reddish = [](Pixel q) { return q.r > q.g + 40 && q.r > q.b + 40; };
  auto greenish = [](Pixel q) { return q.g > q.r + 40 && q.g > q.b + 40; };
  auto bluish = [](Pixel q) { return q.b > q.r + 40 && q.b > q.g + 40; };
  // Both points lie well inside a square of either mesh, away from the outlines that one of the
  // modes draws.
  const double left[3] = {-0.6, 0, 0}, right[3] = {0.75, 0, 0};
  for (RenderMode mode : {RenderMode::FlatShade, RenderMode::FlatShadeWithLines, RenderMode::SmoothShade,
                          RenderMode::Polygons, RenderMode::CheckerTexture}) {
    for (bool cached : {true, false}) {
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << (cached ? ", recorded" : ""));
      view.renderer.cacheGeometry = cached;
      view.renderer.SetRenderMode(mode);
      view.renderer.AttachMesh(&mesh);
      // The previous pass left the switch off, so from the second pass on this shows that
      // AttachMesh turns it on again. The face-coloured mesh below depends on the same.
      EXPECT_TRUE(view.renderer.settings.showFileColors);  // on when the file has colours
      view.Render();
      double x, y;
      view.Project(left, x, y);
      const Pixel l = view.At(int(x), int(y));
      EXPECT_TRUE(reddish(l)) << l.r << " " << l.g << " " << l.b;
      view.Project(right, x, y);
      EXPECT_TRUE(bluish(view.At(int(x), int(y))));
      view.renderer.settings.showFileColors = false;  // View > Show File Colours off: gold
      view.Render();
      EXPECT_TRUE(IsGold(view.At(int(x), int(y))));
      view.renderer.AttachMesh(&faceColoured);
      view.Render();
      view.Project(left, x, y);
      EXPECT_TRUE(greenish(view.At(int(x), int(y))));
      view.Project(right, x, y);
      EXPECT_TRUE(bluish(view.At(int(x), int(y))));
    }
  }
  // This reads the state left by the last pass, so CheckerTexture has to stay last in the list of
  // modes.
  EXPECT_TRUE(view.renderer.TextureFallback());  // no uv: Texture showed smooth shading
  // A point cloud's points in their colours.
  Mesh cloud;
  ASSERT_TRUE(BuildMesh(cloud, {{-0.5, 0, 0}, {0.5, 0, 0}}, {}));
  ASSERT_TRUE(cloud.CreateVertexColors());
  cloud.colorsGiven = 1;
  cloud.VertexColorData(0)[0] = 1;
  cloud.VertexColorData(1)[2] = 1;
  view.renderer.AttachMesh(&cloud);
  // The exact colours expected below mean that points are drawn unlit, unlike the faces above,
  // which are tested for their hue only.
  view.Render();
  double x, y;
  view.Project(cloud.vertices[0].pos, x, y);
  EXPECT_EQ((Pixel{255, 0, 0}), view.At(int(x), int(y)));
  view.Project(cloud.vertices[1].pos, x, y);
  EXPECT_EQ((Pixel{0, 0, 255}), view.At(int(x), int(y)));
}
