// Keeping the model in view and moving about it, under a real X display (Xvfb): framing in
// tall and wide views, standard views and the orthographic toggle, the wheel, drags and
// keys, reading the file again, the file's colours, the selection marker, point clouds,
// and the status bar while a frame is prepared.
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>
#include <QWheelEvent>
#include <fstream>

#include "CommandIds.h"
#include "GuiHarness.h"
#include "Progress.h"
#include "StatusProgress.h"
#include "TestFiles.h"

namespace {

// Exact white is taken as bare background, so a pixel even one step darker counts as drawn. The
// framing test and the picture comparison both rest on this.
bool IsWhite(QRgb p) { return qRed(p) == 255 && qGreen(p) == 255 && qBlue(p) == 255; }
bool IsRed(QRgb p) { return qRed(p) == 255 && qGreen(p) == 0 && qBlue(p) == 0; }
// The order red, green, blue and the 70% limit describe the hue, not the brightness, so lit and
// shaded parts both pass. For example (200, 150, 60) passes because 60 is under 140. Grey fails
// since red must exceed green, and the pure red of a marker fails since green must exceed blue.
bool IsGold(QRgb p) { return qRed(p) > 60 && qRed(p) > qGreen(p) && qGreen(p) > qBlue(p) && qBlue(p) < 0.7 * qRed(p); }

// A box of the given half-sizes around a centre, as an OBJ file.
std::string BoxObj(const double c[3], const double h[3]) {
  std::string text;
  // The bits of i choose the signs: bit 0 for x, bit 1 for y, bit 2 for z. Corner 5 (binary 101)
  // is therefore +x, -y, +z. OBJ counts from 1, so corner i is vertex i + 1 in the faces below.
  for (int i = 0; i < 8; ++i)
    text += "v " + std::to_string(c[0] + (i & 1 ? h[0] : -h[0])) + " " + std::to_string(c[1] + (i & 2 ? h[1] : -h[1])) +
            " " + std::to_string(c[2] + (i & 4 ? h[2] : -h[2])) + "\n";
  // Each face is wound anticlockwise seen from outside. "1 3 4 2" is corners 0, 2, 3, 1, the side
  // at -z, going first along +y and then along +x, which gives a normal along -z. Renumbering the
  // corners above would turn faces inside out.
  return text + "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n";
}

// A scene point on the plane through the camera's centre, shown at client point p.
void PointUnder(const MeshRenderer& r, QPointF p, double out[3]) {
  // The half pixel aims at the pixel's centre, and y is flipped because client y grows downwards.
  // In a viewport 400 wide, x = 100 gives 2 * 100.5 / 400 - 1 = -0.4975.
  const double nx = 2 * (p.x() + 0.5) / r.viewportWidth - 1, ny = 1 - 2 * (p.y() + 0.5) / r.viewportHeight;
  r.camera.PointOnCentrePlane(nx, ny, double(r.viewportWidth) / r.viewportHeight, out);
}

// Opens files through the main frame and compares cameras. Googletest builds a new fixture for
// each test, so camera moves and settings of one view do not carry over to the next test's view.
class NavigationTest : public GuiTest {
 protected:
  // Returns null if the file is refused, if no view is active or if the window is not exposed in
  // time, so callers assert on the result before using it. The second Settle handles the events
  // that the exposure itself brings, so the view has its final size before anything is measured.
  CTavoView* Open(const std::string& path) {
    if (!frame->OpenDocumentFile(QString::fromStdString(path))) return nullptr;
    Settle();
    CTavoView* v = frame->ActiveView();
    if (v && !QTest::qWaitForWindowExposed(v)) return nullptr;
    Settle();
    return v;
  }
  // The child frame shown with the given outer size (not maximised).
  void ResizeFrame(int w, int h) {
    // The maximised state has to be left first, or the geometry set next would not be the size
    // shown.
    frame->ActiveFrame()->showNormal();
    frame->ActiveFrame()->setGeometry(0, 0, w, h);
    Settle();
  }
  static QPoint Centre(const CTavoView* v) { return QPoint(v->width() / 2, v->height() / 2); }
  // EXPECT_DOUBLE_EQ allows four units in the last place, so this asks for a camera that was
  // restored or left alone, not one that was moved back approximately. The streamed i names the
  // failing axis.
  static void ExpectSameCamera(const Camera& a, const Camera& b) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_DOUBLE_EQ(a.eye[i], b.eye[i]) << i;
      EXPECT_DOUBLE_EQ(a.center[i], b.center[i]) << i;
      EXPECT_DOUBLE_EQ(a.up[i], b.up[i]) << i;
    }
    EXPECT_DOUBLE_EQ(a.distance, b.distance);
  }

  // Holds the models a test writes, so a test can overwrite its own file, as the reload test does.
  TempDir dir;
};

}  // namespace

