// What the GUI tests share: a main() that makes the QApplication (after the surface format
// and a private settings folder), an application fixture with recorded message boxes and
// scripted file dialogs, and helpers to read the widgets.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTest>
#include <cmath>
#include <deque>
#include <memory>
#include <cstring>
#include <string>
#include <vector>

#include "CChildFrame.h"
#include "CMainFrame.h"
#include "CTavoApp.h"
#include "CTavoDoc.h"
#include "CTavoView.h"
#include "DocTemplate.h"
#include "Mesh.h"
#include "SourcePaths.h"


/// Message boxes shown (with their levels) and file names the dialogs will answer, in
/// order. The Open dialog takes its answers from `openManyAnswers`, or, when there are
/// none, one file from `openAnswers`; it records the folder it starts in and its filters.
struct UiScript {
  std::vector<std::string> messages;
  std::vector<MessageLevel> levels;
  std::deque<std::string> openAnswers;
  std::deque<std::vector<std::string>> openManyAnswers;
  std::deque<std::string> saveAnswers;
  std::vector<std::string> openFolders;
  std::vector<std::string> openFilters;
  std::string clipboard;  // the program's clipboard: the X display's is shared by the tests beside
};

inline UiScript& Script() {
  static UiScript script;
  return script;
}

inline void InstallScriptedUi() {
  DocumentUi ui;
  ui.askOpenFile = [](const std::string&, const std::string&, const std::string&) {
    if (Script().openAnswers.empty()) return std::string();
    std::string s = Script().openAnswers.front();
    Script().openAnswers.pop_front();
    return s;
  };
  ui.askSaveFile = [](const std::string&) {
    if (Script().saveAnswers.empty()) return std::string();
    std::string s = Script().saveAnswers.front();
    Script().saveAnswers.pop_front();
    return s;
  };
  ui.askOpenFiles = [](const std::string& folder, const std::string& filters) {
    Script().openFolders.push_back(folder);
    Script().openFilters.push_back(filters);
    std::vector<std::string> answer;
    if (!Script().openManyAnswers.empty()) {
      answer = Script().openManyAnswers.front();
      Script().openManyAnswers.pop_front();
    } else if (!Script().openAnswers.empty()) {
      answer.push_back(Script().openAnswers.front());
      Script().openAnswers.pop_front();
    }
    return answer;
  };
  ui.messageBox = [](MessageLevel level, const std::string& text) {
    Script().messages.push_back(text);
    Script().levels.push_back(level);
  };
  CTavoDoc::SetUi(std::move(ui));
  CTavoView::SetClipboard([](const std::string& text) { Script().clipboard = text; },
                          [] { return Script().clipboard; });
}

/// Runs every deferred deletion and pending event.
inline void Settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }
}

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Script() = UiScript();
    InstallScriptedUi();
    // Every test starts as a first run: no recent files, no remembered view or window.
    QSettings(QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("tavo")).clear();
    app = std::make_unique<CTavoApp>();
    ASSERT_TRUE(app->InitInstance());
    frame = app->MainFrame();
    frame->resize(900, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
    Settle();
  }
  void TearDown() override {
    app.reset();
    Settle();
  }

  CTavoView* OpenExample(const char* name) {
    if (!frame->OpenDocumentFile(QString::fromStdString(ExamplePath(name)))) return nullptr;
    Settle();
    CTavoView* v = frame->ActiveView();
    if (v) {
      if (!QTest::qWaitForWindowExposed(v)) return nullptr;
      Settle();
    }
    return v;
  }

  /// The texts of a menu's items as the user sees them; "-" for a separator.
  static std::vector<std::string> Items(QMenu* menu) {
    std::vector<std::string> out;
    for (QAction* a : menu->actions())
      if (a->isVisible()) out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
  }
  std::vector<std::string> MenuTitles() const {
    std::vector<std::string> out;
    for (QAction* a : frame->menuBar()->actions()) out.push_back(a->text().toStdString());
    return out;
  }
  QMenu* TopMenu(const char* title) const {
    for (QAction* a : frame->menuBar()->actions())
      if (a->text() == QString::fromUtf8(title)) return a->menu();
    return nullptr;
  }

  std::unique_ptr<CTavoApp> app;
  CMainFrame* frame = nullptr;
};

/// The framebuffer of a view, with its pixel at client point p.
inline QRgb ViewPixel(const QImage& image, QPoint p) {
  const double dpr = image.devicePixelRatio();
  return image.pixel(int(p.x() * dpr), int(p.y() * dpr));
}

/// Client position of a world point in the view (the renderer's perspective and camera).
inline QPointF ProjectInView(const MeshRenderer& r, const double p[3]) {
  const Camera& c = r.camera;
  const double* b = c.viewDir;
  const double* u = c.up;
  const double rr[3] = {u[1] * b[2] - u[2] * b[1], u[2] * b[0] - u[0] * b[2], u[0] * b[1] - u[1] * b[0]};
  const double d[3] = {p[0] - c.eye[0], p[1] - c.eye[1], p[2] - c.eye[2]};
  const double ex = d[0] * rr[0] + d[1] * rr[1] + d[2] * rr[2];
  const double ey = d[0] * u[0] + d[1] * u[1] + d[2] * u[2];
  const double ez = d[0] * b[0] + d[1] * b[1] + d[2] * b[2];
  const double f = 1 / std::tan(20 * 3.14159265358979323846 / 180);
  const double aspect = double(r.viewportWidth) / r.viewportHeight;
  return QPointF((f / aspect * ex / -ez + 1) / 2 * r.viewportWidth, (1 - f * ey / -ez) / 2 * r.viewportHeight);
}

/// main() of a GUI test program; returns 77 (skipped) without a display.
int RunGuiTests(int argc, char** argv);
