// The report and mesh file formats, and saving through a temporary file.
#include <clocale>
#include <cstdio>
#include <limits>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Saving.h"
#include "StripMesh.h"
#include "StripsFixtures.h"

using namespace fixtures;

namespace {

// The buffer has room for the longest value the tests print: 1.797e308 under "%.9f" takes 309
// digits, a point, 9 decimals and the terminating null, 320 bytes of the 512. A longer text would
// be cut short by snprintf, not overrun the buffer.
std::string Printf(const char* format, double x) {
  char buf[512];
  std::snprintf(buf, sizeof buf, format, x);
  return buf;
}

// Sets only the fields that the mesh lines show; the curve parameter s keeps whatever StripPoint
// gives it.
StripPoint Point(long vertex, double x, double y, double z, double u, double v) {
  StripPoint p;
  p.vertex = vertex;
  p.x = x, p.y = y, p.z = z, p.u = u, p.v = v;
  return p;
}

// The corner order matters: a Face line lists the vertex numbers in just this order.
StripTriangle Triangle(const StripPoint& a, const StripPoint& b, const StripPoint& c) {
  StripTriangle t;
  t.corner[0] = a, t.corner[1] = b, t.corner[2] = c;
  return t;
}

}  // namespace

TEST(Output, FmtWritesWhatPrintfWritesInTheCLocale) {
  const char* saved = std::setlocale(LC_ALL, nullptr);
  // setlocale returns a pointer into storage that its next call may overwrite, so the name is
  // copied before the locale is changed.
  const std::string restore = saved ? saved : "C";
  // snprintf takes its decimal point from the locale, so the comparison is pinned to "C".
  std::setlocale(LC_ALL, "C");
  // Picked for the places where formatters tend to part ways: the sign of zero, ties in the last
  // digit (123456.5 under %g), the switch to an exponent (1e-5 against 1e-4, 123456.5 against
  // 1234567), the smallest denormal, the largest double and the infinities.
  const double values[] = {0.0, -0.0, 1.0, -1.0, 0.1, 0.5, 2.5, 1.0000005, 9.9999995e-7, 123456.5, 1234567.0,
                           -2.5e-7, 1e-5, 1e-4, 1e15, 1e16, 1e17, 1e-300, 5e-324, 1e300, 1.7976931348623157e308,
                           3.14159265358979, -123456789.123456789, 0.000123456789, 14790.627298, 213.956426,
                           std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  for (double x : values) {
    // Seventeen significant digits identify a double uniquely, so a failure names the exact value.
    SCOPED_TRACE(Printf("%.17g", x));
    EXPECT_EQ(Printf("%g", x), fmt::format("{:g}", x));
    EXPECT_EQ(Printf("%.6lf", x), fmt::format("{:.6f}", x));
    EXPECT_EQ(Printf("%.8lf", x), fmt::format("{:.8f}", x));
    EXPECT_EQ(Printf("%.9f", x), fmt::format("{:.9f}", x));
    EXPECT_EQ(Printf("%.9g", x), fmt::format("{:.9g}", x));
  }
  // The locale belongs to the whole process, so it is put back for the tests that follow.
  std::setlocale(LC_ALL, restore.c_str());
}

TEST(Output, MeshLinesAreExact) {
  // Two curves of 2 and 3 points, one strip of three triangles; the vertex line ends
  // with a blank before the line end.
  const std::vector<PointList> curves = {
      {Point(1, 1, 2, 3, 0.25, 0.5), Point(2, -0.0, 1e-9, 123456.125, 1, 0)},
      {Point(3, 0, 1, 0, 0, 1), Point(4, 1, 1, 0, 0.5, 1), Point(5, 2, 1, 0, 1, 1)}};
  std::vector<Strip> strips(1);
  strips[0].triangles = {Triangle(curves[0][0], curves[1][0], curves[1][1]),
                         Triangle(curves[0][0], curves[1][1], curves[0][1]),
                         Triangle(curves[0][1], curves[1][1], curves[1][2])};
  // The coordinates show two edge cases of eight decimals: -0.0 keeps its sign, while 1e-9 rounds
  // to a plain zero.
  const std::string expected =
      "Vertex 1 1.00000000 2.00000000 3.00000000 {uv = (0.25000000 0.50000000) } \n"
      "Vertex 2 -0.00000000 0.00000000 123456.12500000 {uv = (1.00000000 0.00000000) } \n"
      "Vertex 3 0.00000000 1.00000000 0.00000000 {uv = (0.00000000 1.00000000) } \n"
      "Vertex 4 1.00000000 1.00000000 0.00000000 {uv = (0.50000000 1.00000000) } \n"
      "Vertex 5 2.00000000 1.00000000 0.00000000 {uv = (1.00000000 1.00000000) } \n"
      "Face 1 1 3 4 {tag = 0}\n"
      "Face 2 1 4 2 {tag = 0}\n"
      "Face 3 2 4 5 {tag = 0}\n";
  EXPECT_EQ(expected, StripMeshText(curves, strips));

  // Faces are numbered on across strips; the tag is the strip's index; vertex numbers
  // are written as given, in curve order.
  const std::vector<PointList> three = {{Point(1, 0, 0, 0, 0, 0), Point(2, 1, 0, 0, 1, 0)},
                                        {Point(9, 0, 1, 0, 0, 1), Point(10, 1, 1, 0, 1, 1)},
                                        {Point(3, 0, 2, 0, 0, 2), Point(4, 1, 2, 0, 1, 2)}};
  std::vector<Strip> two(2);
  // The middle curve carries the numbers 9 and 10 although it comes before 3 and 4, so sorting the
  // vertices or renumbering them would show up below.
  two[0].triangles = {Triangle(three[0][0], three[1][0], three[0][1])};
  two[1].triangles = {Triangle(three[1][0], three[2][0], three[2][1]),
                      Triangle(three[1][0], three[2][1], three[1][1])};
  const std::vector<std::string> lines = LinesOf(StripMeshText(three, two));
  // Six vertex lines, then three face lines: the faces start at index 6.
  ASSERT_EQ(9u, lines.size());
  EXPECT_EQ("Vertex 9 0.00000000 1.00000000 0.00000000 {uv = (0.00000000 1.00000000) } ", lines[2]);
  EXPECT_EQ("Face 1 1 9 2 {tag = 0}", lines[6]);
  EXPECT_EQ("Face 2 9 3 4 {tag = 1}", lines[7]);
  EXPECT_EQ("Face 3 9 4 10 {tag = 1}", lines[8]);
  // Formatted on several threads, the curves and strips a few at a time: the same text.
  for (int threads : {2, 5}) {
    // Whatever the split among threads, the pieces must be joined in curve and strip order.
    EXPECT_EQ(expected, StripMeshText(curves, strips, threads));
    EXPECT_EQ(StripMeshText(three, two), StripMeshText(three, two, threads));
  }

  // The same text whatever the locale says about decimal points.
  const char* saved = std::setlocale(LC_ALL, nullptr);
  const std::string restore = saved ? saved : "C";
  // setlocale returns null and changes nothing where this locale is not installed; the check is
  // then skipped.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) {
    EXPECT_EQ(expected, StripMeshText(curves, strips));
  }
  std::setlocale(LC_ALL, restore.c_str());
}

