/*
 * Parses the command line, sends --screenshot and the text commands to their own functions, and
 * otherwise starts the viewer. Only the viewer's path reaches the display check, the QApplication
 * and the event loop.
 */
#include <QApplication>
#include <QStringList>
#include <cstdlib>
#include <iostream>

#include "CTavoApp.h"
#include "CTavoView.h"
#include "DocTemplate.h"
#include "Screenshot.h"
#include "TavoCli.h"
#include "ViewerFormat.h"

int main(int argc, char** argv) {
  TavoArgs args;
  std::string error;
  if (!ParseTavoArgs(argc, argv, args, error)) {
    std::cerr << "tavo: " << error << "\n" << TavoUsage();
    return 2;
  }
  // The commands that need no display come first and make no application object.
  if (args.command == TavoArgs::Command::Screenshot) return RunScreenshot(args, std::cerr);
  if (args.command != TavoArgs::Command::Viewer) return RunHeadless(args, std::cout, std::cerr);
  const bool faceTypes = args.faceTypes;
  QStringList files;
  for (const std::string& file : args.files) files << QString::fromLocal8Bit(file.c_str());

  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // An empty variable counts as unset for the two displays. QT_QPA_PLATFORM skips the check, since
  // its platform, such as offscreen, may need no display.
  if ((!display || !*display) && (!wayland || !*wayland) && !std::getenv("QT_QPA_PLATFORM")) {
    std::cerr << "tavo: no display to open the viewer's windows on (DISPLAY is not set); "
                 "tavo --screenshot renders without one\n";
    return 1;
  }
  // Set before the QApplication exists, so that contexts created later start from it.
  SetViewerSurfaceFormat();
  QApplication qapp(argc, argv);
  CTavoApp app;
  if (!app.InitInstance(files)) return 1;
  // --face-types: the files given open with "Show Face Type" switched on.
  if (faceTypes)
    for (const auto& doc : app.DocTemplate()->GetDocuments())
      for (DocumentView* v : doc->GetViews())
        if (auto* view = dynamic_cast<CTavoView*>(v)) {
          // Changes this view's settings only; the saved defaults are not written here.
          view->Renderer().settings.showFaceTypes = true;
          view->update();
        }
  return qapp.exec();
}
