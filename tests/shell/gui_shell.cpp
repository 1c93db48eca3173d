// The application shell under a real X display (Xvfb): start-up, menus 128 and 129, the
// toolbar and status bar, documents and their views, the recent-file list, the About box,
// file errors and the status-bar progress control.
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <cstdlib>
#include <functional>
#include <set>
#include <string>

#include "CAboutBox.h"
#include "CKeysBox.h"
#include "Drawing.h"
#include "FileReport.h"
#include "Mesh.h"
#include "GuiHarness.h"
#include "Progress.h"
#include "Resources.h"
#include "StatusProgress.h"
#include "TestFiles.h"

namespace {

using Strings = std::vector<std::string>;

// Drives the main window through commands, menu items and events, then reads the outcome from the
// widgets, the documents and the recorded messages. The GuiTest fixture starts each of its tests
// with a running application and cleared settings; after an action, Settle runs the deferred
// deletions before anything is checked. Dialogs are answered either by the queues in Script() or,
// once InstallStandardUi has put the real ones in place, by a WhenModal timer. That timer must be
// armed before the command, which does not return until the dialog closes. IsGold asks for falling
// red, green and blue, with red above 60 to rule out near-black pixels.
bool IsGold(QRgb p) { return qRed(p) > 60 && qRed(p) > qGreen(p) && qGreen(p) > qBlue(p); }

// Runs `answer` on the first modal widget of type T that shows within 5 s (the program is
// then inside that widget's exec()); when none shows, the test fails and whatever modal
// widget there is gets closed, so the test does not hang; so does the widget when the
// answer leaves it open. Waiting ends with the timer returned, at the latest.
template <class T>
std::unique_ptr<QTimer> WhenModal(std::function<void(T*)> answer) {
  // The caller is blocked while the dialog is open, but exec() runs an event loop of its own, and
  // this timer fires in it. Keep the returned pointer until the command has returned: destroying
  // the timer ends the wait.
  auto timer = std::make_unique<QTimer>();
  QTimer* t = timer.get();
  QElapsedTimer clock;
  clock.start();
  // Everything is captured by value because the lambda outlives this call. The copied clock keeps
  // its start time, so the 5 s run from the call of WhenModal and not from the opening of the
  // dialog.
  QObject::connect(t, &QTimer::timeout, [t, clock, answer] {
    // A modal widget of another type casts to null and counts as not shown yet. This lets two
    // watchers wait at once, one for a file dialog and one for the message box that follows it.
    T* widget = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!widget && clock.elapsed() < 5000) return;
    // Stopped before the answer runs: an answer may wait in an event loop itself, as ListingShown
    // does, and a further tick there would start the same answer a second time.
    t->stop();
    if (widget) {
      // The answer may lead to the widget's deletion, which sets the QPointer to null. An accepted
      // dialog is hidden already, so the close below reaches only one that is still open.
      QPointer<T> guard(widget);
      answer(widget);
      if (guard && guard->isVisible()) guard->close();  // an answer that failed half-way
    } else {
      ADD_FAILURE() << "no " << T::staticMetaObject.className() << " showed";
      if (QWidget* other = QApplication::activeModalWidget()) other->close();
    }
  });
  t->start(20);
  return timer;
}

// Waits until Qt's file dialog lists at least `rows` entries of `folder`: until then the
// listing, which arrives from another thread, may still change what is selected and, with
// it, the name field.
bool ListingShown(QFileDialog* d, const QString& folder, int rows) {
  // The model belongs to Qt's own dialog; without one the result is false at once. The row count
  // starts low and grows as the folder is read, hence the wait for a minimum instead of a single
  // look.
  auto* model = d->findChild<QFileSystemModel*>();
  if (!model || !QTest::qWaitFor([&] { return model->rowCount(model->index(folder)) >= rows; }, 5000)) return false;
  QTest::qWait(50);  // the listing's last updates
  return true;
}

// The open windows listed at the end of the Window menu: "text" or "text [x]" when checked.
Strings WindowList(QMenu* window) {
  Strings out;
  bool afterSeparator = false;
  for (QAction* a : window->actions()) {
    if (!a->isVisible()) continue;
    if (a->isSeparator()) {
      // The flag is never cleared, so the fixed commands before the first separator are left out
      // and the items after it are kept. "&New Window", "&Tile", "-", "&1 cube.m" gives just "&1
      // cube.m".
      afterSeparator = true;
    } else if (afterSeparator) {
      out.push_back(a->text().toStdString() + (a->isChecked() ? " [x]" : ""));
    }
  }
  return out;
}

// Compares the whole item text with its "&1 " prefix, but without the " [x]" that WindowList adds.
// The result is null when no visible item matches.
QAction* WindowListItem(QMenu* window, const std::string& text) {
  for (QAction* a : window->actions())
    if (a->isVisible() && a->text().toStdString() == text) return a;
  return nullptr;
}

}  // namespace

