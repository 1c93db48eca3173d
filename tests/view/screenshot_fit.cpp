// tavo --screenshot keeps the default camera unless --fit asks for the framing the viewer's
// windows use.
#include <gtest/gtest.h>

#include <QImage>

#include "Screenshot.h"
#include "TavoCli.h"
#include "TestFiles.h"

namespace {

// Whether the picture has a pixel that is not background on its outermost rows or columns.
bool TouchesTheBorder(const QImage& image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      if (x != 0 && y != 0 && x != image.width() - 1 && y != image.height() - 1) continue;
      if (image.pixel(x, y) != qRgb(255, 255, 255)) return true;
    }
  return false;
}

}  // namespace

TEST(ScreenshotFit, TheDefaultCameraStaysAndFitFramesTheWholeModel) {
  TempDir dir;
  const std::string mesh = dir.Path("long.obj");
  ASSERT_TRUE(WriteFile(mesh,
                        "v -5 -0.1 -0.1\nv 5 -0.1 -0.1\nv -5 0.1 -0.1\nv 5 0.1 -0.1\n"
                        "v -5 -0.1 0.1\nv 5 -0.1 0.1\nv -5 0.1 0.1\nv 5 0.1 0.1\n"
                        "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 3 7 8 4\nf 1 5 7 3\nf 2 4 8 6\n"));
  ScreenshotOptions o;
  o.inputs = {mesh};
  o.width = 200;
  o.height = 300;
  o.renderMode = 3;
  for (bool fit : {false, true}) {
    SCOPED_TRACE(fit ? "--fit" : "default camera");
    o.fit = fit;
    o.output = dir.Path(fit ? "fit.png" : "plain.png");
    std::string error;
    if (!RenderScreenshot(o, error)) GTEST_SKIP() << "no off-screen OpenGL here: " << error;
    QImage image(QString::fromStdString(o.output));
    ASSERT_FALSE(image.isNull());
    // The long side reaches past a tall view's sides from distance 3; framed, it fits.
    EXPECT_EQ(!fit, TouchesTheBorder(image));
  }
  // The option on the command line; other commands refuse it.
  const char* argv[] = {"tavo", "--screenshot", "out.png", "--fit", "in.m"};
  TavoArgs args;
  std::string error;
  ASSERT_TRUE(ParseTavoArgs(5, argv, args, error)) << error;
  ScreenshotOptions parsed;
  ASSERT_TRUE(ParseScreenshotArgs(args, parsed, error)) << error;
  EXPECT_TRUE(parsed.fit);
  const char* info[] = {"tavo", "--info", "--fit", "in.m"};
  EXPECT_FALSE(ParseTavoArgs(4, info, args, error));
  EXPECT_EQ("--fit is an option of --screenshot", error);
}
