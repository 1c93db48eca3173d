// main() of the screenshot tests: an application object on Qt's off-screen platform (no
// display), which the text of the panel and of the labels needs, as tavo --screenshot makes.
#include <gtest/gtest.h>

#include <QGuiApplication>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