TEST_F(GuiTest, StartUpShowsMenu128AnEmptyAreaToolbarAndStatusBar) {
  EXPECT_EQ(128, frame->CurrentMenu());
  EXPECT_EQ((Strings{"&File", "&View", "&Help"}), MenuTitles());
  EXPECT_EQ((Strings{"&New\tCtrl+N", "&Open...\tCtrl+O", "-", "Recent File", "-", "E&xit"}), Items(TopMenu("&File")));
  EXPECT_EQ((Strings{"&Toolbar", "&Status Bar"}), Items(TopMenu("&View")));
  EXPECT_EQ((Strings{"&Keys and Mouse", "-", "&About tavo..."}), Items(TopMenu("&Help")));
  EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty());
  EXPECT_TRUE(frame->windowState() & Qt::WindowMaximized);
  EXPECT_EQ("tavoViewer", frame->windowTitle().toStdString());

  // The enabled and checked states are read after an explicit update, so the checks do not depend
  // on when the program would next refresh them by itself.
  frame->UpdateCommandUi();
  EXPECT_FALSE(frame->Action(ID_FILE_MRU_FILE1)->isEnabled());  // the grayed placeholder
  EXPECT_TRUE(frame->Action(ID_VIEW_TOOLBAR)->isChecked());
  EXPECT_TRUE(frame->Action(ID_VIEW_STATUS_BAR)->isChecked());

  Strings buttons;
  // Each button's action carries its command id in data(). Comparing ids and separators as one
  // list checks the order and the grouping together.
  for (QAction* a : frame->ToolBar()->actions())
    buttons.push_back(a->isSeparator() ? "-" : std::to_string(a->data().toInt()));
  EXPECT_EQ((Strings{"57600", "57601", "57603", "-", "57635", "57634", "57637", "-", "57607", "-", "57664"}), buttons);
  for (int id : {ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE, ID_FILE_PRINT, ID_EDIT_UNDO, ID_NEXT_PANE, ID_PREV_PANE})
    EXPECT_FALSE(frame->Action(id)->isEnabled()) << id;

  EXPECT_EQ("Ready", frame->statusBar()->currentMessage().toStdString());
  Strings indicators;
  for (int i = 0; i < 3; ++i) indicators.push_back(frame->Indicator(i)->text().toStdString());
  EXPECT_EQ((Strings{"CAP", "NUM", "SCRL"}), indicators);
}

TEST_F(GuiTest, OpeningAFileSwitchesToMenu129WithItsItemsInOrder) {
  CTavoView* view = OpenExample("cube.m");
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(129, frame->CurrentMenu());
  EXPECT_EQ((Strings{"&File", "&Edit", "&View", "&Window", "&Help"}), MenuTitles());
  // With a file opened, the numbered entry takes the place of the grayed "Recent File" item. Its
  // text holds the path just as ExamplePath spells it.
  const std::string mru = "&1 " + ExamplePath("cube.m");
  EXPECT_EQ((Strings{"&New\tCtrl+N", "&Open...\tCtrl+O", "&Close", "&Save\tCtrl+S", "Save &As...", "Save Snaps&hot...",
                     "-", "Load Cuts...", "Clear Cuts", "-", mru, "-", "E&xit"}),
            Items(TopMenu("&File")));
  EXPECT_EQ((Strings{"&Undo\tCtrl+Z", "-", "Cu&t\tCtrl+X", "&Copy\tCtrl+C", "&Paste\tCtrl+V"}), Items(TopMenu("&Edit")));
  EXPECT_EQ((Strings{"&Toolbar", "&Status Bar", "-", "Show Face Type", "Show Global Vis.", "Show Coord Frame",
                     "Show Text Info", "Show Cuts", "-", "&Fit\tF", "&Reset View\tR", "-", "F&ront\tNum+1",
                     "&Back\tCtrl+Num+1", "R&ight\tNum+3", "&Left\tCtrl+Num+3", "To&p\tNum+7", "B&ottom\tCtrl+Num+7",
                     "&Iso\tNum+9", "Ort&hographic\tNum+5", "-", "Show File &Colours", "Reload File\tF5", "-",
                     "Show Bo&undary", "Show &Non-Manifold", "&Mesh Info...", "-", "Lin&k Cameras", "Cop&y Camera",
                     "Paste Cam&era"}),
            Items(TopMenu("&View")));
  EXPECT_EQ((Strings{"&New Window", "&Cascade", "&Tile", "&Arrange Icons", "-", "&1 cube.m"}), Items(TopMenu("&Window")));
  EXPECT_EQ((Strings{"&Keys and Mouse", "-", "&About tavo..."}), Items(TopMenu("&Help")));
  EXPECT_EQ("Ready", frame->statusBar()->currentMessage().toStdString());
  // The brackets around the document's name go with the maximized child window, which is checked
  // on the next line.
  EXPECT_EQ("tavoViewer - [cube.m]", frame->windowTitle().toStdString());
  EXPECT_TRUE(frame->ActiveFrame()->isMaximized());

  frame->UpdateCommandUi();
  for (int id : {ID_FILE_CLOSE, ID_FILE_SAVE, ID_FILE_SAVE_AS, ID_LOAD_CUTS, ID_CLEAR_CUTS, ID_WINDOW_NEW})
    EXPECT_TRUE(frame->Action(id)->isEnabled()) << id;
  for (int id : {ID_EDIT_UNDO, ID_EDIT_CUT, ID_EDIT_COPY, ID_EDIT_PASTE})
    EXPECT_FALSE(frame->Action(id)->isEnabled()) << id;

  // Closing the only document returns to menu 128.
  frame->OnCommand(ID_FILE_CLOSE);
  // Closing a window may leave its deletion to a later event. Settle sends the deferred deletions
  // itself and repeats three times, since one deletion can post further events.
  Settle();
  EXPECT_TRUE(app->DocTemplate()->GetDocuments().empty());
  EXPECT_EQ(128, frame->CurrentMenu());
}

