// Inspecting a mesh in the viewer under a real X display (Xvfb): the Mesh Info page, the
// defect overlays of the View menu, measuring with Shift+click, and File > Save Snapshot.
#include <QMouseEvent>
#include <QStatusBar>
#include <sstream>

#include "CMeshInfoBox.h"
#include "CommandIds.h"
#include "GuiHarness.h"
#include "InspectOverlay.h"
#include "Measurement.h"
#include "Snapshot.h"
#include "TavoCli.h"
#include "TestFiles.h"

namespace {

class InspectTest : public GuiTest {
 protected:
  // The client point where the view shows a position of the mesh.
  static QPoint At(CTavoView* v, const double filePos[3]) {
    double scene[3];
    ToScene(v->Renderer().Fit(), filePos, scene);
    return ProjectInView(v->Renderer(), scene).toPoint();
  }
  static QRgb Rgb(Rgb8 c) { return qRgb(c.r, c.g, c.b); }
  static bool Is(QRgb pixel, Rgb8 c) { return (pixel & 0xFFFFFF) == (Rgb(c) & 0xFFFFFF); }
  // Dark pixels of the text panel's box in the view's top-left corner.
  static int DarkInCorner(CTavoView* v) {
    const QImage image = v->grabFramebuffer();
    int dark = 0;
    for (int y = 8; y < 30; ++y)
      for (int x = 8; x < 100; ++x) dark += qGray(ViewPixel(image, QPoint(x, y))) < 90;
    return dark;
  }
};

// A rectangle 3 wide and 4 high as two triangles: a right angle at vertex 2 (file number).
const char* const kRectangle = "v 0 0 0\nv 3 0 0\nv 3 4 0\nv 0 4 0\nf 1 2 3\nf 1 3 4\n";

}  // namespace