TEST_F(NavigationTest, OpenedFilesAreFramedWholeInTallAndWideViews) {
  // The thin box is 50 times as long as it is thick, so a framing that looked at one axis alone
  // would cut it off or shrink it. The far box lies where neighbouring single-precision floats are
  // 0.5 apart, which tests that large offsets do not upset the framing.
  const double zero[3] = {0, 0, 0}, thin[3] = {5, 0.1, 0.1}, far[3] = {6.8e6, 0, 0}, farHalf[3] = {300, 200, 100};
  const std::string thinBox = dir.Path("thin.obj"), farBox = dir.Path("far.obj");
  ASSERT_TRUE(WriteFile(thinBox, BoxObj(zero, thin)));
  ASSERT_TRUE(WriteFile(farBox, BoxObj(far, farHalf)));
  const std::string files[] = {ExamplePath("cube.m"), thinBox, farBox};
  // One clearly tall and one clearly wide frame, so that first the width and then the height is
  // the tight direction.
  const int sizes[][2] = {{260, 560}, {640, 220}};
  for (const std::string& file : files) {
    CTavoView* v = Open(file);
    ASSERT_NE(nullptr, v);
    for (const auto& size : sizes) {
      SCOPED_TRACE(testing::Message() << file << " in " << size[0] << "x" << size[1]);
      ResizeFrame(size[0], size[1]);
      const QImage image = v->grabFramebuffer();
      // The bounds start inside out, so the first drawn pixel sets all four. If nothing is drawn,
      // the four edge checks below still pass, but x1 - x0 is then hugely negative and the size
      // check fails.
      int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
      for (int y = 0; y < v->height(); ++y)
        for (int x = 0; x < v->width(); ++x)
          if (!IsWhite(ViewPixel(image, QPoint(x, y)))) {
            x0 = std::min(x0, x);
            y0 = std::min(y0, y);
            x1 = std::max(x1, x);
            y1 = std::max(y1, y);
          }
      // Wholly inside, and not lost in the middle.
      EXPECT_GT(x0, 0);
      EXPECT_GT(y0, 0);
      EXPECT_LT(x1, v->width() - 1);
      EXPECT_LT(y1, v->height() - 1);
      // The larger of the two shares is used because a long thin model can fill just one
      // direction. In a view 240 wide, a picture more than 60 wide is enough, however low it is.
      EXPECT_GT(std::max(double(x1 - x0) / v->width(), double(y1 - y0) / v->height()), 0.25);
    }
    // Closed inside the loop so that the views of earlier files do not pile up behind the next
    // one.
    frame->OnCommand(ID_FILE_CLOSE);
    Settle();
  }
}

