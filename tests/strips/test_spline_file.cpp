// The spline file: reading in the order of its table, and one clear line for every
// malformed field.
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "SplineFile.h"
#include "StripsFixtures.h"

using namespace fixtures;

namespace {

// degree 1 x 1, 2 x 2 control points, knots 0 0 1 1: the unit square scaled by 10.
const char* kSquare =
    "1 4 2\n0 0 1 1\n1 4 2\n0 0 1 1\n"
    "0 0 0  0 10 0\n10 0 0  10 10 0\n"
    "0.5\n2\n0 0 0 1\n1 0 1 1\n";

}  // namespace

// The expected values follow the text of kSquare: degree, knot count and control point count for
// u, then the u knots, the same group for v, the net, the tolerance, the segment count and the
// segments.
TEST(SplineFile, ReadsTheFieldsInTheirOrder) {
  SplineData d;
  std::unique_ptr<CB_Spline_Surface> s;
  std::string message;
  // Asserted, since the lines below index into the data and a failed read may leave them nothing
  // to index.
  ASSERT_EQ(SplineRead::Ok, ParseSplineText("square.spl", kSquare, d, &s, &message)) << message;
  EXPECT_EQ(1, d.degreeU);
  EXPECT_EQ(4, d.knotCountU);
  EXPECT_EQ(2, d.controlCountV);
  EXPECT_EQ((std::vector<double>{0, 0, 1, 1}), d.knotsV);
  ASSERT_EQ(4u, d.controlPoints.size());
  EXPECT_EQ(10, d.controlPoints[1].y);  // (i = 0, j = 1): the v index runs fastest
  EXPECT_EQ(10, d.controlPoints[2].x);
  EXPECT_EQ(0.5, d.tolerance);
  ASSERT_EQ(2, d.segmentCount);
  // Each segment is written as start u, start v, end u, end v, so the second one, 1 0 1 1, runs up
  // the edge u = 1.
  EXPECT_EQ(1, d.segments[1].start.u);
  EXPECT_EQ(1, d.segments[1].end.v);
  ASSERT_TRUE(s);
  // A clamped surface passes through its corner control points, so S(1, 1) is the last one, (10,
  // 10, 0).
  EXPECT_EQ(10, s->Evaluate(1, 1).x);
}

TEST(SplineFile, LayoutAndLocaleDoNotMatter) {
  // All on one line, with tabs, CR LF line ends, a leading '+' and exponents.
  const char* packed =
      "1 4 2 0 0 1 1\t1 4 2 0 0 1e0 +1\r\n0 0 0 0 10 0 10 0 0 10 10 0 5e-1 2 0 0 0 1 1 0 1 1";
  // A null locale argument only asks for the current setting. The answer may lie in storage that
  // the next call to setlocale overwrites, hence the copy into a string before the change.
  const char* saved = std::setlocale(LC_NUMERIC, nullptr);
  const std::string restore = saved ? saved : "C";
  // German numbers have a decimal comma, so a reader that obeyed the locale would stop at the
  // point in 0.5. When the locale is not installed, setlocale returns null and changes nothing,
  // and the test still checks the layout.
  const bool german = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
  SplineData a, b;
  std::string message;
  // Expected rather than asserted: an assertion would leave the test before the locale is put
  // back, and the tests after it would run in the German one. The null surface argument asks for
  // the data alone.
  EXPECT_EQ(SplineRead::Ok, ParseSplineText("a", kSquare, a, nullptr, &message)) << message;
  EXPECT_EQ(SplineRead::Ok, ParseSplineText("b", packed, b, nullptr, &message)) << message;
  std::setlocale(LC_NUMERIC, restore.c_str());
  if (!german) GTEST_LOG_(INFO) << "de_DE.UTF-8 is not installed; read in the C locale only";
  // Exact comparison is meant: 1e0 and +1 in the packed text must give the same doubles as the
  // plain 1, and 5e-1 the same as 0.5.
  EXPECT_EQ(a.knotsV, b.knotsV);
  EXPECT_EQ(a.tolerance, b.tolerance);
  EXPECT_EQ(a.controlPoints[3].y, b.controlPoints[3].y);
  EXPECT_EQ(a.segments[1].end.u, b.segments[1].end.u);
}

