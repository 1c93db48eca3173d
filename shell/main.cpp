#include <QApplication>
#include <QStringList>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "CTavoApp.h"
#include "CTavoView.h"
#include "DocTemplate.h"
#include "Screenshot.h"
#include "TavoCli.h"
#include "ViewerFormat.h"

int main(int argc, char** argv) {
  // The commands that need no display come first and make no application object.
  if (IsHeadlessCommand(argc, argv)) return RunHeadless(argc, argv, std::cout, std::cerr);
  if (IsScreenshotCommand(argc, argv)) return RunScreenshot(argc, argv, std::cerr);
  bool faceTypes = false;
  QStringList files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--face-types") == 0) {
      faceTypes = true;
    } else if (argv[i][0] == '-' && argv[i][1] == '-') {
      std::cerr << "tavo: unknown option \"" << argv[i] << "\"\n" << TavoUsage();
      return 2;
    } else {
      files << QString::fromLocal8Bit(argv[i]);
    }
  }

  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!display || !*display) && (!wayland || !*wayland) && !std::getenv("QT_QPA_PLATFORM")) {
    std::cerr << "tavo: no display to open the viewer's windows on (DISPLAY is not set); "
                 "tavo --screenshot renders without one\n";
    return 1;
  }
  SetViewerSurfaceFormat();
  QApplication qapp(argc, argv);
  CTavoApp app;
  if (!app.InitInstance(files)) return 1;
  // --face-types: the files given open with "Show Face Type" switched on.
  if (faceTypes)
    for (const auto& doc : app.DocTemplate()->GetDocuments())
      for (DocumentView* v : doc->GetViews())
        if (auto* view = dynamic_cast<CTavoView*>(v)) {
          view->Renderer().settings.showFaceTypes = true;
          view->update();
        }
  return qapp.exec();
}
