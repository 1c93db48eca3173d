// Spline files as makers bring them: damaged and badly laid-out files end with their exit
// value and a message naming what is wrong, the same job in any unit gives the same
// strips, outputs that are the input (or each other) are refused, and the numerical
// problems are told once with a count.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "Problem.h"
#include "ProblemTally.h"
#include "SplineFile.h"
#include "StripsFixtures.h"

using namespace fixtures;

namespace {

/// The design surface's file as lines (1-based: line k is lines[k - 1]).
std::vector<std::string> DesignLines() { return LinesOf(ReadFile(ExamplePath("design-surface.spl"))); }

// Every line, the last one too, gets its newline back, so entry k - 1 of the vector is line k of
// the file that the program reads and names in its messages.
std::string Joined(const std::vector<std::string>& lines) {
  std::string t;
  for (const std::string& l : lines) t += l + "\n";
  return t;
}

/// The design surface's file with line `line` replaced by `text` (several lines allowed).
std::string DesignWith(std::map<int, std::string> replaced) {
  // The vector keeps its length while lines are swapped, so every key counts lines of the
  // undamaged file, even when another replacement holds a newline and becomes two lines in the
  // result. A key must lie between 1 and the number of lines; it is not checked here.
  std::vector<std::string> lines = DesignLines();
  for (auto& [line, text] : replaced) lines[std::size_t(line - 1)] = text;
  return Joined(lines);
}

/// The design surface's file with these segments (uStart vStart uEnd vEnd each).
std::string DesignWithSegments(const std::vector<std::string>& segments) {
  std::vector<std::string> lines = DesignLines();
  // Cutting here drops the old count and all old segments together, so the new ones can be more or
  // fewer than before.
  lines.resize(12);  // up to the tolerance
  lines.push_back(std::to_string(segments.size()));
  lines.insert(lines.end(), segments.begin(), segments.end());
  return Joined(lines);
}

/// The design surface's control net with every coordinate written with `suffix` after it
/// ("e80" scales it exactly by 10^80 as the reader reads it), or with `changed` in place
/// of the coordinates numbered in `which` (0-based, in file order).
std::string DesignNet(const std::string& suffix, const std::string& changed = "", std::vector<int> which = {}) {
  std::vector<std::string> lines = DesignLines();
  int index = 0;
  for (int line = 5; line <= 11; ++line) {
    std::string out;
    std::size_t p = 0;
    // A reference to the line being read. The new text gathers in `out` and replaces the line only
    // after the loop, so positions p and q stay valid throughout.
    const std::string& l = lines[std::size_t(line - 1)];
    while (p < l.size()) {
      while (p < l.size() && l[p] == ' ') out += l[p++];
      std::size_t q = p;
      while (q < l.size() && l[q] != ' ') ++q;
      // False only when trailing spaces bring p to the end of the line; then no value is counted.
      if (q > p) {
        const bool swap = std::find(which.begin(), which.end(), index) != which.end();
        // The suffix goes only on values that are kept; a swapped value is written exactly as
        // `changed`. With an empty suffix and an empty `which` the net comes out as it was. The
        // suffix is pasted on as text, so it relies on coordinates written without an exponent of
        // their own.
        out += swap ? changed : l.substr(p, q - p) + suffix;
        ++index;
      }
      p = q;
    }
    lines[std::size_t(line - 1)] = out;
  }
  return Joined(lines);
}

/// A bilinear patch whose four control points are given (row by row), over [0, 1]^2,
/// segments along v at u = 0 and u = 1.
std::string Patch(const std::string& net) {
  // Both directions have degree 1, four knots and two points, so the only thing a caller varies is
  // the shape. Collapsed nets therefore get past the knot rules and fail on their geometry.
  return "1 4 2\n0 0 1 1\n1 4 2\n0 0 1 1\n" + net + "\n0.1\n2\n0 0 0 1\n1 0 1 1\n";
}

}  // namespace

