// The view's interaction under a real X display (Xvfb), driven by synthesized mouse events
// and menu commands: camera drags, picking on release, the popup menu, the "View" toggles,
// the text panel and the cut commands.
#include <QMouseEvent>
#include <fstream>

#include "CommandIds.h"
#include "GuiHarness.h"
#include "TestFiles.h"

namespace {

using Strings = std::vector<std::string>;

// A left-button drag in one move step; the move carries the modifiers (QTest's own mouse
// moves would drop them).
void Drag(QWidget* w, QPoint from, QPoint to, Qt::KeyboardModifiers mods) {
  // The release comes at the end point with the same modifiers, which matters because picking
  // happens on release. With from equal to to, this is a click that includes a move of zero
  // length.
  QTest::mousePress(w, Qt::LeftButton, mods, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(w->mapToGlobal(to)), Qt::NoButton, Qt::LeftButton, mods);
  QApplication::sendEvent(w, &move);
  QTest::mouseRelease(w, Qt::LeftButton, mods, to);
}

// Labels are compared character for character, including the ampersands and the spelling, so a
// relabelled item is no longer found and the result is null. Most callers trigger the result
// directly, so a missing item would stop the test program.
QAction* PopupItem(CTavoView* v, const char* submenu, const char* item) {
  for (QAction* sub : v->PopupMenu()->actions())
    if (sub->text() == QString::fromUtf8(submenu))
      for (QAction* a : sub->menu()->actions())
        if (a->text() == QString::fromUtf8(item)) return a;
  return nullptr;
}

// Markers are drawn in exact red. Requiring the exact value keeps reddish shaded pixels from
// counting as a mark.
bool IsRed(QRgb p) { return qRed(p) == 255 && qGreen(p) == 0 && qBlue(p) == 0; }

// Starts each test with one opened patch and a known camera. Both pointers are borrowed from the
// frame's document and view, so they hold only as long as that document stays open.
class ViewTest : public GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // An ASSERT that fails in the base SetUp returns from that function alone, so the failure has
    // to be checked here before the frame is used.
    if (HasFatalFailure()) return;
    view = OpenExample("tagged-patch.m");
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(view->HasContext());
    mesh = view->GetDocument()->GetMesh();
    // The gestures are measured from a new renderer's camera (an opened file is framed).
    view->Renderer().camera = Camera();
    Settle();
  }
  // Where a position of the mesh (the file's coordinates) shows in the view.
  QPoint At(const double p[3]) const { return At(view, p); }
  // Uses the fit and the camera of the view passed in, because two views of one mesh can show the
  // same vertex at different pixels.
  QPoint At(CTavoView* in, const double p[3]) const {
    double s[3];
    ToScene(in->Renderer().Fit(), p, s);
    return ProjectInView(in->Renderer(), s).toPoint();
  }
  QPoint Centre() const { return QPoint(view->width() / 2, view->height() / 2); }

  CTavoView* view = nullptr;
  Mesh* mesh = nullptr;
};

}  // namespace

TEST_F(ViewTest, AShiftDragStepOfHalfTheWidthToTheLeftMultipliesTheDistanceByOneAndAHalf) {
  const int W = view->width();
  // Starting 20 pixels from the right edge keeps both ends inside the view. With W = 600 the drag
  // runs from 580 to 280.
  const QPoint from(W - 20, view->height() / 2);
  const QPoint to(from.x() - W / 2, from.y());
  Drag(view, from, to, Qt::ShiftModifier);
  // The default distance is 3. W / 2 drops a half when W is odd: for W = 601 the factor is 1 + 300
  // / 601 and the distance about 4.4975. The next check therefore allows 3 / W, here about 0.005.
  EXPECT_DOUBLE_EQ(3 * (1 + double(W / 2) / W), view->Renderer().camera.distance);
  EXPECT_NEAR(4.5, view->Renderer().camera.distance, 3.0 / W);
  EXPECT_EQ(-1, mesh->selectedVertex);
  Drag(view, to, from, Qt::ShiftModifier);  // and back to the right: closer again
  EXPECT_LT(view->Renderer().camera.distance, 4.5);
}