TEST_F(GuiTest, EveryCommandHasItsPromptAndTooltip) {
  struct Row {
    int id;
    const char* prompt;
    const char* tip;
  };
  const Row rows[] = {
      {ID_FILE_NEW, "Create a new document", "New"},
      {ID_FILE_OPEN, "Open an existing document", "Open"},
      {ID_FILE_SAVE_AS, "Save the active document with a new name", "Save As"},
      {ID_EDIT_COPY, "Copy the selection and put it on the Clipboard", "Copy"},
      {ID_WINDOW_CASCADE, "Arrange windows so they overlap", "Cascade Windows"},
      {ID_APP_ABOUT, "Display program information, version number and copyright", "About"},
      {ID_APP_EXIT, "Quit the application; prompts to save documents", "Exit"},
      {ID_VIEW_STATUS_BAR, "Show or hide the status bar", "Toggle StatusBar"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.id);
    EXPECT_EQ(r.prompt, frame->Action(r.id)->statusTip().toStdString());
    EXPECT_EQ(r.tip, frame->Action(r.id)->toolTip().toStdString());
  }
  // The rows above pin the wording of some commands; this loop covers the whole command table, but
  // only asks that a command with a prompt has a status tip at all.
  for (const CommandText& c : Commands()) {
    if (c.prompt) {
      EXPECT_FALSE(frame->Action(c.id)->statusTip().isEmpty()) << c.id;
    }
  }

  // Highlighting an item shows its prompt in the message pane; leaving it brings "Ready" back.
  frame->Action(ID_FILE_OPEN)->showStatusText(frame);
  EXPECT_EQ("Open an existing document", frame->statusBar()->currentMessage().toStdString());
  frame->statusBar()->clearMessage();
  // A status bar has no message of its own after clearMessage, so "Ready" appears here only
  // because the program puts it back.
  EXPECT_EQ("Ready", frame->statusBar()->currentMessage().toStdString());
}

TEST_F(GuiTest, NewDocumentsAreNumberedAndEmpty) {
  frame->OnCommand(ID_FILE_NEW);
  frame->OnCommand(ID_FILE_NEW);
  Settle();
  const auto& docs = app->DocTemplate()->GetDocuments();
  ASSERT_EQ(2u, docs.size());
  EXPECT_EQ("TavoViewer1", docs[0]->GetTitle());
  EXPECT_EQ("TavoViewer2", docs[1]->GetTitle());
  EXPECT_EQ(nullptr, docs[1]->GetMesh());
  // Menu 129 depends on a document being open, not on a mesh: these documents have none, and the
  // two commands for cuts stay disabled for that reason.
  EXPECT_EQ(129, frame->CurrentMenu());
  frame->UpdateCommandUi();
  EXPECT_FALSE(frame->Action(ID_LOAD_CUTS)->isEnabled());
  EXPECT_FALSE(frame->Action(ID_CLEAR_CUTS)->isEnabled());

  // Saving a document without a mesh fails with a message.
  Script().saveAnswers.push_back("/tmp/never-written.m");
  frame->OnCommand(ID_FILE_SAVE);
  // The scripted answer gives Save a usable name, so the one message has to be about the mesh. The
  // count is an ASSERT because the next line reads element 0.
  ASSERT_EQ(1u, Script().messages.size());
  EXPECT_NE(std::string::npos, Script().messages[0].find("no mesh"));
  EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/never-written.m")));
}

TEST_F(GuiTest, NewWindowGivesASecondViewWithItsOwnCameraOnTheSameMesh) {
  CTavoView* first = OpenExample("tagged-patch.m");
  ASSERT_NE(nullptr, first);
  frame->OnCommand(ID_WINDOW_NEW);
  Settle();
  ASSERT_EQ(2u, frame->Frames().size());
  CTavoView* second = frame->ActiveView();
  ASSERT_NE(first, second);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(second));
  EXPECT_EQ(first->GetDocument(), second->GetDocument());
  // Both views point at one Mesh object, while each has a renderer with its own camera and
  // attachment to the mesh. The picture taken below shows that the second view really draws it.
  EXPECT_EQ(first->GetDocument()->GetMesh(), second->Renderer().mesh);
  EXPECT_TRUE(second->Renderer().meshAttached);
  const QImage image = second->grabFramebuffer();
  EXPECT_TRUE(IsGold(ViewPixel(image, QPoint(second->width() / 2, second->height() / 2))));
  EXPECT_EQ("tagged-patch.m:2", frame->ActiveFrame()->windowTitle().toStdString());

  const double firstDistance = first->Renderer().camera.distance;
  const double secondDistance = second->Renderer().camera.distance;
  // A zoom by the full viewport width doubles the camera distance. The first view's distance is
  // compared as well, since a camera shared between the views would change both.
  second->Renderer().Zoom(second->Renderer().viewportWidth);
  EXPECT_DOUBLE_EQ(2 * secondDistance, second->Renderer().camera.distance);
  EXPECT_DOUBLE_EQ(firstDistance, first->Renderer().camera.distance);

  // Closing one view keeps the document; closing the last closes it.
  frame->ActiveFrame()->close();
  Settle();
  EXPECT_EQ(1u, app->DocTemplate()->GetDocuments().size());
  frame->Frames().front()->close();
  Settle();
  EXPECT_TRUE(app->DocTemplate()->GetDocuments().empty());
}

