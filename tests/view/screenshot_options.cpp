// tavo --screenshot for scripts, without a display: its command line, the names of the
// pictures, transparent backgrounds, turntables, standard views and several files.
#include <gtest/gtest.h>

#include <QImage>

#include "Screenshot.h"
#include "TavoCli.h"
#include "TestFiles.h"

namespace {

using Strings = std::vector<std::string>;

// Does what the program does with its command line: the program's name goes first, then the words,
// and the screenshot options are read only after the general parse succeeded. A failure of the
// first step therefore leaves its own message in error. argv points into words, which must live
// until the call returns.
bool Parse(const Strings& words, ScreenshotOptions& o, std::string& error) {
  std::vector<const char*> argv = {"tavo"};
  for (const std::string& w : words) argv.push_back(w.c_str());
  TavoArgs args;
  return ParseTavoArgs(int(argv.size()), argv.data(), args, error) && ParseScreenshotArgs(args, o, error);
}

// A box longer in x than in y and z, not centred on the origin, so that views differ.
const char* const kBox =
    "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 0 1 0\nv 0 0 0.5\nv 2 0 0.5\nv 2 1 0.5\nv 0 1 0.5\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

// Owns a temporary folder with the box in it, so each test draws from a fresh file. A machine
// without OpenGL is no failure: Render notes the reason in skipped and returns no pictures. A test
// must therefore run SKIP_WITHOUT_GL() after its first Render, before it indexes the result.
class ScreenshotRun : public ::testing::Test {
 protected:
  void SetUp() override { box = dir.Write("box.obj", kBox); }
  // Renders with the options (input: the box, 160 x 120, flat shade) and reads the pictures.
  std::vector<QImage> Render(ScreenshotOptions o) {
    // The options are a copy, so what is filled in here does not reach the caller's. Input and
    // output are set only when the test left them open, while size and render mode always are.
    if (o.inputs.empty()) o.inputs = {box};
    if (o.output.empty() && o.outputDir.empty()) o.output = dir.Path("out.png");
    o.width = 160;
    o.height = 120;
    o.renderMode = 3;
    std::string error;
    if (!RenderScreenshot(o, error)) {
      // Only a message that mentions OpenGL counts as a machine that cannot draw; any other error
      // fails the test.
      if (error.find("OpenGL") != std::string::npos) skipped = error;
      else ADD_FAILURE() << error;
      return {};
    }
    std::vector<QImage> images;
    // The pictures come in the order of the inputs and, within one input, in frame order. A
    // picture that cannot be loaded still takes its place as a null image, so indexes stay in step
    // with the names.
    for (std::size_t i = 0; i < o.inputs.size(); ++i)
      for (const std::string& f : ScreenshotFiles(o, i)) images.emplace_back(QString::fromStdString(f));
    return images;
  }
  static int Differing(const QImage& a, const QImage& b) {
    // Pictures of different sizes give -1, which cannot be mistaken for the 0 of equal ones, and
    // the loop never reads outside b.
    if (a.size() != b.size()) return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
      for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
    return n;
  }

