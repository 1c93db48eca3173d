// Cameras shared between views under a real X display (Xvfb): View > Link Cameras, Copy and
// Paste Camera, the camera of a new window, and tavo --screenshot drawing what a view shows
// from the same camera.
#include <QMouseEvent>
#include <QStatusBar>
#include <QWheelEvent>

#include "CameraText.h"
#include "CommandIds.h"
#include "GuiHarness.h"
#include "Screenshot.h"
#include "TestFiles.h"

namespace {

void AltDrag(QWidget* w, QPoint from, QPoint to) {
  QTest::mousePress(w, Qt::LeftButton, Qt::AltModifier, from);
  // The move is built by hand because QTest::mouseMove takes neither buttons nor modifiers, and a
  // drag needs both held. The move itself is caused by no button, hence NoButton before
  // LeftButton.
  QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(w->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                   Qt::AltModifier);
  QApplication::sendEvent(w, &move);
  QTest::mouseRelease(w, Qt::LeftButton, Qt::AltModifier, to);
}

void Wheel(QWidget* w, int notches) {
  const QPoint at(w->width() / 3, w->height() / 2);
  // Qt counts 120 units for one wheel notch, so 2 notches send 240 and a negative count turns the
  // other way.
  QWheelEvent e(QPointF(at), QPointF(w->mapToGlobal(at)), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w, &e);
}

::testing::AssertionResult SameFileCamera(const FileCamera& x, const FileCamera& y) {
  auto near = [](const double* p, const double* q, double scale) {
    for (int i = 0; i < 3; ++i)
      if (std::abs(p[i] - q[i]) > 1e-9 * scale) return false;
    return true;
  };
  // The tolerance grows with the eye's distance from the origin: an eye at (100, 0, 0) gives a
  // scale of 101 and allows about 1e-7 per coordinate. The up vector is compared at scale 1.
  const double scale = 1 + std::abs(x.eye[0]) + std::abs(x.eye[1]) + std::abs(x.eye[2]);
  if (near(x.eye, y.eye, scale) && near(x.center, y.center, scale) && near(x.up, y.up, 1) &&
      x.orthographic == y.orthographic)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << CameraText(x) << "\n  and\n" << CameraText(y);
}

::testing::AssertionResult SameFileCamera(CTavoView* a, CTavoView* b) {
  // Cameras are compared in file coordinates because each document is fitted into its scene
  // separately, so equal scene cameras would not mean equal views of two files.
  return SameFileCamera(a->CurrentFileCamera(), b->CurrentFileCamera());
}

class CameraTest : public GuiTest {
 protected:
  CTavoView* Open(const char* name) {
    // ASSERT macros need a function that returns void, so this only records the failure and
    // callers check for null themselves.
    CTavoView* v = OpenExample(name);
    EXPECT_NE(nullptr, v);
    return v;
  }
  static bool SameImage(const QImage& a, const QImage& b) { return a.size() == b.size() && a == b; }
};

}  // namespace