TEST_F(GuiTest, TheRecentFileListKeepsTheLastFourInTheSettings) {
  TempDir dir;
  QStringList paths;
  // One file more than the list holds: after mesh0 to mesh4 the list reads mesh4, mesh3, mesh2,
  // mesh1, and mesh0 has dropped out.
  for (int i = 0; i < 5; ++i) {
    const QString p = QString::fromStdString(dir.Path("mesh" + std::to_string(i) + ".m"));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(ExamplePath("cube.m")), p));
    paths << p;
    ASSERT_TRUE(frame->OpenDocumentFile(p));
  }
  Settle();
  const QStringList expected = {paths[4], paths[3], paths[2], paths[1]};
  EXPECT_EQ(expected, frame->RecentFiles());
  // The same organization and application names as in the fixture's SetUp, which clears these
  // settings before each test. The keys count from File1, so File5 would mean that a fifth entry
  // was kept.
  QSettings settings(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("tavo"));
  settings.beginGroup(QStringLiteral("Recent File List"));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(expected[i], settings.value(QStringLiteral("File%1").arg(i + 1)).toString());
  EXPECT_FALSE(settings.contains(QStringLiteral("File5")));
  const Strings file = Items(TopMenu("&File"));
  // In menu 129 ten entries come before the recent files, separators included (indices 0 to 9), so
  // the four files stand at 10 to 13.
  EXPECT_EQ("&1 " + paths[4].toStdString(), file[10]);
  EXPECT_EQ("&4 " + paths[1].toStdString(), file[13]);

  // The list survives a restart.
  app.reset();
  Settle();
  app = std::make_unique<CTavoApp>();
  ASSERT_TRUE(app->InitInstance());
  // The old main window went with the old application, so the fixture's pointer has to be fetched
  // again. Unlike SetUp, this restart leaves the settings as they are, and that is what the test
  // is about.
  frame = app->MainFrame();
  EXPECT_EQ(expected, frame->RecentFiles());
}

TEST_F(GuiTest, AFileThatCannotBeReadOpensNoDocumentAndSaysWhy) {
  struct Row {
    const char* name;
    const char* reason;
  };
  TempDir dir;
  const std::string bmp = dir.Path("picture.bmp");
  const std::string bad = dir.Path("broken.m");
  {
    // The temporary streams are destroyed at the end of their statements, which flushes and closes
    // both files before they are read. The face in broken.m names vertices 2 and 3, which the file
    // does not define.
    std::ofstream(bmp) << "BM";
    std::ofstream(bad) << "Vertex 1 0 0 0\nFace 1 1 2 3\n";
  }
  const std::string missing = dir.Path("missing.m");
  for (const std::string& path : {missing, bmp, bad}) {
    SCOPED_TRACE(path);
    // Cleared for each path, so that the count of one below means one message per file and not a
    // total over the loop.
    Script().messages.clear();
    EXPECT_FALSE(frame->OpenDocumentFile(QString::fromStdString(path)));
    Settle();
    EXPECT_TRUE(frame->MdiArea()->subWindowList().isEmpty());
    ASSERT_EQ(1u, Script().messages.size());
    EXPECT_NE(std::string::npos, Script().messages[0].find(path));
  }
  EXPECT_TRUE(app->DocTemplate()->GetDocuments().empty());
  EXPECT_EQ(128, frame->CurrentMenu());
}

TEST_F(GuiTest, AFailedSaveShowsTheReasonAndKeepsTheOldFile) {
  ASSERT_NE(nullptr, OpenExample("cube.m"));
  TempDir dir;
  const std::string target = dir.Path("keep.wrl");
  std::ofstream(target) << "old";
  Script().saveAnswers.push_back(target);  // a format that can be read but not written
  frame->OnCommand(ID_FILE_SAVE_AS);
  ASSERT_EQ(1u, Script().messages.size());
  EXPECT_NE(std::string::npos, Script().messages[0].find("keep.wrl"));
  // The old text must still be there: a save that opened the target for writing before it turned
  // the format down would have emptied the file.
  std::ifstream in(target);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ("old", content);

  const std::string good = dir.Path("copy.m");
  Script().saveAnswers.push_back(good);
  frame->OnCommand(ID_FILE_SAVE_AS);
  // Still one: the count includes the earlier failure, so the successful save has added no
  // message.
  EXPECT_EQ(1u, Script().messages.size());
  EXPECT_TRUE(QFile::exists(QString::fromStdString(good)));
  EXPECT_EQ("copy.m", frame->ActiveDocument()->GetTitle());
}

TEST_F(GuiTest, TheAboutBoxShowsItsTexts) {
  CAboutBox box(frame);
  EXPECT_EQ("About tavoViewer", box.windowTitle().toStdString());
  Strings texts;
  // Labels without text are skipped, so that a label showing only an icon would not shift the
  // indices used below.
  for (QLabel* l : box.findChildren<QLabel*>())
    if (!l->text().isEmpty()) texts.push_back(l->text().toStdString());
  ASSERT_EQ(3u, texts.size());
  EXPECT_EQ("tavoViewer Version 1.0", texts[0]);
  EXPECT_EQ("Note: this tool is used for visualization of generated specific or general-purpose data set of 3D mesh "
            "models. ",
            texts[1]);
  EXPECT_NE(std::string::npos, texts[2].find("OBJ, M, OFF and NFF"));
  EXPECT_NE(std::string::npos, texts[2].find("Alt with mouse drag rotates"));
  QPushButton* ok = box.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
  ASSERT_NE(nullptr, ok);
  EXPECT_TRUE(ok->isDefault());
  EXPECT_EQ("Times New Roman", box.font().family().toStdString());

  // The command shows it modally; OK closes it.
  QTimer::singleShot(0, [] {
    // This runs from the event loop of the box's exec(). Without it the command at the end of the
    // test would wait for a click that never comes.
    auto* shown = qobject_cast<CAboutBox*>(QApplication::activeModalWidget());
    if (shown) shown->accept();
  });
  frame->OnCommand(ID_APP_ABOUT);
}