  TempDir dir;
  std::string box;
  std::string skipped;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave only the helper and the test would go on.
#define SKIP_WITHOUT_GL()                                              \
  if (!skipped.empty()) GTEST_SKIP() << "no off-screen OpenGL here: " << skipped

}  // namespace

TEST(ScreenshotCommandLine, OptionsThatCannotBeUsedAreNamed) {
  struct Row {
    Strings words;
    const char* error;
  };
  const Row rows[] = {
      {{"--screenshot", "o.png", "--view", "side", "a.m"},
       "--view wants front, back, left, right, top, bottom or iso, not \"side\""},
      {{"--screenshot", "o.png", "--camera", "x", "--view", "top", "a.m"},
       "--camera gives the whole camera: not with --view, --orbit or --fit"},
      {{"--screenshot", "o.png", "--camera", "x", "--fit", "a.m"},
       "--camera gives the whole camera: not with --view, --orbit or --fit"},
      {{"--screenshot", "o.png", "--camera", "tavo-camera eye 0 0 3", "a.m"}, "--camera: not a camera; a camera is"},
      {{"--screenshot", "o.png", "--turntable", "0", "a.m"},
       "--turntable wants a number of pictures from 1 to 3600, not \"0\""},
      {{"--screenshot", "o.png", "--turntable", "12x", "a.m"},
       "--turntable wants a number of pictures from 1 to 3600, not \"12x\""},
      {{"--screenshot", "o.png", "a.m", "b.m"}, "--screenshot takes one mesh file; several need --output-dir DIR"},
      {{"--screenshot", "o.png", "--output-dir", "d", "a.m"},
       "give --screenshot either OUT.png or --output-dir DIR, not both"},
      {{"--screenshot", "--output-dir", "d", "x/a.m", "y/a.obj"},
       "--output-dir: x/a.m and y/a.obj would both be written to d/a.png"},
      {{"--screenshot", "--output-dir=", "a.m"}, "--output-dir needs a folder"},
      {{"--info", "--transparent", "a.m"}, "--transparent is an option of --screenshot"},
      {{"--convert", "--turntable", "3", "a.m", "b.m"}, "--turntable is an option of --screenshot"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::PrintToString(r.words));
    ScreenshotOptions o;
    std::string error;
    EXPECT_FALSE(Parse(r.words, o, error));
    // The message must begin with the row's text; what follows is free, so a row may give only the
    // start of a longer message.
    EXPECT_EQ(0u, error.find(r.error)) << error;
  }
  ScreenshotOptions o;
  std::string error;
  // Files may stand before and between the options, and a value may follow its option as a word of
  // its own or after an equals sign.
  ASSERT_TRUE(Parse({"--screenshot", "a.m", "--output-dir", "pics", "b/c.tar.obj", "--view=iso", "--ortho",
                     "--transparent", "--turntable", "2"},
                    o, error))
      << error;
  EXPECT_EQ((Strings{"a.m", "b/c.tar.obj"}), o.inputs);
  EXPECT_TRUE(o.view == StandardView::Iso && o.ortho && o.transparent);
  EXPECT_EQ((Strings{"pics/a-000.png", "pics/a-001.png"}), ScreenshotFiles(o, 0));
  // Only the last extension is cut off, so c.tar.obj becomes c.tar, and the input's own folder b
  // is replaced by the output folder.
  EXPECT_EQ((Strings{"pics/c.tar-000.png", "pics/c.tar-001.png"}), ScreenshotFiles(o, 1));
  // Parses into the same o again. The single name expected below holds only if the folder and the
  // turntable of the first line are gone.
  ASSERT_TRUE(Parse({"--screenshot", "shot.PNG", "--camera",
                     "tavo-camera eye 1 2 3 center 0 0 0 up 0 1 0 orthographic", "m.off"},
                    o, error))
      << error;
  ASSERT_TRUE(o.camera.has_value());
  EXPECT_EQ(3, o.camera->eye[2]);
  EXPECT_TRUE(o.camera->orthographic);
  EXPECT_EQ((Strings{"shot.PNG"}), ScreenshotFiles(o, 0));
}

TEST(ScreenshotCommandLine, TurntablePicturesAreNumberedWithAtLeastThreeDigits) {
  struct Row {
    const char* output;
    int frames;
    Strings firstAndLast;
  };
  // The width follows the last index: 1000 frames end at 999 and keep three digits, 1001 end at
  // 1000 and give every frame four, so the names sort in frame order. The ending .png is cut
  // before the number is added, but .Png is kept as part of the name.
  const Row rows[] = {{"spin.png", 1, {"spin-000.png", "spin-000.png"}},
                      {"spin.png", 12, {"spin-000.png", "spin-011.png"}},
                      {"spin", 1000, {"spin-000.png", "spin-999.png"}},
                      {"out/spin.Png", 1001, {"out/spin.Png-0000.png", "out/spin.Png-1000.png"}}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.output);
    ScreenshotOptions o;
    o.inputs = {"m.obj"};
    o.output = r.output;
    o.turntable = r.frames;
    const Strings files = ScreenshotFiles(o, 0);
    ASSERT_EQ(std::size_t(r.frames), files.size());
    EXPECT_EQ(r.firstAndLast, (Strings{files.front(), files.back()}));
  }
}