TEST(DamagedFiles, EndWithTheirExitValueAndMessage) {
  // The status is compared exactly but the message only by a fragment, so a case fixes the place
  // and the reason and leaves the remaining wording free.
  struct Case {
    const char* name;
    std::string text;
    int status;
    const char* says;  // part of the error stream
  };
  const std::string segs = "3 0 3 4";  // a segment of the design surface's own
  // Each damaged text stays well formed up to the fault it is about. The knot cases keep 11 knots,
  // so it is the repetition that is refused: an end knot may occur degree + 1 = 4 times, an
  // interior one only degree times. The steep case keeps every number below 1e30 but rises 1e29
  // over a knot step of 1e-30, a slope near 1e59. The forgotten count announces 4 of 5 segments,
  // so the first word of the fifth, "4", is what the message quotes.
  const Case cases[] = {
      // The arithmetic: knots, coordinates and tolerances it cannot carry.
      {"last knot degree + 2 times", DesignWith({{2, "0 0 0 0 1 2 4 4 4 4 4"}}), -3,
       "line 2: knotsU: knots 7 to 11 repeat the last knot (4) 5 times, more than degreeU + 1 = 4"},
      {"first knot degree + 2 times", DesignWith({{4, "0 0 0 0 0 2 3 4 4 4 4"}}), -3,
       "line 4: knotsV: knots 1 to 5 repeat the first knot (0) 5 times, more than degreeV + 1 = 4"},
      {"interior knot degree + 1 times",
       "1 6 4\n0 0 0.5 0.5 1 1\n1 4 2\n0 0 1 1\n0 0 0  0 1 0\n1 0 0  1 1 1\n2 0 0  2 1 0\n3 0 1  3 1 0\n0.1\n2\n0 0 0 1\n1 0 1 1\n",
       -3, "line 2: knotsU: knots 3 to 4 repeat an interior knot (0.5) 2 times, more than degreeU = 1"},
      {"knots 1e-310 apart", DesignWith({{2, "0 0 0 0 1e-310 2 3 4 4 4 4"}}), -3,
       "line 2: knotsU: knot 5 (1e-310) lies only 1e-310 beyond the knot before it"},
      {"one control point at 1e155", DesignNet("", "1e155", {40}), -3,
       "line 6: controlPoints: value 41 of 147: 1e155 is beyond 1e30, the largest magnitude accepted"},
      {"five coordinates near 1e60", DesignNet("", "-9.3e59", {3, 17, 60, 61, 146}), -3,
       "line 5: controlPoints: value 4 of 147: -9.3e59 is beyond 1e30"},
      {"the whole surface scaled by 1e80", DesignNet("e80"), -3,
       "line 5: controlPoints: value 3 of 147: 8.1e80 is beyond 1e30"},
      {"a knot of 1e40", DesignWith({{2, "0 0 0 0 1 2 3 1e40 1e40 1e40 1e40"}}), -3,
       "line 2: knotsU: value 8 of 11: 1e40 is beyond 1e30"},
      {"steep for its knots",
       "1 6 4\n0 0 1e-30 1.000000000003e-30 2e-30 2e-30\n1 4 2\n0 0 1 1\n"
       "0 0 0  0 1e29 0\n1e29 0 0  1e29 1e29 1e29\n2e29 0 0  2e29 1e29 0\n3e29 0 1e29  3e29 1e29 0\n"
       "1e20\n2\n0 0 0 1\n2e-30 0 2e-30 1\n",
       -3, "controlPoints: the surface's first partial derivatives reach"},
      {"a tolerance finer than doubles resolve", DesignWith({{12, "1e-12"}}), -3,
       "line 12: tolerance: 1e-12 is finer than doubles resolve on this surface"},
      {"a surface collapsed to a line", Patch("0 0 0  1 1 1\n2 2 2  3 3 3"), -3,
       "controlPoints: the surface has no area"},
      {"a surface collapsed to a point", Patch("1 2 3  1 2 3\n1 2 3  1 2 3"), -3,
       "controlPoints: the control net is only 0 across"},
      // The count and what follows the segments.
      {"a single segment", DesignWithSegments({segs}), -3, "line 13: segmentCount: 1 segment is too few"},
      {"a forgotten count", DesignWith({{13, "4"}}), -3,
       "line 18: segments: \"4\" follows the last of the 4 segments that segmentCount (line 13) announces"},
      {"text after the segments", DesignWith({{18, "4 0 4 4\nend"}}), -3,
       "line 19: segments: \"end\" follows the last of the 5 segments"},
      // The layout of the segments.
      {"segments that cross", DesignWithSegments({"0 0 0 4", "1 0 1 4", "0.5 0 2 4", "4 0 4 4"}), -3,
       "segments 2 and 3 (lines 15 and 16) cross or touch near"},
      {"segments out of order", DesignWithSegments({"0 0 0 4", "1 0 1 4", "3 0 3 4", "2 0 2 4", "4 0 4 4"}), -3,
       "segments 3 and 4 (lines 16 and 17) are out of order"},
      {"segments in opposite directions", DesignWithSegments({"0 0 0 4", "1 0 1 4", "2 4 2 0", "4 0 4 4"}), -3,
       "segments 2 and 3 (lines 15 and 16) run in opposite directions"},
      {"a segment given twice", DesignWithSegments({"0 0 0 4", "1 0 1 4", "1 0 1 4", "4 0 4 4"}), -3,
       "segments 2 and 3 (lines 15 and 16) coincide"},
      {"a geodesic along the boundary line", DesignWithSegments({"0 0 0 4", "0 0 0 4", "2 0 2 4", "4 0 4 4"}), -3,
       "segments 1 and 2 (lines 14 and 15) coincide"},
      {"segments of no length", DesignWithSegments({"0 0 0 0", "1 1 1 1", "2 2 2 2"}), -3,
       "none of the 3 segments has a length on the surface"},
      {"two points side by side", DesignWithSegments({"0 0 0 0", "1 1 1 1", "4 0 4 4"}), -3,
       "segments 1 and 2 (lines 14 and 15) both have no length on the surface"},
      // Sound files: a gore ending in a point, comments and a byte-order mark.
      {"a gore", DesignWithSegments({"0 0 0 0", "2 0 2 4", "4 0 4 4"}), 0, "#. strips: "},
      {"comments and a byte-order mark", "\xEF\xBB\xBF# the design surface\n" + DesignWith({{12, "  # the tolerance:\n0.25"}}),
       0, "#. strips: 26\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each case, so the listing below shows only what this run left behind.
    TempDir dir;
    const std::string spline = dir.Write("in.spl", c.text);
    const Captured r = RunRibbonize({spline, dir.Path("out.m")});
    EXPECT_EQ(c.status, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.says)) << r.err;
    if (c.status == -3) {
      EXPECT_NE(std::string::npos, r.err.find("Ribbonize: " + spline + ": ")) << r.err;  // the file named
      EXPECT_EQ(std::vector<std::string>{"in.spl"}, dir.Entries());  // nothing written
      EXPECT_EQ(std::string::npos, r.err.find('\xEF'));
    }
  }
}