TEST_F(GuiTest, TheProgressControlShowsMessageAndBarThenReadyAgain) {
  StatusProgress* progress = frame->Progress();
  // ProgressBar is given no target when it is made below; it reaches the status bar through this
  // global sink, which the main window's control has to be.
  ASSERT_EQ(progress, GetProgressSink());
  {
    ProgressBar bar("Loading...", 40, 200, false, 0);
    QLabel* label = nullptr;
    for (QLabel* l : frame->statusBar()->findChildren<QLabel*>())
      if (l->text() == QStringLiteral("Loading...") && l->isVisible()) label = l;
    EXPECT_NE(nullptr, label);
    QProgressBar* pb = frame->statusBar()->findChild<QProgressBar*>();
    ASSERT_NE(nullptr, pb);
    EXPECT_TRUE(pb->isVisible());
    for (int i = 0; i < 100; ++i) bar.Step();
    // After 100 calls of Step the widget reads 500, so its value is on a scale of its own and is
    // not the number of steps.
    EXPECT_EQ(500, pb->value());
  }
  Settle();
  // The control goes when the ProgressBar leaves its scope. Settle comes first because findChild
  // would still return a widget whose deletion is only pending.
  EXPECT_EQ(nullptr, frame->statusBar()->findChild<QProgressBar*>());
  EXPECT_EQ("Ready", frame->statusBar()->currentMessage().toStdString());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(frame->Indicator(i)->isVisible()) << i;  // the indicators stay

  {  // another pane: its text comes back afterwards
    // The last argument chooses the pane: 0 above was the message area, and 2 is the pane that
    // Indicator(1) returns. The end of the scope restores its "NUM".
    ProgressBar message("Converting...", 0, 0, false, 2);
    EXPECT_EQ("Converting...", frame->Indicator(1)->text().toStdString());
  }
  EXPECT_EQ("NUM", frame->Indicator(1)->text().toStdString());
}

TEST_F(GuiTest, AFileReadOnSeveralThreadsStepsTheBarAndEndsWithReady) {
  // An OBJ file large enough to be read in many pieces: the status bar is stepped from this
  // thread while the pieces are read (letting the window repaint), and is removed at the end.
  TempDir dir;
  std::string text;
  const int n = 120;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) text += "v " + std::to_string(i) + ".25 " + std::to_string(j) + ".5 0.125\n";
  for (int j = 0; j + 1 < n; ++j)
    for (int i = 0; i + 1 < n; ++i) {
      // OBJ indices start at 1, and each grid square becomes two triangles with the same winding.
      // For i = 0, j = 0 and n = 120, a is 1 and the faces are 1 2 122 and 1 122 121.
      const int a = j * n + i + 1;
      text += "f " + std::to_string(a) + " " + std::to_string(a + 1) + " " + std::to_string(a + n + 1) + "\n";
      text += "f " + std::to_string(a) + " " + std::to_string(a + n + 1) + " " + std::to_string(a + n) + "\n";
    }
  const std::string path = dir.Path("grid.obj");
  WriteFile(path, text);
  ::setenv("TAVO_THREADS", "4", 1);
  Mesh mesh;
  FileReport report;
  // TAVO_THREADS is set for this call alone. It is removed before the ASSERT, because a failed
  // ASSERT leaves the test and would pass the setting on to the tests after it.
  const int loaded = mesh.Load(path.c_str(), &report);
  ::unsetenv("TAVO_THREADS");
  ASSERT_EQ(1, loaded) << report.message;
  // 119 by 119 squares with two triangles each make 28322 faces, so a piece that was lost or read
  // twice would show in the count.
  EXPECT_EQ(2 * (n - 1) * (n - 1), mesh.faceCount);
  Settle();
  EXPECT_EQ(nullptr, frame->statusBar()->findChild<QProgressBar*>());
  EXPECT_EQ("Ready", frame->statusBar()->currentMessage().toStdString());
}

TEST_F(GuiTest, DroppedFilesOpen) {
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(ExamplePath("cube.m"))),
                QUrl::fromLocalFile(QString::fromStdString(ExamplePath("corners.m")))});
  QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers the event before it returns, so the mime data and the events can live on
  // the stack. Enter and drop are sent separately because the window has to accept the drag as
  // well as open the files.
  QApplication::sendEvent(frame, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(frame, &drop);
  Settle();
  ASSERT_EQ(2u, app->DocTemplate()->GetDocuments().size());
  EXPECT_EQ("cube.m", app->DocTemplate()->GetDocuments()[0]->GetTitle());
}

TEST_F(GuiTest, FilesGivenAtStartUpOpen) {
  app.reset();
  Settle();
  app = std::make_unique<CTavoApp>();
  // The path goes in as a start-up argument, so the document must be there without any further
  // command. The fixture's own application is taken down first, so that two never run together.
  ASSERT_TRUE(app->InitInstance({QString::fromStdString(ExamplePath("cube.m"))}));
  frame = app->MainFrame();
  Settle();
  ASSERT_EQ(1u, app->DocTemplate()->GetDocuments().size());
  EXPECT_NE(nullptr, app->DocTemplate()->GetDocuments()[0]->GetMesh());
  EXPECT_EQ(129, frame->CurrentMenu());
}