TEST_F(ScreenshotRun, TransparentGivesTheBackgroundAlphaZeroAndKeepsTheModel) {
  ScreenshotOptions o;
  // The text panel is switched on so that the picture also has pixels that are neither clear nor
  // solid.
  o.textInfo = true;
  const std::vector<QImage> opaque = Render(o);
  SKIP_WITHOUT_GL();
  o.transparent = true;
  o.output = dir.Path("clear.png");
  const std::vector<QImage> clear = Render(o);
  ASSERT_EQ(1u, opaque.size());
  ASSERT_EQ(1u, clear.size());
  ASSERT_TRUE(clear[0].hasAlphaChannel());
  EXPECT_FALSE(opaque[0].hasAlphaChannel());
  int background = 0, model = 0, panel = 0;
  for (int y = 0; y < clear[0].height(); ++y)
    for (int x = 0; x < clear[0].width(); ++x) {
      const QRgb c = clear[0].pixel(x, y), p = opaque[0].pixel(x, y);
      const int a = qAlpha(c);
      if (a == 0) {
        EXPECT_EQ(qRgb(255, 255, 255), p) << x << ", " << y;  // white where it is transparent
        ++background;
      } else if (a == 255) {
        // The mask drops the alpha byte, so only red, green and blue are compared.
        EXPECT_EQ(p & 0xFFFFFF, c & 0xFFFFFF) << x << ", " << y;
        ++model;
      } else {
        ++panel;  // the text panel's box lets some of the background through
      }
    }
  EXPECT_EQ(0, qAlpha(clear[0].pixel(2, clear[0].height() - 3)));
  // Of 19200 pixels each kind must have its share; otherwise the checks in the loop could pass
  // without having compared anything of that kind.
  EXPECT_GT(background, 1000);
  EXPECT_GT(model, 1000);
  EXPECT_GT(panel, 200);
}

TEST_F(ScreenshotRun, TurntableFrameKIsTheCameraTurnedByKOverNOfATurn) {
  ScreenshotOptions o;
  o.turntable = 4;
  o.output = dir.Path("spin.png");
  const std::vector<QImage> frames = Render(o);
  SKIP_WITHOUT_GL();
  ASSERT_EQ(4u, frames.size());
  for (int k = 1; k < 4; ++k) {
    SCOPED_TRACE(k);
    ScreenshotOptions turned;
    turned.orbitDegrees[0] = 90.0 * k;  // about the camera's up, which is y here
    turned.output = dir.Path("orbit" + std::to_string(k) + ".png");
    const std::vector<QImage> orbit = Render(turned);
    ASSERT_EQ(1u, orbit.size());
    // Frame k of 4 is compared with a single picture orbited by k times 90 degrees; two pixels may
    // differ. The next check makes sure that the frames really turn, since four equal pictures
    // would prove nothing.
    EXPECT_LE(Differing(frames[std::size_t(k)], orbit[0]), 2);
    EXPECT_GT(Differing(frames[std::size_t(k)], frames[0]), 100);
  }
}

TEST_F(ScreenshotRun, StandardViewsFrameTheModelFromTheirSideAndOrthoDiffers) {
  ScreenshotOptions fit;
  fit.fit = true;
  const std::vector<QImage> fitted = Render(fit);
  SKIP_WITHOUT_GL();
  ScreenshotOptions front;
  front.view = StandardView::Front;  // the default camera's direction, framed
  front.output = dir.Path("front.png");
  // The other two options start as copies of front, so each differs from it in one setting besides
  // the file name.
  ScreenshotOptions top = front;
  top.view = StandardView::Top;
  top.output = dir.Path("top.png");
  ScreenshotOptions ortho = front;
  ortho.ortho = true;
  ortho.output = dir.Path("ortho.png");
  const QImage f = Render(front).at(0), t = Render(top).at(0), p = Render(ortho).at(0);
  EXPECT_EQ(0, Differing(fitted.at(0), f));
  EXPECT_GT(Differing(f, t), 100);
  EXPECT_GT(Differing(f, p), 20);  // the box's sides show in perspective only
}

TEST_F(ScreenshotRun, SeveralFilesGiveOnePictureEachAndOneThatCannotBeReadIsNamed) {
  ScreenshotOptions o;
  o.outputDir = dir.Path("pictures");  // made when missing
  const std::string other = dir.Write("other.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n");
  const std::string missing = dir.Path("missing.obj");
  // The missing file stands in the middle, so that other.png shows that the work goes on after a
  // failure.
  o.inputs = {box, missing, other};
  o.width = 160;
  o.height = 120;
  std::string error;
  // Called directly, since Render would report the expected error as a test failure.
  const bool ok = RenderScreenshot(o, error);
  if (error.find("OpenGL") != std::string::npos) GTEST_SKIP() << error;
  EXPECT_FALSE(ok);
  EXPECT_EQ(0u, error.find(missing)) << error;
  EXPECT_EQ(std::string::npos, error.find('\n')) << error;  // one line: the others were drawn
  for (const char* name : {"box.png", "other.png"}) {
    // A missing or unreadable file gives a null image of size 0 x 0, so the size check also proves
    // that the picture was written.
    const QImage image(QString::fromStdString(dir.Path(std::string("pictures/") + name)));
    EXPECT_EQ(QSize(160, 120), image.size()) << name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.Path("pictures/missing.png")));
}