TEST(DamagedFiles, BytesThatDoNotShowAreEscaped) {
  // A byte-order mark inside the file, a control character and a byte that is not UTF-8.
  struct Case {
    std::string token;
    // What must stand between the quotes of the message. Bytes that cannot be shown become a
    // backslash, x and two hex digits, so 1 followed by byte 0x01 reads 1\x01. The last case is
    // valid UTF-8 and must come through unchanged.
    const char* shown;
  } cases[] = {{"\xEF\xBB\xBF" "3", "\\xEF\\xBB\\xBF3"}, {"1\x01", "1\\x01"}, {"2\xFF", "2\\xFF"}, {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    TempDir dir;
    const std::string spline = dir.Write("in.spl", DesignWith({{3, c.token + " 11 7"}}));
    const Captured r = RunRibbonize({spline, dir.Path("out.m")});
    EXPECT_EQ(-3, r.status);
    EXPECT_NE(std::string::npos, r.err.find(std::string("line 3: degreeV: cannot read \"") + c.shown + "\" as an integer"))
        << r.err;
  }
}

TEST(DamagedFiles, TheSameJobInAnyUnitGivesTheSameStrips) {
  // The design surface (doubly curved) with its coordinates and tolerance written with a
  // power of ten after them: the strips are the same, their points scaled.
  RefineGuard guard;
  // The triangle counts have to agree exactly between units, the points only within rounding after
  // scaling back.
  struct Run {
    std::vector<std::size_t> triangles;  // per strip
    std::vector<SpacePoint> points;      // every resampled point, curve by curve
  };
  // Parses the text in memory and calls the library directly, since the resampled points are
  // needed as doubles and not as printed in a mesh file.
  auto run = [](int power) {
    const std::string e = "e" + std::to_string(power);
    std::string text = DesignNet(e);
    // Looks for the tolerance on a line of its own; the six characters replaced are 0.25 and the
    // newlines on both sides. It must be scaled with the net, or a larger unit would ask for a
    // relatively finer result and get other strips.
    const std::size_t tolerance = text.find("\n0.25\n");
    text.replace(tolerance, 6, "\n0.25" + e + "\n");
    SplineData data;
    std::unique_ptr<CB_Spline_Surface> surface;
    std::string message;
    Run r;
    EXPECT_EQ(SplineRead::Ok, ParseSplineText("unit.spl", text, data, &surface, &message)) << message;
    // ASSERT macros cannot be used in a lambda that returns a value, so a failed parse returns an
    // empty run, which the size checks outside then catch.
    if (!surface) return r;
    Console quiet{std::tmpfile(), std::tmpfile()};
    CurveList curves = MakeCurves(*surface, data, quiet);
    const Development d = RunStripDevelopment(curves, *surface, nullptr, data.tolerance, DevelopmentOptions{}, quiet);
    std::fclose(quiet.out);
    std::fclose(quiet.err);
    // A development that was cut short could agree between units by accident, so each run must
    // have finished with finite points.
    EXPECT_FALSE(d.passCapReached || d.tooLarge || !d.notFinite.empty());
    for (const Strip& s : d.strips) r.triangles.push_back(s.triangles.size());
    for (const PointList& list : d.points)
      for (const StripPoint& p : list) r.points.push_back({p.x, p.y, p.z});
    return r;
  };
  const Run unit = run(0);
  // Keeps the comparisons below from passing on two empty runs.
  ASSERT_GT(unit.triangles.size(), 5u);
  for (int power = -6; power <= 6; ++power) {
    if (power == 0) continue;
    SCOPED_TRACE(power);
    const Run scaled = run(power);
    EXPECT_EQ(unit.triangles, scaled.triangles);
    // Must stop the test on a mismatch, because the loop below indexes both lists by the length of
    // the first.
    ASSERT_EQ(unit.points.size(), scaled.points.size());
    // Dividing by k brings the points back to the original unit: at power 3 a coordinate of 12000
    // becomes 12 again. One limit of 1e-9 then serves every power.
    const double k = std::pow(10.0, power);
    double worst = 0;
    for (std::size_t i = 0; i < unit.points.size(); ++i)
      worst = std::max({worst, std::fabs(scaled.points[i].x / k - unit.points[i].x),
                        std::fabs(scaled.points[i].y / k - unit.points[i].y),
                        std::fabs(scaled.points[i].z / k - unit.points[i].z)});
    EXPECT_LT(worst, 1e-9) << "the points differ by up to " << worst << " (the surface is 120 across)";
  }
}

TEST(DamagedFiles, OutputsThatAreTheInputOrEachOtherAreRefused) {
  TempDir dir;
  const std::string spline = dir.Write("in.spl", ReadFile(ExamplePath("flat-patch.spl")));
  // The folder must exist for sub/../in.spl to resolve to the spline file, and it takes outputs of
  // the last case.
  ASSERT_EQ(0, ::mkdir(dir.Path("sub").c_str(), 0755));
  ASSERT_EQ(0, ::symlink(spline.c_str(), dir.Path("link.spl").c_str()));
  // A hard link is a second name for the same file with no path leading to the other, so comparing
  // resolved paths would not reveal it.
  ASSERT_EQ(0, ::link(spline.c_str(), dir.Path("hard.spl").c_str()));
  const std::string original = ReadFile(spline);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Each % stands for the temporary folder and a slash, which are known only at run time.
    const char* says;  // null: no clash
  };
  const std::string odd = dir.Path("sub/../in.spl");
  const Case cases[] = {
      {"mesh file is the spline file", {spline, spline}, "the mesh file %in.spl and the spline file %in.spl are the same file"},
      {"spelled another way", {spline, odd}, "the mesh file %sub/../in.spl and the spline file %in.spl are the same"},
      {"through a symbolic link", {spline, dir.Path("link.spl")}, "the mesh file %link.spl and the spline file"},
      {"through a hard link", {dir.Path("hard.spl"), spline}, "the mesh file %in.spl and the spline file %hard.spl"},
      {"SVG over the mesh file", {"--unroll", dir.Path("x.m"), spline, dir.Path("x.m")},
       "the --unroll SVG file %x.m and the mesh file %x.m are the same file"},
      {"SVG over the mesh file, spelled another way", {"--unroll", dir.Path("sub/../x.m"), spline, dir.Path("./x.m")},
       "the --unroll SVG file %sub/../x.m and the mesh file %./x.m"},
      {"flat mesh over the SVG", {"--unroll", dir.Path("a.svg"), "--unroll-mesh", dir.Path("a.svg"), spline, dir.Path("b.m")},
       "the --unroll-mesh file %a.svg and the --unroll SVG file %a.svg"},
      {"flat mesh over the spline file", {"--unroll-mesh", odd, spline, dir.Path("b.m")},
       "the --unroll-mesh file %sub/../in.spl and the spline file"},
      {"distinct files", {"--unroll", dir.Path("sub/x.svg"), "--unroll-mesh", dir.Path("x.m"), spline, dir.Path("sub/x.m")},
       nullptr},
  };
  // All cases share one folder, and the refused ones check its listing. The case that succeeds
  // must stay last, because the files it writes would spoil that listing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Captured r = RunRibbonize(c.args);
    if (!c.says) {
      EXPECT_EQ(0, r.status) << r.err;
      continue;
    }
    std::string says = c.says;
    // Each search starts again from the front, so the folder's own path must hold no %.
    for (std::size_t at; (at = says.find('%')) != std::string::npos;) says.replace(at, 1, dir.path().string() + "/");
    EXPECT_EQ(-1, r.status);
    // 11 is the length of "Ribbonize: ". Comparing equal lengths from the start makes the clash
    // the first thing on the error stream.
    EXPECT_EQ("Ribbonize: " + says.substr(0, says.size()), r.err.substr(0, says.size() + 11));
    EXPECT_NE(std::string::npos, r.err.find("are the same file: nothing is read or written\n")) << r.err;
    EXPECT_EQ(original, ReadFile(spline));
    // Sorted so that the order of the listing does not matter. Just the four names set up above
    // may remain: an a.svg, b.m or x.m would mean that an output was opened before the refusal.
    std::vector<std::string> entries = dir.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ((std::vector<std::string>{"hard.spl", "in.spl", "link.spl", "sub"}), entries);
  }
}

