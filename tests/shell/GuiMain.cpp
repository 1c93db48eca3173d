#include <dlfcn.h>

#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdlib>
#include <iostream>

#include "GuiHarness.h"
#include "ViewerFormat.h"

int RunGuiTests(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();  // listing needs no display
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::cerr << "no display: the GUI tests need X (scripts/test.sh runs them under Xvfb)\n";
    return 77;
  }
  // Mesa unloads its software driver when the X connection closes; keeping it loaded lets
  // the leak checker name the driver's own allocations (and its suppressions match them).
  dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
  // The recent-file list must not touch the user's own settings.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "xcb");
  SetViewerSurfaceFormat();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}

int main(int argc, char** argv) { return RunGuiTests(argc, argv); }