TEST_F(GuiTest, TheWindowMenuListsTheOpenWindowsWithTheActiveOneChecked) {
  ASSERT_NE(nullptr, OpenExample("cube.m"));
  ASSERT_NE(nullptr, OpenExample("corners.m"));
  frame->OnCommand(ID_WINDOW_NEW);
  Settle();
  QMenu* window = TopMenu("&Window");
  ASSERT_NE(nullptr, window);
  // Only a document with more than one window gets the ":1" and ":2" suffixes, so cube.m stays
  // plain. The new window is the active one and carries the check mark.
  EXPECT_EQ((Strings{"&1 cube.m", "&2 corners.m:1", "&3 corners.m:2 [x]"}), WindowList(window));

  // Choosing a window activates it; closing windows takes them off the list.
  WindowListItem(window, "&1 cube.m")->trigger();
  Settle();
  EXPECT_EQ("cube.m", frame->ActiveFrame()->windowTitle().toStdString());
  // The check mark moves while the numbers and the order stay: activating a window does not sort
  // the list.
  EXPECT_EQ((Strings{"&1 cube.m [x]", "&2 corners.m:1", "&3 corners.m:2"}), WindowList(window));
  for (CChildFrame* f : frame->Frames())
    if (f->View()->GetDocument()->GetTitle() == "corners.m") f->close();
  Settle();
  EXPECT_EQ((Strings{"&1 cube.m [x]"}), WindowList(window));
}

TEST_F(GuiTest, TheOpenDialogOffersMeshesFirstStartsInTheLastFolderAndTakesSeveralFiles) {
  TempDir dir;
  const QString folder = QString::fromStdString(dir.Path(""));
  for (const char* name : {"cube.m", "pyramid.off", "octahedron.ply"})
    ASSERT_TRUE(QFile::copy(QString::fromStdString(ExamplePath(name)), QDir(folder).filePath(QString::fromUtf8(name))));
  ASSERT_TRUE(frame->OpenDocumentFile(QDir(folder).filePath(QStringLiteral("cube.m"))));
  EXPECT_EQ(QDir(folder).absolutePath(), frame->LastOpenFolder());
  // Makes the working folder differ from the folder of the last opened file, so a dialog that
  // started in the working folder would fail the folder check below.
  QDir::setCurrent(QDir::tempPath());  // the dialog must not start in the working folder
  // From here on real dialogs appear and the queues in Script() are no longer asked; each command
  // that opens a dialog needs a WhenModal armed before it. The next test's SetUp installs the
  // scripted hooks again.
  CTavoApp::InstallStandardUi();

  QStringList filters;
  QString shownFolder;
  QFileDialog::FileMode mode = QFileDialog::AnyFile;
  auto answered = WhenModal<QFileDialog>([&](QFileDialog* d) {
    filters = d->nameFilters();
    shownFolder = d->directory().absolutePath();
    mode = d->fileMode();
    // A failed ASSERT in this lambda leaves only the lambda, not the test. WhenModal then closes
    // the dialog that is still open, so the command can return.
    ASSERT_TRUE(ListingShown(d, folder, 3));
    QLineEdit* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(nullptr, name);
    name->setText(QStringLiteral("\"pyramid.off\" \"octahedron.ply\""));
    // accept() is protected in QFileDialog but public in QDialog, hence the cast. The call is
    // virtual and still runs the file dialog's own version, which reads the name field.
    static_cast<QDialog*>(d)->accept();
  });
  frame->OnCommand(ID_FILE_OPEN);
  Settle();
  // The list stays empty when no dialog was answered, and front() must not be called on an empty
  // list.
  ASSERT_FALSE(filters.isEmpty());
  EXPECT_EQ("Meshes (*.m *.obj *.off *.ply *.smf *.dat *.wrl *.tmp *.gts *.nff *.bm! *.stl)", filters.front().toStdString());
  EXPECT_TRUE(filters.contains(QStringLiteral("PLY files (*.ply)")));
  EXPECT_EQ("All Files (*)", filters.back().toStdString());
  EXPECT_EQ(QDir(folder).absolutePath(), shownFolder);
  EXPECT_EQ(QFileDialog::ExistingFiles, mode);
  Strings titles;
  for (const auto& d : app->DocTemplate()->GetDocuments()) titles.push_back(d->GetTitle());
  EXPECT_EQ((Strings{"cube.m", "pyramid.off", "octahedron.ply"}), titles);

  // When the dialog's list has a typed name selected, the dialog returns only the selected
  // files: the other typed names are still opened or reported.
  const std::size_t before = app->DocTemplate()->GetDocuments().size();
  QString error;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  auto selected = WhenModal<QFileDialog>([&](QFileDialog* d) {
    ASSERT_TRUE(ListingShown(d, folder, 3));
    d->selectFile(QStringLiteral("cube.m"));
    d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("\"cube.m\" \"nothere.m\""));
    // Makes sure the case is the intended one: two names are typed, but the dialog itself reports
    // only the selected cube.m.
    ASSERT_EQ(QStringList{QDir(folder).filePath(QStringLiteral("cube.m"))}, d->selectedFiles());
    static_cast<QDialog*>(d)->accept();
  });
  // Armed before the command as well, since the message box opens inside it. This watcher ignores
  // the file dialog, but its 5 s already run while that dialog is being answered.
  auto told = WhenModal<QMessageBox>([&](QMessageBox* box) {
    error = box->text();
    icon = box->icon();
    box->accept();
  });
  frame->OnCommand(ID_FILE_OPEN);
  Settle();
  // One more and not two: cube.m opens as a further document although it is open already, and
  // nothere.m gives only the error.
  EXPECT_EQ(before + 1, app->DocTemplate()->GetDocuments().size());
  EXPECT_TRUE(error.startsWith(QDir(folder).filePath(QStringLiteral("nothere.m")) + QStringLiteral(": ")))
      << error.toStdString();
  EXPECT_EQ(QMessageBox::Critical, icon);
}