TEST(DamagedFiles, NumericalProblemsAreToldOnceWithACount) {
  // A bicubic patch whose row u = 0 collapses to one point: the geodesic from there meets
  // the degenerate metric again and again.
  std::vector<std::vector<SpacePoint>> net(4, std::vector<SpacePoint>(4));
  // With all four points of row 0 equal, the derivative along v vanishes at u = 0, so F and G are
  // zero there and so is E*G-F*F. The other rows form a grid with z = 0.3 where i + j is odd, for
  // example (1, 2, 0.3).
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      net[std::size_t(i)][std::size_t(j)] = i == 0 ? SpacePoint{0, 1.5, 0} : SpacePoint{double(i), double(j), 0.3 * ((i + j) % 2)};
  const std::string text = SplineText(3, {0, 0, 0, 0, 1, 1, 1, 1}, 3, {0, 0, 0, 0, 1, 1, 1, 1}, net, 0.05,
                                      {{0, 0, 0, 1}, {0, 0, 0.5, 1}, {1, 0, 1, 1}});
  // How often the surface reports it, counted straight from the hook.
  static long reports = 0;
  // Static, so that the handler below can reach both without capturing anything.
  static Problem first;
  {
    RefineGuard guard;
    SplineData data;
    std::unique_ptr<CB_Spline_Surface> surface;
    std::string message;
    ASSERT_EQ(SplineRead::Ok, ParseSplineText("apex.spl", text, data, &surface, &message)) << message;
    // A static keeps its value when the test is repeated in one process, so it is set back before
    // counting.
    reports = 0;
    const ProblemHandler old = SetProblemHandler([](const Problem& p) {
      if (reports++ == 0) first = p;
    });
    Console quiet{std::tmpfile(), std::tmpfile()};
    // Only the curves are made here, yet the count is compared with that of a whole program run.
    // The test thus also expects the later stages to add no reports of their own.
    MakeCurves(*surface, data, quiet);
    std::fclose(quiet.out);
    std::fclose(quiet.err);
    // Ends the counting before the program runs on the same text, so `reports` and `first` stay
    // fixed as the expected values.
    SetProblemHandler(old);
  }
  // More than one report is needed, or printing each of them could not be told from printing the
  // first only.
  ASSERT_GT(reports, 1);
  ASSERT_EQ("The denominator 2.0*(E*G-F*F) is zero!", first.text);

  TempDir dir;
  const Captured r = RunRibbonize({dir.Write("apex.spl", text), dir.Path("apex.m")});
  EXPECT_EQ(0, r.status) << r.err;
  const std::vector<std::string> lines = LinesOf(r.err);
  const std::string once = fmt::format("The denominator 2.0*(E*G-F*F) is zero! (first at u = {}, v = {};", first.u, first.v);
  long firsts = 0, mentions = 0;
  for (const std::string& l : lines) {
    // rfind with position 0 matches only at the start of the line, so this counts lines that begin
    // with the announcement.
    firsts += l.rfind(once, 0) == 0;
    mentions += l.find("The denominator") != std::string::npos;
  }
  EXPECT_EQ(1, firsts) << r.err;
  // One announcement and one closing count make two; any repeat in between would make it three.
  EXPECT_EQ(2, mentions) << r.err;
  EXPECT_EQ(fmt::format("The denominator 2.0*(E*G-F*F) is zero!: {} times in this run", reports), lines.back());
}