TEST_F(ViewTest, ACtrlDragMovesTheSceneWithTheCursor) {
  const double origin[3] = {0, 0, 0};
  const QPointF before = ProjectInView(view->Renderer(), origin);
  // A copy, since the drag changes the view's own camera.
  const Camera old = view->Renderer().camera;
  Drag(view, Centre(), Centre() + QPoint(40, 25), Qt::ControlModifier);
  const Camera& c = view->Renderer().camera;
  // Scene units per pixel: 3 / 600 = 0.005 in a view 600 wide, so 40 pixels move the camera by
  // 0.2. Eye and centre move by the same amount, which is why the distance stays 3.
  const double k = old.distance / view->Renderer().viewportWidth;
  EXPECT_NEAR(old.eye[0] - 40 * k, c.eye[0], 1e-12);  // a = dx = -40, b = -dy = 25
  EXPECT_NEAR(old.eye[1] + 25 * k, c.eye[1], 1e-12);
  EXPECT_NEAR(old.center[0] - 40 * k, c.center[0], 1e-12);
  const QPointF after = ProjectInView(view->Renderer(), origin);
  // How far the origin moves on the screen also depends on the projection, so about half of the
  // cursor's 40 and 25 pixels is enough.
  EXPECT_GT(after.x() - before.x(), 20);  // right and down, like the cursor
  EXPECT_GT(after.y() - before.y(), 12);
  EXPECT_DOUBLE_EQ(3, c.distance);
}

TEST_F(ViewTest, AnAltDragOrbitsAtOneThreeHundredthRadianPerPixel) {
  Drag(view, Centre(), Centre() + QPoint(-30, 12), Qt::AltModifier);
  Camera expected;
  // 30 pixels are 0.1 radian and 12 are 0.04. The first factor is a float widened to double and
  // the second a true double. They differ by about 8e-11, which over 30 pixels is 2.4e-9, far
  // above the 1e-12 allowed, so the two must not be made alike.
  expected.Orbit(30 * double(0.0033333334f), 12 * 0.0033333333333333335);
  const Camera& c = view->Renderer().camera;
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(expected.viewDir[i], c.viewDir[i], 1e-12);
    EXPECT_NEAR(expected.eye[i], c.eye[i], 1e-12);
  }
}

TEST_F(ViewTest, AClickThatMovesAFewPixelsStillPicksAtTheReleasePointAndALongerPlainDragOrbits) {
  PopupItem(view, "&Pick", "&Vertex")->trigger();
  EXPECT_EQ(PickMode::Vertex, view->Renderer().settings.pickMode);
  const Camera old = view->Renderer().camera;
  const QPoint target = At(mesh->vertices[9].pos);
  // The press is 2 pixels right of the vertex and 1 above it, and the release is on it, so the
  // pick has to use the release point.
  Drag(view, target + QPoint(2, -1), target, Qt::NoModifier);  // within the click's few pixels
  // Compared exactly: within the click's limit the camera must not move at all, not even slightly.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(old.eye[i], view->Renderer().camera.eye[i]);
  EXPECT_EQ(9, mesh->selectedVertex);
  // Choosing a pick mode keeps the render mode.
  EXPECT_EQ(RenderMode::FlatShadeWithLines, view->Renderer().settings.renderMode);

  // Beyond them the drag orbits as Alt-drag does, from where the button went down, and
  // the release picks nothing.
  const QPoint from = Centre(), to = Centre() + QPoint(-30, 12);
  Drag(view, from, to, Qt::NoModifier);
  // The default camera is still the right starting point, because the short drag above left the
  // view's camera untouched.
  Camera expected;
  expected.Orbit(30 * double(0.0033333334f), 12 * 0.0033333333333333335);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(expected.eye[i], view->Renderer().camera.eye[i], 1e-9);
  EXPECT_EQ(9, mesh->selectedVertex);
}

TEST_F(ViewTest, ReleasingWithCtrlHeldDoesNotPick) {
  PopupItem(view, "&Pick", "&Vertex")->trigger();
  const QPoint target = At(mesh->vertices[5].pos);
  Drag(view, target, target, Qt::ControlModifier);
  EXPECT_EQ(-1, mesh->selectedVertex);
  // The same point without Ctrl does pick vertex 5, which shows that the modifier, and not a
  // missed target, prevented the pick above.
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, target);
  EXPECT_EQ(5, mesh->selectedVertex);
}