TEST(Saving, ReplacesTheTargetOnlyWhenComplete) {
  TempDir dir;
  const std::string target = dir.Write("mesh.m", "old text\n");
  {
    // The inner scope ends the saver's life before the file is read again below.
    SafeSave f(target);
    ASSERT_TRUE(f.Ok());
    f.Write(fmt::format("new {}\n", 1));
    EXPECT_EQ("old text\n", ReadFile(target));  // nothing replaced before the commit
    EXPECT_TRUE(f.Commit()) << SaveFailureText(f.Failure());
  }
  EXPECT_EQ("new 1\n", ReadFile(target));
  {
    SafeSave f(target);  // dropped without a commit
    f.Write("lost\n");
  }
  EXPECT_EQ("new 1\n", ReadFile(target));
  EXPECT_EQ(std::vector<std::string>{"mesh.m"}, dir.Entries());  // no temporary file left

  std::string reason;
  SafeSave missing(dir.Path("no/such/folder/x.m"));
  EXPECT_FALSE(missing.Ok());
  // A save that could not start refuses the commit too, and still gives its reason afterwards.
  EXPECT_FALSE(missing.Commit());
  reason = SaveFailureText(missing.Failure());
  EXPECT_NE(std::string::npos, reason.find("No such file or directory")) << reason;
  EXPECT_FALSE(SaveText(dir.path().c_str(), "text", &reason));
  EXPECT_EQ("it is a directory", reason);
}

TEST(Saving, FailedWriteLeavesTheOldFile) {
  // A file-size limit makes the writes fail with EFBIG, as a full disk would.
  TempDir dir;
  const std::string target = dir.Write("mesh.m", "precious\n");
  std::string reason;
  bool committed;
  {
    // Declared before the saver, so it is destroyed after it: the limit object outlives every
    // write and the saver's own clean-up.
    FileSizeLimit limit(1000);
    ASSERT_TRUE(limit.ok());
    SafeSave f(target);
    // The lines add up to about 469,000 bytes, so the failure comes up even if the first writes
    // are only buffered.
    for (int k = 0; k < 20000; ++k) f.Write(fmt::format("Vertex {} 0.00000000\n", k));
    committed = f.Commit();
    // Read while the saver still exists; the checks wait until both objects are gone.
    reason = SaveFailureText(f.Failure());
  }
  EXPECT_FALSE(committed);
  EXPECT_NE(std::string::npos, reason.find("write failed")) << reason;
  EXPECT_EQ("precious\n", ReadFile(target));
  EXPECT_EQ(std::vector<std::string>{"mesh.m"}, dir.Entries());
}