TEST(ProblemTally, EachSentenceOnceAndItsCountAtTheEnd) {
  static std::vector<std::string> after;  // what the handler it replaced receives
  const ProblemHandler old = SetProblemHandler([](const Problem& p) { after.push_back(p.text); });
  Console console{std::tmpfile(), std::tmpfile()};
  {
    // While the tally lives it takes the reports in place of the handler set above; when its scope
    // ends, that handler is in charge again.
    ProblemTally tally(console);
    ReportProblem("A is wrong!", 0.5, 0.25);
    ReportProblem("B is wrong!", 1, 2);
    std::vector<Problem> kept;
    {
      ProblemCapture capture;  // work done elsewhere: kept back, handed on in order
      ReportProblem("A is wrong!", 3, 3);
      ReportProblem("C is wrong!", -1, 0);
      // Copied out because the capture and its list end with this scope, while the problems are
      // handed on after it.
      kept = capture.problems;
    }
    // The A and C reported under the capture have not reached the tally yet: A still stands at its
    // first report, C at none.
    EXPECT_EQ(1, tally.Count("A is wrong!"));
    EXPECT_EQ(0, tally.Count("C is wrong!"));
    // Now they count as if reported here: A rises to 2 without a second announcement, and C is
    // announced with the place kept in its record, u = -1, v = 0.
    ReportProblems(kept);
    EXPECT_EQ(2, tally.Count("A is wrong!"));
    EXPECT_EQ(1, tally.Count("C is wrong!"));
    tally.ReportCounts();
  }
  ReportProblem("D is wrong!", 0, 0);
  SetProblemHandler(old);
  // Only D, reported after the tally was gone, may arrive here; A, B and C were not passed on.
  EXPECT_EQ(std::vector<std::string>{"D is wrong!"}, after);
  // Only the output stream is closed by hand, as Drain closes the error stream after reading it.
  std::fclose(console.out);
  EXPECT_EQ("A is wrong! (first at u = 0.5, v = 0.25; how often it occurs follows at the end)\n"
            "B is wrong! (first at u = 1, v = 2; how often it occurs follows at the end)\n"
            "C is wrong! (first at u = -1, v = 0; how often it occurs follows at the end)\n"
            "A is wrong!: 2 times in this run\n"
            "B is wrong!: 1 time in this run\n"
            "C is wrong!: 1 time in this run\n",
            Drain(console.err));
}