TEST(SplineFile, MalformedFieldsAreNamed) {
  // Each row changes the square file; the message must hold these words.
  struct Case {
    const char* name;
    std::string text;
    const char* expected;
  };
  const std::string net = "0 0 0  0 10 0\n10 0 0  10 10 0\n";
  const std::string v = "1 4 2\n0 0 1 1\n";
  const std::string tail = "0.5\n2\n0 0 0 1\n1 0 1 1\n";
  // A count is first held against the text left over, where a value needs at least a digit and a
  // separator. After the 4 in "1 4 2\n0 0" six characters remain, so at most 3 values fit. The row
  // "short knots" adds 20 blanks to get past that check and reach the real end of the file. Rows
  // with 5 knots for degree 1 and 2 control points use only the first 1 + 2 + 1 = 4, which is why
  // "not clamped at the end" names knots 3 to 4.
  const Case cases[] = {
      {"empty file", "", "f.spl: degreeU: the file ends before this field"},
      {"not a number", "x 4 2", "f.spl: line 1: degreeU: cannot read \"x\" as an integer"},
      {"real as a count", "1 4.0 2", "f.spl: line 1: knotCountU: cannot read \"4.0\" as an integer"},
      {"degree 0", "0 4 2", "f.spl: line 1: degreeU: 0 is below 1"},
      {"degree too high", "1 4 2\n0 0 1 1\n31 4 2", "f.spl: line 3: degreeV: 31 is above 30, the highest degree accepted"},
      {"negative count", "1 4 -2\n0 0 1 1\n" + v + net + tail, "f.spl: line 1: controlCountU: -2 is below 1"},
      {"count larger than the file", "1 1000000 2\n0 0 1 1",
       "f.spl: line 1: knotCountU: 1000000 announced, but the rest of the file holds at most"},
      {"too few knots", "1 3 2\n0 0 1 1 " + v + net + tail,
       "f.spl: line 1: knotCountU: 3 knots are fewer than degreeU + controlCountU + 1 = 4"},
      {"too few control points", "2 5 2\n0 0 0 1 1\n" + v + net + tail,
       "f.spl: line 1: controlCountU: 2 control points are too few for degree 2 (at least 3 needed)"},
      {"unreadable knot", "1 4 2\n0 0 1,5 1\n" + v + net + tail,
       "f.spl: line 2: knotsU: value 3 of 4: cannot read \"1,5\" as a number"},
      {"knot not finite", "1 4 2\n0 0 nan 1\n" + v + net + tail,
       "f.spl: line 2: knotsU: value 3 of 4: \"nan\" is not a finite number"},
      {"short knots", "1 4 2\n0 0" + std::string(20, ' '), "f.spl: knotsU: the file ends after 2 of 4 values"},
      {"knots larger than the file", "1 4 2\n0 0", "f.spl: line 1: knotCountU: 4 announced, but the rest of the file holds at most 3"},
      {"decreasing knots", "1 5 2\n0 0 1 0.5 1\n" + v + net + tail,
       "f.spl: line 2: knotsU: knot 4 (0.5) is smaller than the knot before it (1)"},
      {"not clamped at the end", "1 5 2\n0 0 0.5 1 1\n" + v + net + tail,
       "f.spl: line 2: knotsU: not clamped: knots 3 to 4 (the last degreeU + 1 of the 4 used) must be equal"},
      {"decreasing knots within the clamped ends", "1 5 3\n0 0 0.7 0.3 1\n1 4 2\n0 0 1 1\n" +
           std::string("0 0 0  0 1 0\n1 0 0  1 1 0\n2 0 0  2 1 0\n") + tail,
       "f.spl: line 2: knotsU: knot 4 (0.3) is smaller than the knot before it (0.7)"},
      {"not clamped at the start", "1 4 2\n0 0 1 1\n1 4 2\n0 0.5 1 1\n" + net + tail,
       "f.spl: line 4: knotsV: not clamped: the first degreeV + 1 = 2 knots must be equal"},
      {"no interval", "1 4 2\n1 1 1 1\n" + v + net + tail,
       "f.spl: line 2: knotsU: the 4 knots used are all equal (1): they span no interval"},
      {"control point infinite", "1 4 2\n0 0 1 1\n" + v + "0 0 0  0 10 inf\n10 0 0  10 10 0\n" + tail,
       "f.spl: line 5: controlPoints: value 6 of 12: \"inf\" is not a finite number"},
      {"short net", "1 4 2\n0 0 1 1\n" + v + "0 0 0  0 10 0\n10 0 0 1\n",
       "f.spl: controlPoints: the file ends after 10 of 12 values"},
      {"net larger than the file", "1 1004 1000\n" + std::string(2000, '0').replace(1, 1999, [] {
         // The replacement keeps the first of the 2000 zeros, so the list begins with 00 and still
         // has the 1004 values announced. They are all equal, which is an error of its own, yet
         // the row expects the message about the net: its size is checked before the shape of the
         // knots.
         std::string s;
         for (int k = 0; k < 1004; ++k) s += "0 ";
         return s;
       }()) + "\n1 1004 1000\n" + [] {
         std::string s;
         for (int k = 0; k < 1004; ++k) s += k < 2 ? "0 " : "1 ";
         return s;
       }(),
       "controlPoints: 1000 x 1000 points announced, but the rest of the file holds at most"},
      {"tolerance 0", "1 4 2\n0 0 1 1\n" + v + net + "0\n2\n", "f.spl: line 7: tolerance: 0 is not greater than 0"},
      {"negative tolerance", "1 4 2\n0 0 1 1\n" + v + net + "-1e-3\n2\n",
       "f.spl: line 7: tolerance: -0.001 is not greater than 0"},
      {"no tolerance", "1 4 2\n0 0 1 1\n" + v + net, "f.spl: tolerance: the file ends before this field"},
      {"no segments", "1 4 2\n0 0 1 1\n" + v + net + "0.5\n0\n", "f.spl: line 8: segmentCount: 0 is below 1"},
      {"segment count larger than the file", "1 4 2\n0 0 1 1\n" + v + net + "0.5\n999999\n0 0 0 1\n",
       "f.spl: line 8: segmentCount: 999999 announced, but the rest of the file holds at most 1"},
      {"short segments", "1 4 2\n0 0 1 1\n" + v + net + "0.5\n2\n0 0 0 1\n1 0 1\n",
       "f.spl: segments: the file ends after 7 of 8 values"},
      {"segment outside the domain", "1 4 2\n0 0 1 1\n" + v + net + "0.5\n2\n0 0 0 1\n1 0 1.5 1\n",
       "f.spl: line 10: segments: segment 2 ends at (1.5, 1), outside the surface's domain [0, 1] x [0, 1]"},
      {"segment start outside the domain", "1 4 2\n0 0 1 1\n" + v + net + "0.5\n2\n0 -1e-9 0 1\n1 0 1 1\n",
       "f.spl: line 9: segments: segment 1 starts at (0, -1e-09), outside the surface's domain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SplineData d;
    std::unique_ptr<CB_Spline_Surface> s;
    std::string message;
    // The name given here only has to appear at the head of the message; the text comes from the
    // row, not from a file.
    EXPECT_EQ(SplineRead::Malformed, ParseSplineText("f.spl", c.text, d, &s, &message));
    // A search rather than an equality, so a row may leave out the end of a message, such as the
    // number of values that would fit.
    EXPECT_NE(std::string::npos, message.find(c.expected)) << message;
    EXPECT_EQ(std::string::npos, message.find('\n'));
    // No surface may be handed out for a malformed file, even when the error is in the segments,
    // the last fields read.
    EXPECT_FALSE(s);
  }
}

TEST(SplineFile, ExamplesAreSound) {
  for (const char* name : {"flat-patch.spl", "extrusion.spl", "design-surface.spl"}) {
    SCOPED_TRACE(name);
    SplineData d;
    std::unique_ptr<CB_Spline_Surface> s;
    std::string message;
    // A failing example prints its own message and the loop goes on to the next.
    EXPECT_EQ(SplineRead::Ok, ReadSplineFile(ExamplePath(name).c_str(), d, &s, &message)) << message;
  }
  SplineData d;
  // Both optional outputs are null here, so the failure has to be reported through the result
  // alone.
  EXPECT_EQ(SplineRead::CannotOpen, ReadSplineFile("/nonexistent/x.spl", d, nullptr, nullptr));
  // On Linux fopen can open a folder for reading and only the first read fails. The result must
  // still be CannotOpen and not a complaint about an empty file.
  EXPECT_EQ(SplineRead::CannotOpen, ReadSplineFile(TAVO_SOURCE_DIR, d, nullptr, nullptr));  // a folder
}
