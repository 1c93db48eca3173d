// A view's camera in file coordinates and as one line of text: the way through a fit and
// back, the text read and refused, and turning a camera about an axis.
#include <gtest/gtest.h>

#include "CameraText.h"

namespace {

// The tolerance is absolute, so it suits scene cameras of moderate size, not large file
// coordinates.
void ExpectSameCamera(const Camera& a, const Camera& b, double tolerance) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(a.eye[i], b.eye[i], tolerance) << i;
    EXPECT_NEAR(a.center[i], b.center[i], tolerance) << i;
    EXPECT_NEAR(a.up[i], b.up[i], tolerance) << i;
    EXPECT_NEAR(a.viewDir[i], b.viewDir[i], tolerance) << i;
  }
  EXPECT_NEAR(a.distance, b.distance, tolerance);
  EXPECT_EQ(a.orthographic, b.orthographic);
}

// A fit that places a file point p in the scene at (p - (x, y, z)) * scale.
ViewFit Fit(double x, double y, double z, double scale) {
  ViewFit f;
  f.center[0] = x;
  f.center[1] = y;
  f.center[2] = z;
  f.scale = scale;
  return f;
}

}  // namespace

TEST(CameraText, TheTextIsInFileCoordinatesWithEveryDigit) {
  Camera c;
  EXPECT_EQ("tavo-camera eye 0 0 3 center 0 0 0 up 0 1 0 perspective", CameraText(ToFileCamera(c, ViewFit())));
  // A mesh placed by (p - (1, 2, 3)) * 2: the scene's origin is the file's (1, 2, 3).
  c.orthographic = true;
  // The way back divides by the scale and adds the centre: the eye (0, 0, 3) becomes (0, 0, 1.5) +
  // (1, 2, 3) = (1, 2, 4.5). Up is a direction and takes neither step.
  EXPECT_EQ("tavo-camera eye 1 2 4.5 center 1 2 3 up 0 1 0 orthographic", CameraText(ToFileCamera(c, Fit(1, 2, 3, 2))));
  c = Camera();
  c.Orbit(0.1, 0.2);
  c.center[0] = 1.0 / 3;
  c.PlaceEye();
  const std::string text = CameraText(ToFileCamera(c, ViewFit()));
  // Sixteen threes are enough to read back the very double that 1.0 / 3 gives, while the zeros
  // stay short.
  EXPECT_NE(std::string::npos, text.find("center 0.3333333333333333 0 0 up ")) << text;
}

TEST(CameraText, ACameraGoesThroughTheTextAndAnotherFitAndBack) {
  struct Row {
    const char* name;
    ViewFit from, to;
  };
  const Row rows[] = {{"same fit", Fit(10, -20, 300, 0.05), Fit(10, -20, 300, 0.05)},
                      {"no fit", ViewFit(), ViewFit()},
                      {"other fit", Fit(10, -20, 300, 0.05), Fit(0, 1, 2, 4)}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    Camera c;
    // Moves the camera away from its defaults, since a value lost on the way could otherwise be
    // hidden by the default in back.
    c.Orbit(0.7, -0.4);
    c.Pan(13, -7, 300);
    c.ScaleDistance(1.7);
    c.orthographic = true;
    FileCamera read;
    std::string error;
    ASSERT_TRUE(ParseCameraText(CameraText(ToFileCamera(c, r.from)), read, error)) << error;
    Camera back;
    ASSERT_TRUE(FromFileCamera(read, r.to, back));
    // In the file the two cameras are one: their scene cameras differ by the fits.
    const FileCamera a = ToFileCamera(c, r.from), b = ToFileCamera(back, r.to);
    for (int i = 0; i < 3; ++i) {
      // File coordinates run to about 300 here, so the tolerance grows with them, to some 3e-7. Up
      // does not grow with the coordinates and keeps a fixed one.
      EXPECT_NEAR(a.eye[i], b.eye[i], 1e-9 * (1 + std::abs(a.eye[i])));
      EXPECT_NEAR(a.center[i], b.center[i], 1e-9 * (1 + std::abs(a.center[i])));
      EXPECT_NEAR(a.up[i], b.up[i], 1e-12);
    }
    // Comparing the scales is enough to pick the rows, as those with equal scales have equal
    // centres too.
    if (r.from.scale == r.to.scale) ExpectSameCamera(c, back, 1e-12);
    // A length is divided by the first scale and multiplied by the second: from 0.05 to 4 the
    // distance grows 80 times.
    EXPECT_NEAR(c.distance * r.to.scale / r.from.scale, back.distance, 1e-12 * back.distance);
  }
}

