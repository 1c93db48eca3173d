/*
 * Checks that mesh text is read and written with a decimal dot while the process runs under a
 * locale with a decimal comma, and that a save into a folder that does not exist fails cleanly.
 * The first test holds a CommaLocale for its whole body, loads one triangle from six formats, and
 * sends four of them on through a save and a second load. The second test repeats the failing save
 * under five file names and looks at the report.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <string>

#include "CommaLocale.h"
#include "Mesh.h"
#include "ReaderTestUtil.h"

using namespace readertest;

namespace {

// A digit, a comma and a digit: a number written with the locale's decimal comma.
bool HasDecimalComma(const std::string& bytes) {
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Starting at 1 and stopping before the last byte gives every tested comma a neighbour on both
  // sides; text shorter than three bytes yields false.
  for (std::size_t i = 1; i + 1 < bytes.size(); ++i)
    if (bytes[i] == ',' && digit(bytes[i - 1]) && digit(bytes[i + 1])) return true;
  return false;
}

TEST(TextFormats, NumbersIgnoreTheProcessLocale) {
  CommaLocale locale;
  if (!locale.active()) GTEST_SKIP() << "no German locale installed";
  struct Case {
    const char* file;
    std::string text;
    const char* saveAs;  // a writer of the same format, or null
  };
  const std::string ply =
      "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
      "element face 1\nproperty list uchar int vertex_indices\nend_header\n0.25 0 0\n4.75 0 0\n0.25 1.5 0\n3 0 1 2\n";
  const Case cases[] = {
      {"a.obj", "v 0.25 0 0\nv 4.75 0 0\nv 0.25 1.5 0\nf 1 2 3\n", "b.obj"},
      {"a.off", "OFF\n3 1 0\n0.25 0 0\n4.75 0 0\n0.25 1.5 0\n3 0 1 2\n", "b.off"},
      {"a.ply", ply, "b.ply"},
      {"a.smf", "v 0.25 0 0\nv 4.75 0 0\nv 0.25 1.5 0\nf 1 2 3\n", "b.smf"},
      {"a.wrl", "0.25 0 0, 4.75 0 0, 0.25 1.5 0\n0, 1, 2, -1\n", nullptr},
      {"a.tmp", "3\n3\n0.25 0 0\n4.75 0 0\n0.25 1.5 0\n1\n1 2 3\n", nullptr},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Mesh m;
    ASSERT_TRUE(Loads(m, dir.Write(c.file, c.text)));
    double lo[3], hi[3];
    // The ratio of width to height, 4.5 / 1.5 = 3, does not depend on uniform scaling or on where
    // the triangle sits, so it suits all formats.
    m.GetBounds(lo, hi);
    // x runs over 4.5 units and y over 1.5: a locale-bound parser stops at the dot.
    EXPECT_DOUBLE_EQ(3.0, (hi[0] - lo[0]) / (hi[1] - lo[1]));
    // Formats without a writer here end after the read check.
    if (!c.saveAs) continue;
    const std::string out = dir.Path(c.saveAs);
    ASSERT_EQ(1, m.Save(out.c_str()));
    const std::string bytes = ReadFile(out);
    EXPECT_FALSE(HasDecimalComma(bytes)) << bytes;
    Mesh back;
    ASSERT_TRUE(Loads(back, out));
    back.GetBounds(lo, hi);
    EXPECT_NEAR(3.0, (hi[0] - lo[0]) / (hi[1] - lo[1]), 1e-5);
  }
}

TEST(Writers, AFailedSaveNamesTheFileAndWritesNothing) {
  TempDir dir;
  Mesh m;
  ASSERT_TRUE(Loads(m, dir.Write("tri.off", "OFF\n3 1 0\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n")));
  for (const char* name : {"x.obj", "x.off", "x.ply", "x.smf", "x.stl"}) {
    SCOPED_TRACE(name);
    const std::string path = dir.Path(std::string("missing-folder/") + name);
    FileReport report;
    EXPECT_EQ(0, m.Save(path.c_str(), &report));
    EXPECT_NE(FileError::None, report.code);
    EXPECT_NE(std::string::npos, report.message.find(path)) << report.message;
    // The save must not create the folder on its way to failing.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("missing-folder")));
  }
}

}  // namespace