TEST_F(NavigationTest, KeypadKeysAndTheViewMenuGiveTheStandardViews) {
  CTavoView* v = Open(ExamplePath("cube.m"));
  ASSERT_NE(nullptr, v);
  // Each row is tried by key and by menu command, and both must give the same camera. towardsEye
  // is compared with viewDir, so that vector points from the model to the eye, not along the line
  // of sight.
  struct Row {
    int key;
    Qt::KeyboardModifiers mods;
    int command;
    double towardsEye[3], up[3];
  };
  const Qt::KeyboardModifiers kp = Qt::KeypadModifier, ctrl = Qt::KeypadModifier | Qt::ControlModifier;
  // Each component of the unit vector along (1, 1, 1). The iso row's up vector comes to about
  // (-0.408, 0.816, -0.408), which has length 1 and is perpendicular to that direction.
  const double k = 1 / std::sqrt(3.0);
  const Row rows[] = {
      {Qt::Key_7, kp, ID_VIEW_TOP, {0, 1, 0}, {0, 0, -1}},      {Qt::Key_1, kp, ID_VIEW_FRONT, {0, 0, 1}, {0, 1, 0}},
      {Qt::Key_1, ctrl, ID_VIEW_BACK, {0, 0, -1}, {0, 1, 0}},   {Qt::Key_3, kp, ID_VIEW_RIGHT, {1, 0, 0}, {0, 1, 0}},
      {Qt::Key_3, ctrl, ID_VIEW_LEFT, {-1, 0, 0}, {0, 1, 0}},   {Qt::Key_7, ctrl, ID_VIEW_BOTTOM, {0, -1, 0}, {0, 0, 1}},
      {Qt::Key_9, kp, ID_VIEW_ISO, {k, k, k}, {-k / std::sqrt(2.0), 2 * k / std::sqrt(2.0), -k / std::sqrt(2.0)}},
  };
  // A copy, not a reference: the camera is changed in every pass, and each standard view must come
  // back to this centre and distance.
  const Camera fitted = v->Renderer().camera;
  for (const Row& r : rows) {
    for (bool byMenu : {false, true}) {
      SCOPED_TRACE(testing::Message() << r.command << (byMenu ? " from the menu" : " by key"));
      // Without this turn the menu pass would start in the view that the key pass had just set,
      // and would succeed even if the menu item did nothing.
      v->Renderer().camera.Orbit(0.4, 0.3);  // from somewhere else
      if (byMenu)
        frame->Action(r.command)->trigger();
      else
        QTest::keyClick(v, Qt::Key(r.key), r.mods);
      const Camera& c = v->Renderer().camera;
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(r.towardsEye[i], c.viewDir[i], 1e-12);
        EXPECT_NEAR(r.up[i], c.up[i], 1e-12);
        EXPECT_NEAR(fitted.center[i], c.center[i], 1e-12);  // framed about the model
      }
      EXPECT_NEAR(fitted.distance, c.distance, 1e-12);
    }
  }
  // Keypad 5 and View > Orthographic switch the projection, and the menu shows it.
  QTest::keyClick(v, Qt::Key_5, kp);
  EXPECT_TRUE(v->Renderer().camera.orthographic);
  // The check mark is refreshed here before it is read. The menu item then switches the projection
  // back, so both routes are seen to toggle the same setting.
  frame->UpdateCommandUi();
  EXPECT_TRUE(frame->Action(ID_VIEW_ORTHO)->isChecked());
  frame->Action(ID_VIEW_ORTHO)->trigger();
  EXPECT_FALSE(v->Renderer().camera.orthographic);
}