TEST(CameraText, UpIsMadePerpendicularToTheLineOfSight) {
  FileCamera f;
  // The line of sight runs along z, so this part of up lies wholly on it. Taking it away leaves
  // the default camera's up, (0, 1, 0).
  f.up[2] = 1;  // tilted towards the eye
  Camera c;
  ASSERT_TRUE(FromFileCamera(f, ViewFit(), c));
  ExpectSameCamera(Camera(), c, 1e-15);
}

TEST(CameraText, TextThatIsNoUsableCameraIsRefusedWithItsReason) {
  struct Row {
    const char* text;
    const char* reason;
  };
  // The rows go from wrong words through bad numbers to well-formed text with useless geometry.
  // 1e999 overflows a double and counts as not finite. In the last three rows the eye has no
  // direction to look in, or up has no part across the view; the parser itself must refuse these.
  const Row rows[] = {
      {"", "not a camera"},
      {"tavo-camera", "not a camera"},
      {"camera eye 0 0 3 center 0 0 0 up 0 1 0 perspective", "not a camera"},
      {"tavo-camera eye 0 0 3 center 0 0 0 up 0 1 0 perspective extra", "not a camera"},
      {"tavo-camera eye 0 0 3 centre 0 0 0 up 0 1 0 perspective", "\"center\" expected, not \"centre\""},
      {"tavo-camera eye 0 0 3,5 center 0 0 0 up 0 1 0 perspective", "\"3,5\" is not a finite number"},
      {"tavo-camera eye 0 0 nan center 0 0 0 up 0 1 0 perspective", "\"nan\" is not a finite number"},
      {"tavo-camera eye 0 0 1e999 center 0 0 0 up 0 1 0 perspective", "\"1e999\" is not a finite number"},
      {"tavo-camera eye 0 0 3 center 0 0 0 up 0 1 0 fisheye", "\"perspective\" or \"orthographic\" expected"},
      {"tavo-camera eye 1 2 3 center 1 2 3 up 0 1 0 perspective", "the eye is at the centre"},
      {"tavo-camera eye 0 0 3 center 0 0 0 up 0 0 -2 perspective", "up points along the view"},
      {"tavo-camera eye 0 0 3 center 0 0 0 up 0 0 0 perspective", "up points along the view"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    FileCamera f;
    // A value that none of the rows holds, so an eye written before the refusal would show.
    f.eye[0] = 42;
    std::string error;
    EXPECT_FALSE(ParseCameraText(r.text, f, error));
    EXPECT_NE(std::string::npos, error.find(r.reason)) << error;
    EXPECT_NE(std::string::npos, error.find("a camera is written tavo-camera eye X Y Z")) << error;
    EXPECT_EQ(42, f.eye[0]);  // untouched
  }
  FileCamera f;
  std::string error;
  // Tabs, line ends, a plus sign and an exponent are all accepted. ASSERT stops the test here
  // because the fields below mean something only after a successful read.
  ASSERT_TRUE(ParseCameraText("\n  tavo-camera\teye -1.5e2 +2 3  center 0 0 0 up 0 1 0 orthographic  \r\n", f, error))
      << error;
  EXPECT_EQ(-150, f.eye[0]);
  EXPECT_EQ(2, f.eye[1]);
  EXPECT_TRUE(f.orthographic);
}

TEST(CameraText, TurningAboutAnAxisCarriesTheEyeAndUpRound) {
  Camera c;
  const double y[3] = {0, 2, 0};  // any length
  // The turn is right-handed: a quarter turn about +y takes the eye from (0, 0, 3) to (3, 0, 0),
  // where the opposite sense would give -3. Up lies on the axis and stays.
  TurnCameraAbout(c, y, 3.14159265358979323846 / 2);
  const double eye[3] = {3, 0, 0}, up[3] = {0, 1, 0};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(eye[i], c.eye[i], 1e-12);
    EXPECT_NEAR(up[i], c.up[i], 1e-12);
  }
  // About the line of sight only up turns; four quarter turns about a slanted axis go round.
  Camera start;
  start.Orbit(0.3, 0.5);
  Camera d = start;
  // The axis comes from start, not from d, so it cannot change while d is being turned. The eye
  // lies on this axis through the centre and must not move.
  TurnCameraAbout(d, start.viewDir, 1.0);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(start.eye[i], d.eye[i], 1e-12);
  // After a turn of 1 radian the dot product is cos 1, about 0.54; an up left unturned would give
  // 1.
  EXPECT_LT(start.up[0] * d.up[0] + start.up[1] * d.up[1] + start.up[2] * d.up[2], 0.6);
  const double slanted[3] = {1, 2, 3};
  d = start;
  // Four quarter turns add up to a full circle, so all that may remain is rounding error.
  for (int k = 0; k < 4; ++k) TurnCameraAbout(d, slanted, 3.14159265358979323846 / 2);
  ExpectSameCamera(start, d, 1e-12);
}
