// The File and Window menus driven by the mouse, as a user does it: the menu bar title is
// clicked, the popup opens, the item is clicked. Opening, saving, picking a recent file or
// a window change the menus while the popup that was clicked is still delivering its mouse
// release; this program also runs under valgrind's memcheck in the test command, so any
// use of a menu that is gone is reported there.
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include <string>

#include "GuiHarness.h"
#include "Resources.h"
#include "TestFiles.h"

namespace {

// Clicks the menu bar title, then the item with the text `itemText` in the popup that
// opens; false when the title, the popup or the item cannot be found.
bool ClickMenuItem(CMainFrame* frame, const char* title, const QString& itemText) {
  QMenuBar* bar = frame->menuBar();
  QAction* top = nullptr;
  for (QAction* a : bar->actions())
    if (a->text() == QString::fromUtf8(title) && a->isVisible()) top = a;
  if (!top || !top->menu()) return false;
  QMenu* menu = top->menu();
  QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(top).center());
  if (!QTest::qWaitFor([menu] { return menu->isVisible(); }, 5000)) return false;
  QAction* item = nullptr;
  for (QAction* a : menu->actions())
    if (a->isVisible() && a->text() == itemText) item = a;
  if (!item) {
    menu->hide();
    return false;
  }
  // A press and a release on the item; no move, which would put the display's pointer
  // there, over the windows of the tests that run beside this one.
  QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
  Settle();
  return true;
}

QString TextOf(CMainFrame* frame, int id) { return frame->Action(id)->text(); }

}  // namespace

TEST_F(GuiTest, OpenSaveAsARecentFileAndAWindowThroughTheMenusByMouse) {
  frame->resize(320, 240);  // few pixels to draw: the program runs under memcheck
  Settle();
  TempDir dir;
  const std::string first = dir.Path("first.m");
  ASSERT_TRUE(QFile::copy(QString::fromStdString(ExamplePath("cube.m")), QString::fromStdString(first)));

  // Menu 128 is in use when the file opens and menu 129 replaces it.
  Script().openAnswers.push_back(first);
  ASSERT_TRUE(ClickMenuItem(frame, "&File", TextOf(frame, ID_FILE_OPEN)));
  ASSERT_EQ(1u, app->DocTemplate()->GetDocuments().size());
  EXPECT_EQ(129, frame->CurrentMenu());

  // Save As twice: each adds to the recent-file list of the menu that was clicked.
  const std::string copy1 = dir.Path("copy1.obj");
  const std::string copy2 = dir.Path("copy2.off");
  Script().saveAnswers = {copy1, copy2};
  ASSERT_TRUE(ClickMenuItem(frame, "&File", TextOf(frame, ID_FILE_SAVE_AS)));
  ASSERT_TRUE(ClickMenuItem(frame, "&File", TextOf(frame, ID_FILE_SAVE_AS)));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(copy1)));
  EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(copy2)));
  EXPECT_TRUE(Script().messages.empty());
  const QStringList recent = {QString::fromStdString(copy2), QString::fromStdString(copy1),
                              QString::fromStdString(first)};
  EXPECT_EQ(recent, frame->RecentFiles());

  // The third recent file, picked from the menu, opens and moves to the top of the list.
  ASSERT_TRUE(ClickMenuItem(frame, "&File", QStringLiteral("&3 ") + QString::fromStdString(first)));
  ASSERT_EQ(2u, app->DocTemplate()->GetDocuments().size());
  EXPECT_EQ(QString::fromStdString(first), frame->RecentFiles().front());

  // The Window menu's list changes while its item is being chosen.
  ASSERT_TRUE(ClickMenuItem(frame, "&Window", QStringLiteral("&1 copy2.off")));
  EXPECT_EQ("copy2.off", frame->ActiveDocument()->GetTitle());

  // Closing both documents from the menu brings menu 128 back while 129 is in use.
  ASSERT_TRUE(ClickMenuItem(frame, "&File", TextOf(frame, ID_FILE_CLOSE)));
  ASSERT_TRUE(ClickMenuItem(frame, "&File", TextOf(frame, ID_FILE_CLOSE)));
  EXPECT_TRUE(app->DocTemplate()->GetDocuments().empty());
  EXPECT_EQ(128, frame->CurrentMenu());
  EXPECT_TRUE(Script().messages.empty());
}