TEST_F(CameraTest, LinkedCamerasMoveTogetherAcrossDocumentsAndUnlinkedTheyDoNot) {
  CTavoView* a = Open("tagged-patch.m");
  ASSERT_NE(nullptr, a);
  frame->OnCommand(ID_WINDOW_NEW);
  Settle();
  // Has to be read before the next document is opened, since that one becomes the active view.
  CTavoView* c = frame->ActiveView();  // a second view of the same document
  CTavoView* b = Open("octahedron.ply");  // another document, placed in its scene by another fit
  ASSERT_NE(nullptr, b);
  ASSERT_TRUE(c != a && c != b);
  frame->UpdateCommandUi();
  EXPECT_FALSE(frame->Action(ID_VIEW_LINK_CAMERAS)->isChecked());
  // The octahedron's view was opened last and is the active one, so the other two take its camera.
  frame->Action(ID_VIEW_LINK_CAMERAS)->trigger();  // the active view's camera is taken by all
  EXPECT_TRUE(frame->CamerasLinked());
  EXPECT_TRUE(frame->Action(ID_VIEW_LINK_CAMERAS)->isChecked());
  EXPECT_TRUE(SameFileCamera(b, a));
  EXPECT_TRUE(SameFileCamera(b, c));

  AltDrag(a, QPoint(100, 100), QPoint(160, 130));
  EXPECT_TRUE(SameFileCamera(a, b)) << "drag";
  EXPECT_TRUE(SameFileCamera(a, c)) << "drag";
  // Each of the three views leads in turn, a by dragging, b by the wheel and c by keys and
  // commands, so linking has to work in every direction.
  Wheel(b, 2);
  EXPECT_TRUE(SameFileCamera(b, a)) << "wheel";
  EXPECT_TRUE(SameFileCamera(b, c)) << "wheel";
  QTest::keyClick(c, Qt::Key_Left);
  EXPECT_TRUE(SameFileCamera(c, a)) << "key";
  c->OnCommand(ID_VIEW_ORTHO);
  EXPECT_TRUE(a->Renderer().camera.orthographic);
  EXPECT_TRUE(b->Renderer().camera.orthographic);
  c->OnCommand(ID_VIEW_TOP);
  EXPECT_TRUE(SameFileCamera(c, b)) << "top view";

  // A document opened while linked starts with the camera of the others.
  CTavoView* d = Open("pyramid.off");
  ASSERT_NE(nullptr, d);
  EXPECT_TRUE(SameFileCamera(d, a));

  frame->OnCommand(ID_VIEW_LINK_CAMERAS);
  EXPECT_FALSE(frame->CamerasLinked());
  // Taken before the drag and compared as text afterwards, without tolerance: an unlinked view may
  // not move at all.
  const FileCamera before = b->CurrentFileCamera();
  AltDrag(a, QPoint(100, 100), QPoint(40, 60));
  EXPECT_FALSE(SameFileCamera(a, b));
  EXPECT_EQ(CameraText(before), CameraText(b->CurrentFileCamera()));
}

TEST_F(CameraTest, ANewWindowStartsWithTheCameraOfItsViewAndKeepsItWhenResized) {
  CTavoView* a = Open("tagged-patch.m");
  ASSERT_NE(nullptr, a);
  // The drag and the orthographic switch take the camera away from the one a freshly framed view
  // has, so the new window can match only by taking it over.
  AltDrag(a, QPoint(100, 100), QPoint(170, 140));
  a->OnCommand(ID_VIEW_ORTHO);
  frame->OnCommand(ID_WINDOW_NEW);
  Settle();
  CTavoView* b = frame->ActiveView();
  ASSERT_NE(a, b);
  // The first exposure and its resize are where a view could still be framed anew, so the
  // comparison waits for them.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(b));
  Settle();
  EXPECT_TRUE(SameFileCamera(a, b));
  frame->OnCommand(ID_WINDOW_TILE_HORZ);  // new sizes: the camera stays, it is not framed again
  Settle();
  EXPECT_TRUE(SameFileCamera(a, b));
  // Only the new window starts so: a document opened now is framed.
  CTavoView* c = Open("tagged-patch.m");
  ASSERT_NE(nullptr, c);
  EXPECT_FALSE(SameFileCamera(a, c));
}