TEST_F(NavigationTest, TheWheelZoomsTowardsThePointUnderTheCursor) {
  CTavoView* v = Open(ExamplePath("tagged-patch.m"));
  ASSERT_NE(nullptr, v);
  // Deliberately off centre: a plain zoom about the middle of the view would also hold a point
  // still there, and the test could not tell the two apart.
  const QPoint cursor(v->width() / 4, v->height() / 3);
  double p[3];
  // The point is found before the wheel turns and stays fixed in the scene. Projecting it again
  // after the zoom shows whether it stayed under the cursor.
  PointUnder(v->Renderer(), cursor, p);
  const double distance = v->Renderer().camera.distance;
  // Sends a wheel event straight to the view. The delta is Qt's angle delta, where 120 is one
  // notch of an ordinary wheel and a positive value means away from the user.
  auto wheel = [&](int delta) {
    QWheelEvent e(QPointF(cursor), QPointF(v->mapToGlobal(cursor)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(v, &e);
  };
  wheel(120);  // one notch away from the user: closer
  EXPECT_NEAR(distance * kWheelZoomStep, v->Renderer().camera.distance, 1e-12);
  const QPointF after = ProjectInView(v->Renderer(), p);
  // The added 0.5 matches the pixel centre that PointUnder aimed at.
  EXPECT_NEAR(cursor.x() + 0.5, after.x(), 0.01);
  EXPECT_NEAR(cursor.y() + 0.5, after.y(), 0.01);
  wheel(-240);  // two notches back: farther than before
  // The distance has been multiplied by the step once and is now divided by it twice, which leaves
  // the first distance divided by one step.
  EXPECT_NEAR(distance / kWheelZoomStep, v->Renderer().camera.distance, 1e-12);
}

TEST_F(NavigationTest, DragsAndKeysMoveTheCameraAndFitAndResetBringItBack) {
  CTavoView* v = Open(ExamplePath("tagged-patch.m"));
  ASSERT_NE(nullptr, v);
  MeshRenderer& r = v->Renderer();
  // A copy, because r.camera changes through the whole test and is compared with this state again
  // at the end.
  const Camera fitted = r.camera;
  const int W = r.viewportWidth, H = r.viewportHeight;

  // The middle button pans as Ctrl-drag does.
  const QPoint c = Centre(v);
  QTest::mousePress(v, Qt::MiddleButton, Qt::NoModifier, c);
  // A move event has no button of its own, so the first button argument is NoButton and the held
  // one goes in the second. The view can tell from that second argument which drag is going on.
  QMouseEvent move(QEvent::MouseMove, QPointF(c + QPoint(40, 25)), QPointF(v->mapToGlobal(c + QPoint(40, 25))),
                   Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
  QApplication::sendEvent(v, &move);
  QTest::mouseRelease(v, Qt::MiddleButton, Qt::NoModifier, c + QPoint(40, 25));
  // Scene units per pixel: a distance of 3 in a view 600 wide gives 0.005, so 40 pixels are 0.2.
  // The camera goes against the cursor so that the scene follows it. Right therefore lowers x, and
  // down raises y because client y grows downwards.
  const double k = fitted.distance / W;
  EXPECT_NEAR(fitted.center[0] - 40 * k, r.camera.center[0], 1e-12);
  EXPECT_NEAR(fitted.center[1] + 25 * k, r.camera.center[1], 1e-12);
  EXPECT_DOUBLE_EQ(fitted.distance, r.camera.distance);

  // Shift-drag upwards zooms in too.
  const double before = r.camera.distance;
  QTest::mousePress(v, Qt::LeftButton, Qt::ShiftModifier, c);
  QMouseEvent up(QEvent::MouseMove, QPointF(c - QPoint(0, H / 4)), QPointF(v->mapToGlobal(c - QPoint(0, H / 4))),
                 Qt::NoButton, Qt::LeftButton, Qt::ShiftModifier);
  QApplication::sendEvent(v, &up);
  QTest::mouseRelease(v, Qt::LeftButton, Qt::ShiftModifier, c - QPoint(0, H / 4));
  // H / 4 is an integer division both here and in the drag, so the expected value matches the
  // pixels really moved. With H = 410 that is 102 pixels and a factor of 1 - 102 / 410, about
  // 0.751.
  EXPECT_DOUBLE_EQ(before * (1 - double(H / 4) / H), r.camera.distance);

  // Keys: + and - zoom, the arrows orbit by 5 degrees, F and Home frame again, R resets.
  const double d = r.camera.distance;
  QTest::keyClick(v, Qt::Key_Plus);
  EXPECT_DOUBLE_EQ(d * 0.8, r.camera.distance);
  QTest::keyClick(v, Qt::Key_Minus);
  // Minus must divide by the same 0.8 that Plus multiplied by, so that one press of each cancels
  // out.
  EXPECT_DOUBLE_EQ(d, r.camera.distance);
  struct Turn {
    Qt::Key key;
    double a1, a2;
  };
  const double deg5 = 5 * 3.14159265358979323846 / 180;
  // Left and Right are opposite turns about one angle, Up and Down about the other. The signs
  // belong to Orbit's arguments and are easy to swap by mistake.
  for (const Turn& t : {Turn{Qt::Key_Left, deg5, 0}, Turn{Qt::Key_Right, -deg5, 0}, Turn{Qt::Key_Up, 0, -deg5},
                        Turn{Qt::Key_Down, 0, deg5}}) {
    SCOPED_TRACE(int(t.key));
    // Taken from the live camera before each key, so every turn is checked by itself and rounding
    // from earlier turns does not add up.
    Camera expected = r.camera;
    expected.Orbit(t.a1, t.a2);
    QTest::keyClick(v, t.key);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(expected.eye[i], r.camera.eye[i], 1e-12);
  }
  for (Qt::Key fit : {Qt::Key_F, Qt::Key_Home}) {
    // Moves the camera away first, since otherwise a key that did nothing could pass.
    r.camera.ScaleDistance(3);
    QTest::keyClick(v, fit);
    EXPECT_NEAR(fitted.distance, r.camera.distance, 1e-12);  // the same sphere, the same size
  }
  // By now the camera has been panned, zoomed and turned, so Reset has to restore the centre, the
  // eye and the up vector as well as the distance.
  QTest::keyClick(v, Qt::Key_R);
  ExpectSameCamera(fitted, r.camera);
  frame->Action(ID_VIEW_LEFT)->trigger();
  frame->Action(ID_VIEW_RESET)->trigger();
  ExpectSameCamera(fitted, r.camera);
}

TEST_F(NavigationTest, F5ReadsTheFileAgainAndKeepsTheCamera) {
  const std::string path = dir.Path("shape.off");
  ASSERT_TRUE(WriteFile(path, "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n"));
  CTavoView* v = Open(path);
  ASSERT_NE(nullptr, v);
  QTest::keyClick(v, Qt::Key_Left);
  QTest::keyClick(v, Qt::Key_Plus);
  // Both keys have moved the camera away from the framing that opening gave, so a reload that
  // framed the model again would show up as a difference.
  const Camera moved = v->Renderer().camera;
  // The new version adds a vertex and a triangle above the square, so the vertex count tells
  // whether the file was really read again.
  ASSERT_TRUE(WriteFile(path, "OFF\n5 3 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n0.5 1.5 0\n3 0 1 2\n3 0 2 3\n3 3 2 4\n"));
  QTest::keyClick(v, Qt::Key_F5);
  Settle();
  // Fetched after the reload, because a reload may put another Mesh in the document. The renderer
  // keeps its own pointer, which must be the same one, or it would draw a mesh that the document
  // no longer holds.
  Mesh* mesh = v->GetDocument()->GetMesh();
  ASSERT_NE(nullptr, mesh);
  EXPECT_EQ(5, mesh->vertexCount);
  EXPECT_EQ(mesh, v->Renderer().mesh);
  ExpectSameCamera(moved, v->Renderer().camera);
  EXPECT_NE(std::string::npos, frame->statusBar()->currentMessage().toStdString().find("shape.off"));

  ASSERT_TRUE(WriteFile(path, "OFF\n5 3\n"));  // now broken: the mesh stays, the status bar says why
  frame->Action(ID_VIEW_RELOAD)->trigger();
  // The same pointer as before: a failed read must leave the current mesh in place and not clear
  // it first.
  EXPECT_EQ(mesh, v->GetDocument()->GetMesh());
  EXPECT_NE(std::string::npos, frame->statusBar()->currentMessage().toStdString().find("shape.off"));
}

TEST_F(NavigationTest, TheFilesColoursAppearAndShowFileColoursSwitchesThem) {
  const std::string path = dir.Path("two.ply");
  // A red triangle on the left and a blue one on the right, with a gap from x = -0.1 to 0.1. They
  // share no vertex, so smooth shading cannot blend the two colours.
  ASSERT_TRUE(WriteFile(path,
                        "ply\nformat ascii 1.0\nelement vertex 6\nproperty float x\nproperty float y\nproperty float z\n"
                        "property float r\nproperty float g\nproperty float b\nelement face 2\n"
                        "property list uchar int vertex_indices\nend_header\n"
                        "-1 -0.5 0 1 0 0\n-0.1 -0.5 0 1 0 0\n-0.55 0.5 0 1 0 0\n"
                        "0.1 -0.5 0 0 0 1\n1 -0.5 0 0 0 1\n0.55 0.5 0 0 0 1\n3 0 1 2\n3 3 4 5\n"));
  CTavoView* v = Open(path);
  ASSERT_NE(nullptr, v);
  frame->UpdateCommandUi();
  EXPECT_TRUE(frame->Action(ID_SHOW_FILE_COLORS)->isEnabled());
  EXPECT_TRUE(frame->Action(ID_SHOW_FILE_COLORS)->isChecked());
  const Mesh* mesh = v->GetDocument()->GetMesh();
  double left[3], right[3];
  // The centroids are sampled because they lie well inside the triangles, away from edges and
  // lines. The left one is at x = (-1 - 0.1 - 0.55) / 3 = -0.55.
  for (int i = 0; i < 3; ++i) {
    left[i] = (mesh->vertices[0].pos[i] + mesh->vertices[1].pos[i] + mesh->vertices[2].pos[i]) / 3;
    right[i] = (mesh->vertices[3].pos[i] + mesh->vertices[4].pos[i] + mesh->vertices[5].pos[i]) / 3;
  }
  double sl[3], sr[3];
  // Mesh positions are in the file's coordinates, while ProjectInView takes scene coordinates, so
  // they first go through the renderer's fit.
  ToScene(v->Renderer().Fit(), left, sl);
  ToScene(v->Renderer().Fit(), right, sr);
  for (int mode : {ID_RENDER_FLAT, ID_RENDER_SMOOTH}) {
    SCOPED_TRACE(mode);
    frame->OnCommand(mode);
    QImage image = v->grabFramebuffer();
    const QRgb l = ViewPixel(image, ProjectInView(v->Renderer(), sl).toPoint());
    const QRgb r = ViewPixel(image, ProjectInView(v->Renderer(), sr).toPoint());
    // Lighting changes the exact values, so a lead of 40 over the other two channels is asked for
    // instead of pure red or blue.
    EXPECT_TRUE(qRed(l) > qGreen(l) + 40 && qRed(l) > qBlue(l) + 40);
    EXPECT_TRUE(qBlue(r) > qRed(r) + 40 && qBlue(r) > qGreen(r) + 40);
    frame->OnCommand(ID_SHOW_FILE_COLORS);  // off: the view's material
    image = v->grabFramebuffer();
    EXPECT_TRUE(IsGold(ViewPixel(image, ProjectInView(v->Renderer(), sl).toPoint())));
    // Switched on again so that the next render mode starts from the same state.
    frame->OnCommand(ID_SHOW_FILE_COLORS);
  }
  // A file without colours: the item is greyed and off.
  ASSERT_NE(nullptr, Open(ExamplePath("cube.m")));
  frame->UpdateCommandUi();
  EXPECT_FALSE(frame->Action(ID_SHOW_FILE_COLORS)->isEnabled());
  EXPECT_FALSE(frame->Action(ID_SHOW_FILE_COLORS)->isChecked());
}

TEST_F(NavigationTest, TheSelectedVertexKeepsARingInSmoothShadingAndPickNoneLeavesPickMode) {
  CTavoView* v = Open(ExamplePath("tagged-patch.m"));
  ASSERT_NE(nullptr, v);
  Mesh* mesh = v->GetDocument()->GetMesh();
  frame->OnCommand(ID_PICK_VERTEX);
  double p6[3];
  ToScene(v->Renderer().Fit(), mesh->vertices[6].pos, p6);
  const QPoint at = ProjectInView(v->Renderer(), p6).toPoint();
  QTest::mouseClick(v, Qt::LeftButton, Qt::NoModifier, at);
  // An assertion that stops the test, because without a selected vertex there is no ring to look
  // for below.
  ASSERT_EQ(6, mesh->selectedVertex);
  frame->OnCommand(ID_PICK_NONE);
  EXPECT_EQ(PickMode::None, v->Renderer().settings.pickMode);
  EXPECT_EQ(RenderMode::FlatShadeWithLines, v->Renderer().settings.renderMode);
  frame->OnCommand(ID_RENDER_SMOOTH);
  const QImage image = v->grabFramebuffer();
  // Kept unrounded, so that each sample on the ring is rounded once, from the true centre.
  const QPointF c = ProjectInView(v->Renderer(), p6);
  int red = 0;
  for (int i = 0; i < 32; ++i) {  // the ring, 7 client pixels out whatever the pixel ratio
    const double a = 2 * 3.14159265358979323846 * i / 32;
    red += IsRed(ViewPixel(image, QPointF(c.x() + 7 * std::cos(a), c.y() - 7 * std::sin(a)).toPoint()));
  }
  // More than half of the 32 samples must be red. Rounding to whole pixels can put some of them
  // just beside the thin ring, so all 32 are not demanded.
  EXPECT_GT(red, 16);
  EXPECT_TRUE(IsGold(ViewPixel(image, c.toPoint())));  // the shading inside it
}

TEST_F(NavigationTest, APointCloudShowsItsPoints) {
  const std::string path = dir.Path("points.off");
  ASSERT_TRUE(WriteFile(path, "OFF\n4 0 0\n0 0 0\n1 0 0\n0 1 0\n1 1 1\n"));
  CTavoView* v = Open(path);
  ASSERT_NE(nullptr, v);
  const Mesh* mesh = v->GetDocument()->GetMesh();
  ASSERT_EQ(0, mesh->faceCount);
  // A filled, a smooth and a wire mode: with no faces to draw, the points must show in each of
  // them.
  for (int mode : {ID_RENDER_FLAT_LINES, ID_RENDER_SMOOTH, ID_RENDER_WIRE}) {
    SCOPED_TRACE(mode);
    frame->OnCommand(mode);
    const QImage image = v->grabFramebuffer();
    for (int i = 0; i < mesh->vertexCount; ++i) {
      double p[3];
      ToScene(v->Renderer().Fit(), mesh->vertices[i].pos, p);
      const QRgb px = ViewPixel(image, ProjectInView(v->Renderer(), p).toPoint());
      EXPECT_TRUE(qRed(px) < 80 && qGreen(px) < 80 && qBlue(px) < 80) << "point " << i;
    }
    // A corner must still be background, or a view that came out dark all over would pass the
    // checks on the points.
    EXPECT_TRUE(IsWhite(ViewPixel(image, QPoint(3, 3))));
  }
}

namespace {

// Passes the progress on to the status bar and notes the steps of the view's preparation
// and what the view had drawn when it ended.
struct WatchingSink : ProgressSink {
  // Both pointers are used without a null check, so they must be set before the sink is installed.
  ProgressSink* next = nullptr;
  CMainFrame* frame = nullptr;
  std::vector<std::string> open;  // the messages shown, innermost last
  bool prepared = false;
  int steps = 0;
  bool endedWithThePicture = false;
  static bool Preparing(const std::string& m) { return m == "Preparing the view..."; }
  void Begin(const char* message, int percent, long range, bool smooth, int pane) override {
    open.push_back(message);
    prepared = prepared || Preparing(message);
    next->Begin(message, percent, range, smooth, pane);
  }
  // Counts a step only while the preparation is the innermost message, so the steps of the file
  // reading, or of work nested inside, are left out.
  void Step() override {
    if (!open.empty() && Preparing(open.back())) ++steps;
    next->Step();
  }
  // The view is examined before End is passed on and before the message is popped. This records
  // whether the picture was ready at the moment the progress ended, not some time later.
  void End() override {
    CTavoView* view = frame->ActiveView();
    if (!open.empty() && Preparing(open.back()) && view)
      endedWithThePicture = !view->Renderer().FrameNeedsRecording() && view->Renderer().RecordingsMade() > 0;
    if (!open.empty()) open.pop_back();
    next->End();
  }
};

}  // namespace

TEST_F(NavigationTest, PreparingALargeMeshShowsProgressAndReadyOnlyWithThePicture) {
  CTavoView::SetPreparationThreshold(1);  // every mesh counts as large here
  CTavoView* v = nullptr;
  WatchingSink sink;
  // The frame's own sink is taken before this one replaces it, so messages still reach the status
  // bar.
  sink.next = frame->Progress();
  sink.frame = frame;
  SetProgressSink(&sink);
  bool frameBarSeen = false;
  // While it prepares, the status bar shows the message with its bar.
  QTimer poll;
  // With a zero interval the timer fires whenever events are processed, so it can catch a label
  // that exists only during the preparation. The flag stays set once the label has been seen, and
  // a hidden label does not count.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QLabel* l : frame->statusBar()->findChildren<QLabel*>())
      frameBarSeen = frameBarSeen || (l->text() == QStringLiteral("Preparing the view...") && l->isVisible());
  });
  poll.start(0);
  v = Open(ExamplePath("tagged-patch.m"));
  Settle();
  poll.stop();
  // The sink is a local variable and the threshold is static, so both are put back before the
  // first assertion that could leave the test early. Otherwise later work would call a dead
  // object.
  SetProgressSink(frame->Progress());
  CTavoView::SetPreparationThreshold(300000);
  ASSERT_NE(nullptr, v);
  EXPECT_TRUE(sink.prepared);
  // An empty stack means that each Begin was matched by an End.
  EXPECT_TRUE(sink.open.empty());
  EXPECT_EQ(100, sink.steps);
  EXPECT_TRUE(sink.endedWithThePicture);
  EXPECT_TRUE(frameBarSeen);
  EXPECT_EQ(nullptr, frame->statusBar()->findChild<QProgressBar*>());
  EXPECT_EQ("Ready", frame->statusBar()->currentMessage().toStdString());
  EXPECT_TRUE(IsGold(ViewPixel(v->grabFramebuffer(), Centre(v))));
}

TEST_F(NavigationTest, TextureWithoutTextureCoordinatesShowsSmoothShadingAndSaysSo) {
  const std::string path = dir.Path("plain.off");
  ASSERT_TRUE(WriteFile(path, "OFF\n4 2 0\n0 0 0\n1 0 0\n1 1 0\n0 1 0\n3 0 1 2\n3 0 2 3\n"));
  CTavoView* v = Open(path);
  ASSERT_NE(nullptr, v);
  frame->OnCommand(ID_RENDER_TEXTURE);
  // The chosen mode stays the texture mode even though the picture falls back to smooth shading,
  // so the setting and what is drawn are checked separately.
  EXPECT_EQ(RenderMode::CheckerTexture, v->Renderer().settings.renderMode);
  EXPECT_NE(std::string::npos, frame->statusBar()->currentMessage().toStdString().find("no texture coordinates"));
  EXPECT_TRUE(IsGold(ViewPixel(v->grabFramebuffer(), Centre(v))));
}

TEST_F(NavigationTest, AModelAndTheSameModelInMillimetresFarFromTheOriginLookTheSame) {
  // A crooked pyramid as it is, and with each coordinate times 1000 and 6.8e6 added to x.
  const double corners[5][3] = {{0, 0, 0}, {2, 0, 0.2}, {2.3, 1.7, 0}, {0, 2, -0.1}, {1.2, 0.9, 1.5}};
  // Writes the corners scaled by k and moved by dx along x. With 1000 and 6.8e6, the corner x of
  // 2.3 becomes 6802300, so the six decimals of to_string lose nothing that matters.
  auto off = [&](double k, double dx) {
    std::string text = "OFF\n5 5 0\n";
    for (const auto& c : corners)
      text += std::to_string(dx + k * c[0]) + " " + std::to_string(k * c[1]) + " " + std::to_string(k * c[2]) + "\n";
    return text + "4 0 3 2 1\n3 0 1 4\n3 1 2 4\n3 2 3 4\n3 3 0 4\n";
  };
  const std::string near = dir.Path("pyramid.off"), far = dir.Path("pyramid-mm.off");
  ASSERT_TRUE(WriteFile(near, off(1, 0)));
  ASSERT_TRUE(WriteFile(far, off(1000, 6.8e6)));
  std::vector<QImage> pictures;
  for (const std::string& file : {near, far}) {
    CTavoView* v = Open(file);
    ASSERT_NE(nullptr, v);
    frame->OnCommand(ID_RENDER_SMOOTH);
    QTest::keyClick(v, Qt::Key_9);  // the iso view, framed
    pictures.push_back(v->grabFramebuffer());
    frame->OnCommand(ID_FILE_CLOSE);
    Settle();
  }
  // The loops below use the first picture's size to read both, so a difference in size has to stop
  // the test here.
  ASSERT_EQ(pictures[0].size(), pictures[1].size());
  int differing = 0, drawn = 0;
  for (int y = 0; y < pictures[0].height(); ++y)
    for (int x = 0; x < pictures[0].width(); ++x) {
      differing += pictures[0].pixel(x, y) != pictures[1].pixel(x, y);
      drawn += !IsWhite(pictures[0].pixel(x, y));
    }
  EXPECT_EQ(0, differing);
  // Two blank pictures would also be equal, so a fair number of drawn pixels is required.
  EXPECT_GT(drawn, 1000);
}