TEST_F(ViewTest, ThePopupMenuHoldsRenderPickAndMaterialItems) {
  Strings subs;
  for (QAction* a : view->PopupMenu()->actions()) subs.push_back(a->text().toStdString());
  EXPECT_EQ((Strings{"&Render", "&Pick", "Meterial"}), subs);
  auto items = [&](int i) { return Items(view->PopupMenu()->actions()[i]->menu()); };
  EXPECT_EQ((Strings{"Wrie Frame", "Hiden Line", "Flat Shade", "Flat Shade (Line)", "Smooth Shade", "Focus", "Texture"}),
            items(0));
  EXPECT_EQ((Strings{"&Face", "&Edge", "&Vertex", "&None"}), items(1));
  EXPECT_EQ((Strings{"Brass", "Bronze", "Chrome", "Copper", "Gold", "Polished Gold", "Pewter", "Silver",
                     "Polished Silver", "Emerald", "Jade", "Obsidian", "Pearl", "Rudy", "turquoise"}),
            items(2));
  // Each submenu checks the view's current choice, and only it.
  view->Renderer().settings.materialIndex = 13;
  // Edge is chosen first so that the render item has a pick mode to leave, and "&None" must then
  // be the checked entry.
  PopupItem(view, "&Pick", "&Edge")->trigger();
  PopupItem(view, "&Render", "Smooth Shade")->trigger();  // leaves pick mode
  QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, Centre());  // checked as it opens
  view->PopupMenu()->hide();
  QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, Centre());
  // Obsidian belongs to material index 13 although it is the twelfth item. From Gold on, an
  // entry's index is one more than its place in the menu: Copper is fourth and 4, Gold is fifth
  // and 6.
  const char* const checkedItems[] = {"Smooth Shade", "&None", "Obsidian"};
  for (int i = 0; i < 3; ++i)
    for (QAction* a : view->PopupMenu()->actions()[i]->menu()->actions()) {
      EXPECT_TRUE(a->isEnabled());
      EXPECT_TRUE(a->isCheckable());
      EXPECT_EQ(a->text() == QString::fromUtf8(checkedItems[i]), a->isChecked()) << a->text().toStdString();
    }

  QTest::mousePress(view, Qt::RightButton, Qt::NoModifier, Centre());
  // The press returns while the menu is still open, so it can be inspected here. It is hidden
  // before the release so that it does not take the mouse events that follow.
  EXPECT_TRUE(view->PopupMenu()->isVisible());
  view->PopupMenu()->hide();
  QTest::mouseRelease(view, Qt::RightButton, Qt::NoModifier, Centre());
}

TEST_F(ViewTest, RenderItemsLeavePickModeAndMaterialItemsSetTheirEntry) {
  using R = RenderMode;
  using P = PickMode;
  struct Row {
    const char* submenu;
    const char* item;
    RenderMode renderMode;
    PickMode pickMode;
    int material;
  };
  // The rows run in order on one view, and each expects what the earlier ones left behind.
  // Material 6 in the first rows is the starting value, and Edge stays set through the four
  // material rows. Moving a row changes what the rows after it must expect.
  const Row rows[] = {
      {"&Pick", "&Edge", R::FlatShadeWithLines, P::Edge, 6},
      {"&Render", "Smooth Shade", R::SmoothShade, P::None, 6},
      {"&Pick", "&Face", R::SmoothShade, P::Face, 6},
      {"&Render", "Focus", R::Polygons, P::None, 6},
      {"&Pick", "&Vertex", R::Polygons, P::Vertex, 6},
      {"&Render", "Texture", R::CheckerTexture, P::None, 6},
      {"&Render", "Wrie Frame", R::WireFrame, P::None, 6},
      {"&Pick", "&Edge", R::WireFrame, P::Edge, 6},
      {"Meterial", "Rudy", R::WireFrame, P::Edge, 15},
      {"Meterial", "Copper", R::WireFrame, P::Edge, 4},
      {"Meterial", "Gold", R::WireFrame, P::Edge, 6},
      {"Meterial", "turquoise", R::WireFrame, P::Edge, 16},
      {"&Render", "Hiden Line", R::HiddenLine, P::None, 16},
      {"&Render", "Flat Shade (Line)", R::FlatShadeWithLines, P::None, 16},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.submenu) + " " + r.item);
    QAction* a = PopupItem(view, r.submenu, r.item);
    // Stops here if a label is not found, before the null action would be triggered.
    ASSERT_NE(nullptr, a);
    a->trigger();
    EXPECT_EQ(r.renderMode, view->Renderer().settings.renderMode);
    EXPECT_EQ(r.pickMode, view->Renderer().settings.pickMode);
    EXPECT_EQ(r.material, view->Renderer().settings.materialIndex);
  }
}

