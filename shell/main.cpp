#include <QApplication>
#include <QStringList>
#include <cstdlib>
#include <iostream>

#include "CTavoApp.h"
#include "Screenshot.h"
#include "TavoCli.h"
#include "ViewerFormat.h"

int main(int argc, char** argv) {
  // The commands that need no display come first and make no application object.
  if (IsHeadlessCommand(argc, argv)) return RunHeadless(argc, argv, std::cout, std::cerr);
  if (IsScreenshotCommand(argc, argv)) return RunScreenshot(argc, argv, std::cerr);
  for (int i = 1; i < argc; ++i)
    if (argv[i][0] == '-' && argv[i][1] == '-') {
      std::cerr << "tavo: unknown option \"" << argv[i] << "\"\n" << TavoUsage();
      return 2;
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
  QStringList files;
  for (int i = 1; i < argc; ++i) files << QString::fromLocal8Bit(argv[i]);
  CTavoApp app;
  if (!app.InitInstance(files)) return 1;
  return qapp.exec();
}