TEST_F(InspectTest, MeshInfoShowsWhatInfoPrintsForTheActiveDocument) {
  frame->UpdateCommandUi();
  EXPECT_FALSE(frame->Action(ID_VIEW_MESH_INFO)->isEnabled());  // no document
  for (const char* name : {"tagged-patch.m", "octahedron.ply"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(nullptr, OpenExample(name));
    frame->UpdateCommandUi();
    ASSERT_TRUE(frame->Action(ID_VIEW_MESH_INFO)->isEnabled());
    frame->Action(ID_VIEW_MESH_INFO)->trigger();
    CMeshInfoBox* box = frame->MeshInfoBox();
    ASSERT_NE(nullptr, box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_FALSE(box->isModal());
    std::ostringstream out, err;
    const std::string path = ExamplePath(name);
    const char* argv[] = {"tavo", "--info", path.c_str()};
    ASSERT_EQ(0, RunHeadless(3, argv, out, err)) << err.str();
    EXPECT_EQ(out.str(), box->Text().toStdString());
    EXPECT_NE(std::string::npos, out.str().find("boundary loops: "));
    EXPECT_EQ("Mesh Info - " + std::string(name), box->windowTitle().toStdString());
  }
  EXPECT_EQ(1, int(frame->findChildren<CMeshInfoBox*>().size()));  // one page, shown again
  frame->OnCommand(ID_FILE_NEW);
  Settle();
  frame->UpdateCommandUi();
  EXPECT_FALSE(frame->Action(ID_VIEW_MESH_INFO)->isEnabled());  // a document without a mesh
}

TEST_F(InspectTest, ShowBoundaryAndShowNonManifoldAreCheckedTogglesThatDrawInTheView) {
  CTavoView* view = OpenExample("tagged-patch.m");  // an open grid: its outer edges are its boundary
  ASSERT_NE(nullptr, view);
  Mesh* mesh = view->GetDocument()->GetMesh();
  const double* a = mesh->vertices[1].pos;  // vertices 1 and 2 lie on the lower side
  const double* b = mesh->vertices[2].pos;
  const double side[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
  const QRgb boundary = Rgb(InspectOverlay::kBoundaryColor);
  auto pixel = [&] { return ViewPixel(view->grabFramebuffer(), At(view, side)) & 0xFFFFFF; };
  EXPECT_NE(boundary & 0xFFFFFF, pixel());
  for (int id : {ID_SHOW_BOUNDARY, ID_SHOW_NON_MANIFOLD}) {
    frame->UpdateCommandUi();
    EXPECT_TRUE(frame->Action(id)->isEnabled());
    EXPECT_FALSE(frame->Action(id)->isChecked());
    frame->Action(id)->trigger();
    EXPECT_TRUE(frame->Action(id)->isChecked());
  }
  EXPECT_TRUE(view->Overlay().showBoundary);
  EXPECT_TRUE(view->Overlay().showNonManifold);
  EXPECT_EQ(boundary & 0xFFFFFF, pixel());
  frame->Action(ID_SHOW_BOUNDARY)->trigger();
  EXPECT_NE(boundary & 0xFFFFFF, pixel());
}

TEST_F(InspectTest, ShiftClicksInPickVertexMeasureAndThePanelCopyAndEscapeShowIt) {
  TempDir dir;
  ASSERT_TRUE(frame->OpenDocumentFile(QString::fromStdString(dir.Write("rectangle.obj", kRectangle))));
  Settle();
  CTavoView* view = frame->ActiveView();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
  Mesh* mesh = view->GetDocument()->GetMesh();
  view->OnCommand(ID_PICK_VERTEX);
  EXPECT_EQ(0, DarkInCorner(view));
  frame->UpdateCommandUi();
  EXPECT_FALSE(frame->Action(ID_EDIT_COPY)->isEnabled());

  for (int v : {0, 1, 2}) QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, At(view, mesh->vertices[v].pos));
  EXPECT_EQ((std::vector<int>{0, 1, 2}), view->Overlay().measurement.vertices);
  EXPECT_EQ(-1, mesh->selectedVertex);  // measuring leaves the selection alone
  MeasureFigures figures;
  ASSERT_TRUE(MeasureVertices(*mesh, view->Overlay().measurement, figures));
  EXPECT_NEAR(0.75, figures.distance[0] / figures.distance[1], 1e-12);  // the sides of 3 and 4
  // The panel shows the measurement also with "Show Text Info" off.
  const std::vector<std::string> lines = view->TextPanelLines();
  EXPECT_EQ(MeasurementLines(*mesh, view->Overlay().measurement), lines);
  ASSERT_EQ(6u, lines.size());
  EXPECT_EQ("Angle 1-2-3: 90\u00b0 at vertex 2", lines.back());
  EXPECT_GT(DarkInCorner(view), 300);
  const double* a = mesh->vertices[0].pos;
  const double* b = mesh->vertices[1].pos;
  const double side[3] = {(a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2};
  EXPECT_TRUE(Is(ViewPixel(view->grabFramebuffer(), At(view, side)), InspectOverlay::kMeasureColor));

  // Edit > Copy puts every digit on the clipboard.
  frame->UpdateCommandUi();
  ASSERT_TRUE(frame->Action(ID_EDIT_COPY)->isEnabled());
  Script().clipboard.clear();
  frame->Action(ID_EDIT_COPY)->trigger();
  std::string expected;
  for (const std::string& line : MeasurementLines(*mesh, view->Overlay().measurement, true)) expected += line + "\n";
  EXPECT_EQ(expected, Script().clipboard);

  // A Shift+click on the background adds nothing; Escape clears the measurement.
  QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
  EXPECT_EQ(3u, view->Overlay().measurement.vertices.size());
  QTest::keyClick(view, Qt::Key_Escape);
  EXPECT_TRUE(view->Overlay().measurement.Empty());
  EXPECT_TRUE(view->TextPanelLines().empty());
  EXPECT_FALSE(frame->Action(ID_EDIT_COPY)->isEnabled());
  EXPECT_FALSE(Is(ViewPixel(view->grabFramebuffer(), At(view, side)), InspectOverlay::kMeasureColor));

  // A Shift drag still zooms, and measures nothing.
  const double distance = view->Renderer().camera.distance;
  const QPoint from(view->width() / 2, view->height() / 2), to = from + QPoint(-60, 0);
  QTest::mousePress(view, Qt::LeftButton, Qt::ShiftModifier, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(view->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::ShiftModifier);
  QApplication::sendEvent(view, &move);
  QTest::mouseRelease(view, Qt::LeftButton, Qt::ShiftModifier, to);
  EXPECT_GT(view->Renderer().camera.distance, distance);
  EXPECT_TRUE(view->Overlay().measurement.Empty());
  // Outside Pick > Vertex, a Shift+click does not measure.
  view->OnCommand(ID_PICK_NONE);
  QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, At(view, mesh->vertices[0].pos));
  EXPECT_TRUE(view->Overlay().measurement.Empty());
}

TEST_F(InspectTest, SaveSnapshotWritesTheViewWithItsMeasurementAtAnySize) {
  TempDir dir;
  const std::string file = dir.Write("rectangle.obj", kRectangle);
  ASSERT_TRUE(frame->OpenDocumentFile(QString::fromStdString(file)));
  Settle();
  CTavoView* view = frame->ActiveView();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
  Mesh* mesh = view->GetDocument()->GetMesh();
  view->OnCommand(ID_PICK_VERTEX);
  for (int v : {0, 1, 2}) QTest::mouseClick(view, Qt::LeftButton, Qt::ShiftModifier, At(view, mesh->vertices[v].pos));
  ASSERT_EQ(3u, view->Overlay().measurement.vertices.size());

  std::vector<SnapshotRequest> asked;
  SnapshotRequest answer;
  bool accept = true;
  SetSnapshotAsker([&](QWidget*, SnapshotRequest& r) {
    asked.push_back(r);
    if (accept) r = answer;
    return accept;
  });
  struct Restore {
    ~Restore() { SetSnapshotAsker(nullptr); }
  } restore;
  frame->UpdateCommandUi();
  ASSERT_TRUE(frame->Action(ID_FILE_SAVE_SNAPSHOT)->isEnabled());

  // It starts from the view's size and a picture named as the file, beside it.
  const QImage shown = view->grabFramebuffer();
  answer = {dir.Path("same.png"), shown.width(), shown.height(), false};
  frame->Action(ID_FILE_SAVE_SNAPSHOT)->trigger();
  ASSERT_EQ(1u, asked.size());
  EXPECT_EQ(dir.Path("rectangle.png"), asked[0].path);
  EXPECT_EQ(shown.size(), QSize(asked[0].width, asked[0].height));
  EXPECT_FALSE(asked[0].transparent);
  EXPECT_TRUE(Script().messages.empty());
  EXPECT_TRUE(frame->statusBar()->currentMessage().contains(QString::fromStdString(answer.path)));
  const QImage same(QString::fromStdString(answer.path));
  ASSERT_EQ(shown.size(), same.size());
  if (view->devicePixelRatioF() == 1) {  // lines and text drawn at the same scale
    int differing = 0;
    for (int y = 0; y < same.height(); ++y)
      for (int x = 0; x < same.width(); ++x) differing += (same.pixel(x, y) & 0xFFFFFF) != (shown.pixel(x, y) & 0xFFFFFF);
    EXPECT_EQ(0, differing);
  }

  // Larger, with a transparent background: the measurement is in it, the corner is clear.
  answer = {dir.Path("large.png"), 900, 700, true};
  frame->Action(ID_FILE_SAVE_SNAPSHOT)->trigger();
  const QImage large(QString::fromStdString(answer.path));
  ASSERT_EQ(QSize(900, 700), large.size());
  EXPECT_EQ(0, qAlpha(large.pixel(899, 699)));
  int measure = 0;
  for (int y = 0; y < large.height(); ++y)
    for (int x = 0; x < large.width(); ++x) measure += Is(large.pixel(x, y), InspectOverlay::kMeasureColor);
  EXPECT_GT(measure, 500);
  // The view still draws after the snapshots.
  EXPECT_TRUE(Is(ViewPixel(view->grabFramebuffer(), At(view, mesh->vertices[1].pos)), InspectOverlay::kMeasureColor));

  // Cancelled, nothing is written; a file that cannot be written is named in a message.
  accept = false;
  frame->Action(ID_FILE_SAVE_SNAPSHOT)->trigger();
  EXPECT_EQ(3u, dir.Entries().size());  // the mesh and two pictures
  accept = true;
  answer = {dir.Path("no-such-folder/x.png"), 50, 50, false};
  frame->Action(ID_FILE_SAVE_SNAPSHOT)->trigger();
  ASSERT_EQ(1u, Script().messages.size());
  EXPECT_EQ(0u, Script().messages[0].find(answer.path + ": the snapshot could not be saved: ")) << Script().messages[0];
}