TEST_F(GuiTest, FilesOpenedTogetherReportThoseThatCannotBeReadInOneErrorBox) {
  TempDir dir;
  const std::string broken = dir.Path("broken.obj");
  WriteFile(broken, "v 0 0 0\nf 1 2 3\n");
  const std::string missing = dir.Path("missing.m");
  // One answer with four files: two good ones at the ends, a face with undefined vertices and a
  // missing file between them. A failure in the middle must not keep the last file from opening.
  Script().openManyAnswers.push_back({ExamplePath("pyramid.off"), broken, missing, ExamplePath("cube.m")});
  frame->OnCommand(ID_FILE_OPEN);
  Settle();
  EXPECT_EQ(2u, app->DocTemplate()->GetDocuments().size());
  ASSERT_EQ(1u, Script().messages.size());
  const std::string& text = Script().messages[0];
  // rfind with position 0 can match only at the start, so a result of 0 means that the text begins
  // with this string. The failed files follow in the order in which they were given.
  EXPECT_EQ(0u, text.rfind("2 of the 4 files could not be opened:\n" + broken + ": ", 0)) << text;
  EXPECT_NE(std::string::npos, text.find("\n" + missing + ": ")) << text;
  EXPECT_EQ((std::vector<MessageLevel>{MessageLevel::Error}), Script().levels);
  // The first dialog started where nothing was opened yet; the next starts in the examples.
  frame->OnCommand(ID_FILE_OPEN);
  // No answer is left for the second dialog, so it returns no files, as if cancelled. The hook
  // records the starting folder before it looks for an answer, so both calls are counted.
  ASSERT_EQ(2u, Script().openFolders.size());
  EXPECT_EQ("", Script().openFolders[0]);
  EXPECT_EQ(QFileInfo(QString::fromStdString(ExamplePath("cube.m"))).absolutePath().toStdString(),
            Script().openFolders[1]);
  EXPECT_EQ(0u, Script().openFilters[0].rfind("Meshes (*.m *.obj", 0));
}

TEST_F(GuiTest, MessageBoxesShowTheIconOfWhatTheySay) {
  ASSERT_NE(nullptr, OpenExample("cube.m"));
  TempDir dir;
  const std::string good = dir.Path("good.cut");
  const std::string partly = dir.Path("partly.cut");
  WriteFile(good, "1\n0 3\n");
  WriteFile(partly, "2\n0 3\n0 2\n");  // 0 -> 2 is a face diagonal
  struct Row {
    const char* name;
    std::function<void()> act;
    QMessageBox::Icon icon;
    const char* text;  // the start of the box's text
  };
  CTavoApp::InstallStandardUi();
  // Load Cuts asks through the dialog hook; answer it without a dialog.
  DocumentUi ui = CTavoDoc::Ui();
  std::string nextCut;
  // Only this hook is replaced in a copy of the standard ones, so the message boxes stay real. It
  // refers to nextCut, which lets each row choose its file just before it runs the command.
  ui.askOpenFile = [&nextCut](const std::string&, const std::string&, const std::string&) { return nextCut; };
  CTavoDoc::SetUi(ui);
  const Row rows[] = {
      {"a file that cannot be opened", [&] { frame->OpenDocumentFile(QString::fromStdString(dir.Path("no.m"))); },
       QMessageBox::Critical, ""},
      {"cuts with a rejected pair", [&] { nextCut = partly; frame->OnCommand(ID_LOAD_CUTS); }, QMessageBox::Warning,
       "Marked 1 of 2 cut pairs from partly.cut."},
      {"cuts all marked", [&] { nextCut = good; frame->OnCommand(ID_LOAD_CUTS); }, QMessageBox::Information, "Succeed"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString text;
    // The watcher lives for one pass of the loop, so a timer from one row cannot answer the box of
    // the next. The act below returns only once the box has been accepted.
    auto shown = WhenModal<QMessageBox>([&](QMessageBox* box) {
      icon = box->icon();
      text = box->text();
      box->accept();
    });
    r.act();
    Settle();
    EXPECT_EQ(r.icon, icon);
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(r.text))) << text.toStdString();
  }
}