TEST_F(CameraTest, APastedCameraGivesTheSamePictureAsTheCopiedOne) {
  CTavoView* a = Open("tagged-patch.m");
  ASSERT_NE(nullptr, a);
  AltDrag(a, QPoint(100, 100), QPoint(150, 120));
  Wheel(a, 1);
  a->OnCommand(ID_VIEW_COPY_CAMERA);
  const QString text = QString::fromStdString(Script().clipboard);
  EXPECT_TRUE(text.startsWith(QStringLiteral("tavo-camera eye "))) << text.toStdString();
  const QImage copied = a->grabFramebuffer();
  QTest::keyClick(a, Qt::Key_Up);
  QTest::keyClick(a, Qt::Key_Minus);
  // Shows that the two keys did change the picture; without this the equality after pasting would
  // prove nothing.
  EXPECT_FALSE(SameImage(copied, a->grabFramebuffer()));
  a->OnCommand(ID_VIEW_PASTE_CAMERA);
  EXPECT_TRUE(SameImage(copied, a->grabFramebuffer()));
  FileCamera copiedCamera;
  std::string error;
  // The copied text is parsed back on its own, so the text and the pasted camera are each checked
  // against the view.
  ASSERT_TRUE(ParseCameraText(text.toStdString(), copiedCamera, error)) << error;
  EXPECT_TRUE(SameFileCamera(copiedCamera, a->CurrentFileCamera()));

  // Into a view of another file: the same camera in the file's coordinates.
  CTavoView* b = Open("cube.m");
  ASSERT_NE(nullptr, b);
  b->OnCommand(ID_VIEW_PASTE_CAMERA);
  EXPECT_TRUE(SameFileCamera(a, b));

  // Text that is no camera changes nothing and says why.
  Script().clipboard = "not a camera at all";
  const std::string kept = CameraText(b->CurrentFileCamera());
  b->OnCommand(ID_VIEW_PASTE_CAMERA);
  EXPECT_EQ(kept, CameraText(b->CurrentFileCamera()));
  // Only the start is compared, as the parser's reason follows the colon.
  EXPECT_TRUE(frame->statusBar()->currentMessage().startsWith(QStringLiteral("The clipboard holds no camera: ")))
      << frame->statusBar()->currentMessage().toStdString();
}

TEST_F(CameraTest, ScreenshotsFromAStandardViewOrACopiedCameraDrawWhatTheViewShows) {
  CTavoView* v = Open("tagged-patch.m");
  ASSERT_NE(nullptr, v);
  v->OnCommand(ID_RENDER_FLAT);  // no lines, whose width follows the pixel ratio
  TempDir dir;
  ScreenshotOptions o;
  o.inputs = {ExamplePath("tagged-patch.m")};
  o.renderMode = 3;
  // Renders at the exact size of the view's framebuffer, so that the two images can be compared
  // pixel by pixel. The mask 0xFFFFFF drops alpha, which may differ between a framebuffer and a
  // picture file without a visible change.
  auto compare = [&](const char* name) {
    const QImage shown = v->grabFramebuffer();
    o.output = dir.Path(name);
    o.width = shown.width();
    o.height = shown.height();
    std::string error;
    if (!RenderScreenshot(o, error)) return ::testing::AssertionFailure() << error;
    const QImage shot(QString::fromStdString(o.output));
    if (shot.size() != shown.size()) return ::testing::AssertionFailure() << "another size";
    int differing = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 0; x < shot.width(); ++x) differing += (shot.pixel(x, y) & 0xFFFFFF) != (shown.pixel(x, y) & 0xFFFFFF);
    if (differing == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ";
  };
  v->OnCommand(ID_VIEW_ISO);
  o.view = StandardView::Iso;
  EXPECT_TRUE(compare("iso.png"));

  // After the drag, the wheel and the switch to orthographic no standard view matches, so the
  // second picture depends on the copied camera alone.
  AltDrag(v, QPoint(100, 100), QPoint(170, 150));
  Wheel(v, -1);
  v->OnCommand(ID_VIEW_ORTHO);
  v->OnCommand(ID_VIEW_COPY_CAMERA);
  FileCamera camera;
  std::string error;
  ASSERT_TRUE(ParseCameraText(Script().clipboard, camera, error)) << error;
  // The options still hold the isometric view from the first picture; it is cleared so that the
  // camera decides.
  o.view.reset();
  o.camera = camera;
  EXPECT_TRUE(compare("camera.png"));
}