TEST_F(ViewTest, ViewTogglesAreEnabledAndCheckedAsTheDocumentAllows) {
  struct Row {
    int id;
    bool checked;
  };
  // Serves twice: for the opened patch and, after every toggle has been flipped, for a new view
  // that must start from these same values.
  const Row defaults[] = {{ID_SHOW_FACE_TYPE, false}, {ID_SHOW_GLOBAL_VIS, true}, {ID_SHOW_COORD_FRAME, false},
                          {ID_SHOW_TEXT_INFO, false}, {ID_SHOW_CUTS, true}};
  frame->UpdateCommandUi();
  for (const Row& r : defaults) {
    SCOPED_TRACE(r.id);
    EXPECT_TRUE(frame->Action(r.id)->isEnabled());
    EXPECT_EQ(r.checked, frame->Action(r.id)->isChecked());
    frame->OnCommand(r.id);  // flips it
    EXPECT_EQ(!r.checked, frame->Action(r.id)->isChecked());
  }

  frame->OnCommand(ID_FILE_NEW);  // a new, empty document: only "Show Cuts" can be used
  Settle();
  // The greying below depends on there being no mesh, so this is made sure of first.
  ASSERT_EQ(nullptr, frame->ActiveDocument()->GetMesh());
  frame->UpdateCommandUi();
  for (const Row& r : defaults) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(r.id == ID_SHOW_CUTS, frame->Action(r.id)->isEnabled());
    EXPECT_EQ(r.checked, frame->Action(r.id)->isChecked());  // the new view's own settings
  }
  frame->OnCommand(ID_SHOW_CUTS);
  EXPECT_FALSE(frame->ActiveView()->Renderer().settings.showCuts);
  EXPECT_FALSE(frame->Action(ID_LOAD_CUTS)->isEnabled());
}

TEST_F(ViewTest, ASelectionMadeInOneViewShowsInRedInAnother) {
  PopupItem(view, "&Pick", "&Vertex")->trigger();
  const QPoint target = At(mesh->vertices[6].pos);
  QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, target);
  ASSERT_EQ(6, mesh->selectedVertex);
  // Opens a second view on the same document. The selection belongs to the shared mesh, while the
  // pick mode and the camera belong to each view.
  frame->OnCommand(ID_WINDOW_NEW);
  Settle();
  CTavoView* second = frame->ActiveView();
  ASSERT_NE(view, second);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
  PopupItem(second, "&Pick", "&Vertex")->trigger();
  const QImage image = second->grabFramebuffer();
  EXPECT_TRUE(IsRed(ViewPixel(image, At(second, mesh->vertices[6].pos))));
  // A vertex that was not picked serves as the counter-check, so marking every vertex red would
  // fail.
  EXPECT_FALSE(IsRed(ViewPixel(image, At(second, mesh->vertices[5].pos))));
}

TEST_F(ViewTest, TheTextPanelAppearsInTheCornerWhenSwitchedOn) {
  auto darkInCorner = [&] {
    const QImage image = view->grabFramebuffer();
    int dark = 0;
    // The patch examined is 112 by 32 pixels, 3584 in all, so the 1000 dark ones expected below
    // are a little over a quarter of it. The count of 0 beforehand shows that the model does not
    // reach into this corner.
    for (int y = 8; y < 40; ++y)
      for (int x = 8; x < 120; ++x) dark += qGray(ViewPixel(image, QPoint(x, y))) < 90;
    return dark;
  };
  EXPECT_EQ(0, darkInCorner());
  frame->OnCommand(ID_SHOW_TEXT_INFO);
  EXPECT_GT(darkInCorner(), 1000);
}

TEST_F(ViewTest, LoadCutsReportsAndRedrawsAndClearCutsRemovesTheMarks) {
  TempDir dir;
  const std::string cut = dir.Path("seam.cut");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // command reads it.
  std::ofstream(cut) << "1\n5 6\n";
  // The answer for the file dialog has to be in place before the command asks for it.
  Script().openAnswers = {cut};
  frame->OnCommand(ID_LOAD_CUTS);
  ASSERT_EQ((Strings{"Succeed"}), Script().messages);
  // A negative result means no such edge, and it would then be passed to Cut below, so the test
  // stops here in that case.
  ASSERT_GE(mesh->FindHalfEdge(5, 6), 0);
  EXPECT_EQ(1, mesh->Cut(mesh->FindHalfEdge(5, 6)));
  // The middle of the edge is sampled, away from its end vertices, so the red found there comes
  // from the cut's line.
  const double mid[3] = {(mesh->vertices[5].pos[0] + mesh->vertices[6].pos[0]) / 2,
                         (mesh->vertices[5].pos[1] + mesh->vertices[6].pos[1]) / 2,
                         (mesh->vertices[5].pos[2] + mesh->vertices[6].pos[2]) / 2};
  EXPECT_TRUE(IsRed(ViewPixel(view->grabFramebuffer(), At(mid))));
  frame->OnCommand(ID_CLEAR_CUTS);
  EXPECT_EQ(0, mesh->Cut(mesh->FindHalfEdge(5, 6)));
  // The same pixel as before, so the loss of red is due to clearing the cuts, as nothing else has
  // changed.
  EXPECT_FALSE(IsRed(ViewPixel(view->grabFramebuffer(), At(mid))));
}