TEST_F(GuiTest, TheNextMainWindowRemembersTheViewSettingsAndTheWindowGeometry) {
  // The settings go to the tests' own folder, never to the user's.
  const QString config = QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME"));
  ASSERT_FALSE(config.isEmpty());
  // Stops a run whose settings would land elsewhere from passing unnoticed: RunGuiTests points
  // XDG_CONFIG_HOME at a temporary folder before it creates the QApplication.
  EXPECT_TRUE(QSettings().fileName().startsWith(config)) << QSettings().fileName().toStdString();

  CTavoView* view = OpenExample("cube.m");
  ASSERT_NE(nullptr, view);
  // A copy, since the commands below change the renderer's own settings. It is needed again at the
  // end, when bad stored values must lead back to these defaults.
  const DrawSettings defaults = view->Renderer().settings;
  for (int id : {ID_RENDER_SMOOTH, ID_MATERIAL_JADE, ID_SHOW_COORD_FRAME, ID_SHOW_CUTS, ID_SHOW_TEXT_INFO, ID_PICK_FACE})
    frame->OnCommand(id);
  const DrawSettings changed = view->Renderer().settings;
  // The window starts maximized, so it is put back to normal before it gets a size of its own. The
  // geometry is read back after Settle because the window system may adjust what was asked for.
  frame->showNormal();
  frame->setGeometry(QRect(40, 30, 720, 540));
  Settle();
  const QRect geometry = frame->geometry();

  app.reset();  // the first run ends
  Settle();
  app = std::make_unique<CTavoApp>();
  ASSERT_TRUE(app->InitInstance());
  frame = app->MainFrame();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
  EXPECT_FALSE(frame->isMaximized());
  EXPECT_EQ(geometry, frame->geometry());
  view = OpenExample("corners.m");
  ASSERT_NE(nullptr, view);
  const DrawSettings& s = view->Renderer().settings;
  EXPECT_EQ(RenderMode::SmoothShade, s.renderMode);
  EXPECT_EQ(changed.materialIndex, s.materialIndex);
  // Shows that the jade command really changed the material; otherwise the equality above could
  // hold between two default values.
  EXPECT_NE(defaults.materialIndex, s.materialIndex);
  EXPECT_TRUE(s.showCoordFrame);
  EXPECT_FALSE(s.showCuts);
  EXPECT_TRUE(s.showTextInfo);
  EXPECT_EQ(defaults.showFaceTypes, s.showFaceTypes);
  EXPECT_EQ(defaults.showGlobalVis, s.showGlobalVis);
  EXPECT_EQ(PickMode::None, s.pickMode);  // picking is not carried over

  // Values that are not the settings' own leave the defaults in place.
  QSettings settings;
  // Neither 42 nor -3 is taken over as a mode or a material. They are written while the program
  // runs, so the view opened below has to read the stored values anew instead of using those from
  // start-up.
  settings.setValue(QStringLiteral("View/RenderMode"), 42);
  settings.setValue(QStringLiteral("View/Material"), -3);
  settings.sync();
  view = OpenExample("pyramid.off");
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(defaults.renderMode, view->Renderer().settings.renderMode);
  EXPECT_EQ(defaults.materialIndex, view->Renderer().settings.materialIndex);
  // The coordinate frame is still shown, so a bad value resets only its own setting and not the
  // rest.
  EXPECT_TRUE(view->Renderer().settings.showCoordFrame);
}

TEST_F(GuiTest, TheKeysAndMousePageListsEveryAcceleratorAndEveryKeyOfTheViewMenu) {
  frame->OnCommand(ID_HELP_KEYS);
  auto* page = frame->findChild<CKeysBox*>();
  ASSERT_NE(nullptr, page);
  EXPECT_TRUE(page->isVisible());
  // The page must not be modal: the command returns while it is open, and the test goes on without
  // a watcher to close it.
  EXPECT_FALSE(page->isModal());
  std::set<std::string> listed;
  QTableWidget* table = page->Table();
  for (int row = 0; row < table->rowCount(); ++row) {
    EXPECT_FALSE(table->item(row, 1)->text().isEmpty()) << row;
    // One cell may name several keys: "F, Home" is entered as "F" and "Home", so that each
    // shortcut can be looked up by itself.
    for (const QString& k : table->item(row, 0)->text().split(QStringLiteral(", "))) listed.insert(k.toStdString());
  }
  int keys = 0;
  for (const CommandText& c : Commands())
    for (const QKeySequence& k : frame->Action(c.id)->shortcuts()) {
      ++keys;
      // PortableText gives the same spelling on every platform and in every language, so the page
      // has to write its keys in that form.
      EXPECT_EQ(1u, listed.count(k.toString(QKeySequence::PortableText).toStdString())) << k.toString().toStdString();
    }
  // A lower bound, so that the loop above cannot pass by finding no shortcuts at all.
  EXPECT_GE(keys, 13);
  // The keys the View menu names beside its items, and the gestures around them.
  int viewKeys = 0;
  for (const CTavoView::MenuItem& item : CTavoView::ViewMenuItems()) {
    const QString text = item.text ? QString::fromUtf8(item.text) : QString();
    if (!text.contains(QLatin1Char('\t'))) continue;
    ++viewKeys;
    // The key is what follows the tab in the item's text: "&Fit\tF" gives "F". Items without a tab
    // name no key and were skipped above.
    EXPECT_EQ(1u, listed.count(text.section(QLatin1Char('\t'), 1).toStdString())) << item.text;
  }
  EXPECT_GE(viewKeys, 9);
  for (const char* gesture : {"Mouse wheel", "Middle drag", "Shift + left drag", "Arrow keys"})
    EXPECT_EQ(1u, listed.count(gesture)) << gesture;
  frame->OnCommand(ID_HELP_KEYS);  // again: the same page comes forward
  // The second command must find the page that is already there; a new one for each call would
  // make this 2.
  EXPECT_EQ(1, int(frame->findChildren<CKeysBox*>().size()));
}

TEST(KeyTableRows, TheFirstTableOfAMarkdownTextRowByRow) {
  const QString text = QStringLiteral(
      "# Keys\n"
      "Some words | with a bar.\n"
      "\n"
      "| Keys | What | Where |\n"
      "|---|---|---|\n"
      "| F, Home | Fit | View > Fit |\n"
      "|  Wheel  |  Zoom  |\n"
      "| | no keys |\n"
      "| Num+5 | Ortho | View |\n"
      "\n"
      "| Other | table |\n"
      "|---|---|\n"
      "| X | not read |\n");
  // Covers the edge cases in one text: a bar in ordinary words starts no table, cells are trimmed,
  // a missing third cell becomes empty, a row without keys is dropped, and the blank line ends the
  // table before the second one.
  const std::vector<KeyHelp> rows = KeyTableRows(text);
  Strings out;
  for (const KeyHelp& r : rows)
    out.push_back(r.keys.toStdString() + "/" + r.action.toStdString() + "/" + r.where.toStdString());
  EXPECT_EQ((Strings{"F, Home/Fit/View > Fit", "Wheel/Zoom/", "Num+5/Ortho/View"}), out);
  EXPECT_TRUE(KeyTableRows(QStringLiteral("no table here\n")).empty());
}
