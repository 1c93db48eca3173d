// Ribbonize as a whole: command line, exit values, report lines, refinement and the
// mesh file, and end to end on the bundled examples.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "FileReport.h"
#include "Mesh.h"
#include "SplineFile.h"
#include "StripsFixtures.h"
#include "TextMatch.h"

using namespace fixtures;

namespace {

/// A bicubic bump over [0, 1]^2 on a 12 x 12 square, with three segments along v.
std::string BumpText(double tolerance) {
  std::vector<std::vector<SpacePoint>> net(4, std::vector<SpacePoint>(4));
  // Only the heights vary; x and y are an even grid with a spacing of 4, from 0 to 12. The uneven
  // values keep the bump from being symmetric.
  const double h[4][4] = {{0, 1, 1, 0}, {1, 3, 2, 1}, {0.5, 2, 3, 1}, {0, 1, 1, 0}};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) net[std::size_t(i)][std::size_t(j)] = {4.0 * i, 4.0 * j, h[i][j]};
  // The knots are clamped at both ends, so the surface reaches its corner control points. Of the
  // three segments only the one at u = 0.5 is a middle one, which gives one progress line and two
  // strips at the start.
  return SplineText(3, {0, 0, 0, 0, 1, 1, 1, 1}, 3, {0, 0, 0, 0, 1, 1, 1, 1}, net, tolerance,
                    {{0, 0, 0, 1}, {0.5, 0, 0.5, 1}, {1, 0, 1, 1}});
}

/// A console whose streams are thrown away with it.
struct QuietConsole {
  Console console{std::tmpfile(), std::tmpfile()};
  ~QuietConsole() {
    // Closing a stream from tmpfile also deletes its file.
    std::fclose(console.out);
    std::fclose(console.err);
  }
};

double FirstNumberAfter(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  // A missing label is recorded as a failure but does not end the test, so the return below has to
  // cope with npos; it gives 0 then.
  EXPECT_NE(std::string::npos, at) << label;
  return at == std::string::npos ? 0 : std::atof(text.c_str() + at + label.size());
}

/// The distance from X to the surface by a pattern search over its parameters that uses
/// nothing but Evaluate: from `start`, try the 8 neighbours at the current step, move to
/// the best, halve the step when none is better.
double SearchDistance(const CPara_Surf& s, const SpacePoint& X, ParamPoint start, double step) {
  auto dist = [&](ParamPoint q) {
    const SpacePoint p = s.Evaluate(q.u, q.v);
    return std::sqrt((p.x - X.x) * (p.x - X.x) + (p.y - X.y) * (p.y - X.y) + (p.z - X.z) * (p.z - X.z));
  };
  // The start is clamped first, so the point kept as best is inside the domain from the beginning.
  ParamPoint best = s.Clamp_To_Domain(start.u, start.v);
  double bd = dist(best);
  // The end is relative to the first step: 27 halvings bring the step below a hundred-millionth of
  // it.
  const double smallest = step * 1e-8;
  while (step > smallest) {
    // The neighbours are laid out around `best`, which stays fixed during the sweep; the winner is
    // gathered in `next`.
    ParamPoint next = best;
    for (int a = -1; a <= 1; ++a)
      for (int b = -1; b <= 1; ++b) {
        const ParamPoint q = s.Clamp_To_Domain(best.u + a * step, best.v + b * step);
        const double d = dist(q);
        // The strict comparison means that each move lowers the distance, so the search cannot go
        // round in circles among equal points. It also makes the centre, a = b = 0, harmless.
        if (d < bd) bd = d, next = q;
      }
    // The step shrinks only when no neighbour was better; after a move the same step is tried
    // again from the new place.
    if (next.u == best.u && next.v == best.v) step /= 2;
    best = next;
  }
  // The distance to an actual point of the surface, so never less than the true distance: a search
  // caught in a local minimum can make a check stricter, not laxer.
  return bd;
}

}  // namespace

TEST(Ribbonize, CommandLineErrors) {
  const std::string usage =
      "Usage: Ribbonize <spline file> <mesh file>\n"
      "Options: [--verbose] [--max-passes N] [--max-strips N] [--unroll OUT.svg] [--unroll-mesh OUT.m] "
      "[--scale MM_PER_UNIT] [--sheet WxH|A4|A3|A2|A1|A0|Letter] [--margin MM] [--mark-spacing MM] "
      "[--fold-min DEGREES] [--fold-angles] [--no-folds] [--even-rulings] [--tabs MM] [--kerf MM] [--dxf OUT.dxf] "
      "[--report OUT.csv] [--max-deviation D] [--help] [--version]\n";
  // The cases cover a wrong count of file names, unknown options, and values that are missing, out
  // of range or followed by stray characters ("2x"). "-3" after --max-passes is taken as its
  // value, not as another option.
  struct Case {
    std::vector<std::string> args;
    // Null where the usage text comes alone, with no message before it.
    const char* firstLine;
  } cases[] = {
      {{}, nullptr},
      {{"a.spl"}, nullptr},
      {{"a.spl", "b.m", "c"}, nullptr},
      {{"--verbose", "a.spl"}, nullptr},
      {{"--bogus", "a.spl", "b.m"}, "Ribbonize: unknown option \"--bogus\" (see Ribbonize --help)\n"},
      {{"--max-passes", "-3", "a.spl", "b.m"}, "Ribbonize: --max-passes needs a whole number of passes from 0 up\n"},
      {{"a.spl", "b.m", "--max-passes"}, "Ribbonize: --max-passes needs a whole number of passes from 0 up\n"},
      {{"--max-passes=2x", "a.spl", "b.m"}, "Ribbonize: --max-passes needs a whole number of passes from 0 up\n"},
      {{"a.spl", "b.m", "--unroll"}, "Ribbonize: --unroll needs a file name\n"},
      {{"--unroll-mesh=", "a.spl", "b.m"}, "Ribbonize: --unroll-mesh needs a file name\n"},
      {{"--scale=0", "a.spl", "b.m"}, "Ribbonize: --scale needs a number of millimetres per unit greater than 0\n"},
      {{"--max-strips", "0", "a.spl", "b.m"}, "Ribbonize: --max-strips needs a whole number of strips from 1 up\n"},
      {{"-x", "a.spl", "b.m"}, "Ribbonize: unknown option \"-x\" (see Ribbonize --help)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.args.size() << " arguments");
    const Captured r = RunRibbonize(c.args);
    EXPECT_EQ(-1, r.status);
    // The null is replaced by "" before a std::string is made from it, as building one from a null
    // pointer is undefined.
    EXPECT_EQ(std::string(c.firstLine ? c.firstLine : "") + usage, r.err);
    EXPECT_EQ("", r.out);
  }
  const Captured help = RunRibbonize({"--help"});
  EXPECT_EQ(0, help.status);
  // Help that was asked for is a result: it goes to the output stream with status 0, whereas the
  // usage text after an error goes to the error stream.
  EXPECT_EQ(RibbonizeHelp(), help.out);
  EXPECT_EQ("", help.err);
  const Captured version = RunRibbonize({"--version"});
  EXPECT_EQ(0, version.status);
  EXPECT_EQ("Ribbonize 1.0\n", version.out);
  EXPECT_EQ("", version.err);
}

TEST(Ribbonize, SplineFileErrorsCreateNoMeshFile) {
  TempDir dir;
  const std::string mesh = dir.Path("out.m");
  const Captured missing = RunRibbonize({dir.Path("missing.spl"), mesh});
  EXPECT_EQ(-2, missing.status);
  EXPECT_EQ("Cannot open input file " + dir.Path("missing.spl") + ": No such file or directory\n", missing.err);
  const Captured folder = RunRibbonize({dir.path(), mesh});
  EXPECT_EQ(-2, folder.status);
  EXPECT_EQ("Cannot open input file " + dir.path().string() + ": it is a directory\n", folder.err);

  // The third line opens with 0 where the degree in v is read, and the message must name that line
  // and field.
  const std::string bad = dir.Write("bad.spl", "1 4 2\n0 0 1 1\n0 4 2\n");
  const Captured malformed = RunRibbonize({bad, mesh});
  EXPECT_EQ(-3, malformed.status);
  EXPECT_EQ("Ribbonize: " + bad + ": line 3: degreeV: 0 is below 1\n", malformed.err);
  EXPECT_EQ("", malformed.out);
  // Checked after all three runs: neither the mesh file nor a temporary one was left by any of
  // them.
  EXPECT_EQ(std::vector<std::string>{"bad.spl"}, dir.Entries());
}

TEST(Ribbonize, ProgressLinesOnePerMiddleSegment) {
  TempDir dir;
  // Only the two outer segments, so there is no middle curve to solve and no progress line.
  const std::string two = dir.Write("two.spl", SquareText(0.5, {{0, 0, 0, 1}, {1, 0, 1, 1}}));
  const Captured r2 = RunRibbonize({two, dir.Path("two.m")});
  EXPECT_EQ(0, r2.status) << r2.err;
  // Progress lines have the form "1/3", so without a slash there was none.
  EXPECT_EQ(std::string::npos, r2.err.find('/'));
  EXPECT_NE(std::string::npos, r2.err.find("#. strips: 1\n"));

  const std::string five = dir.Write(
      "five.spl", SquareText(0.5, {{0, 0, 0, 1}, {0.2, 0, 0.2, 1}, {0.5, 0, 0.5, 1}, {0.8, 0, 0.8, 1}, {1, 0, 1, 1}}));
  const Captured r5 = RunRibbonize({five, dir.Path("five.m")});
  EXPECT_EQ(0, r5.status) << r5.err;
  // Finding the text at position 0 also shows that nothing was written before the first progress
  // line.
  EXPECT_EQ(0u, r5.err.find("1/3\n2/3\n3/3\nTotal length: "));
  EXPECT_NE(std::string::npos, r5.err.find("#. strips: 4\n"));
}

TEST(Ribbonize, LargeToleranceGivesOneErrorLineAndEqualTotals) {
  TempDir dir;
  // The run stops at twice the tolerance, here 10, which the bump does not exceed. So nothing is
  // refined, and the totals written before and after the refinement must agree.
  const std::string spline = dir.Write("bump.spl", BumpText(5.0));
  const std::string mesh = dir.Path("bump.m");
  const Captured r = RunRibbonize({spline, mesh});
  ASSERT_EQ(0, r.status) << r.err;
  const std::vector<std::string> out = LinesOf(r.out);
  // One error line for the starting strips; each pass would add another.
  ASSERT_EQ(1u, out.size());
  EXPECT_EQ(0u, out[0].find("Current error: "));
  EXPECT_NE(std::string::npos, out[0].find(" / 10"));
  const std::vector<std::string> err = LinesOf(r.err);
  // In order: the progress line, the total length, the bending energy, the count of strips and the
  // closing totals.
  ASSERT_EQ(5u, err.size());
  EXPECT_EQ("1/1", err[0]);
  EXPECT_EQ("#. strips: 2", err[3]);
  const double initial = FirstNumberAfter(r.err, "Total length: ");
  const double final = FirstNumberAfter(r.err, "Total Bridge Distance = ");
  // The allowance is relative to the length, because both figures are read back from rounded text.
  EXPECT_NEAR(initial, final, 1e-5 * final);
  EXPECT_NEAR(FirstNumberAfter(r.err, "Total bending energy: "), FirstNumberAfter(r.err, "Total Bending Energy = "),
              1e-6);
  EXPECT_TRUE(MatchesWhole(err[4], "Total Bridge Distance = [0-9]+[.][0-9]{6}, "
                                   "Total Bending Energy = [0-9]+[.][0-9]{6}"))
      << err[4];
}

TEST(Ribbonize, VerticesAreNumberedCurveByCurve) {
  RefineGuard guard;
  PlaneSurface plane;
  CurveList curves;
  // A straight line in the plane needs only its two end points, so the numbering of the second
  // curve has to go on from 3.
  curves.push_back(MakeStraightCurve(plane, {0, 0}, {10, 0}));
  std::vector<ParamPoint> arc;
  // A shallow parabola: v falls from 1.99 at k = 0 to about 1 in the middle and rises to 1.99
  // again at k = 99. At a tolerance of 0.05 it needs more than three points.
  for (int k = 0; k < 100; ++k) arc.push_back({10.0 * k / 99, 1 + 0.02 * (k - 49.5) * (k - 49.5) / 49.5});
  curves.push_back(std::make_unique<SurfaceCurve>(CurveThrough(plane, arc)));
  QuietConsole q;
  const Development d = RunStripDevelopment(curves, plane, nullptr, 0.05, DevelopmentOptions{}, q.console);
  ASSERT_EQ(2u, d.points.size());
  ASSERT_EQ(2u, d.points[0].size());
  ASSERT_GT(d.points[1].size(), 3u);
  long expected = 0;
  for (const PointList& list : d.points)
    for (const StripPoint& p : list) {
      // The count starts at 1 and is not reset between the lists, so a gap or a restart at a new
      // curve fails here.
      EXPECT_EQ(++expected, p.vertex);
      // `list` refers to an element of d.points, so the pointer difference is the index of its
      // curve. The loop variable must stay a reference for this to hold.
      const ParamPoint uv = CurveParamsAt(*curves[std::size_t(&list - d.points.data())], p.s);
      EXPECT_EQ(uv.u, p.u);
      EXPECT_EQ(uv.v, p.v);
    }
  // After a run nextVertex holds the last number given out, not the next free one.
  EXPECT_EQ(expected, d.nextVertex);
}

TEST(Ribbonize, OnePassAddsAHalfWayCurveAndTheTwoStripsFigures) {
  RefineGuard guard;
  SplineData data;
  std::unique_ptr<CB_Spline_Surface> surface;
  std::string message;
  ASSERT_EQ(SplineRead::Ok, ParseSplineText("bump", BumpText(0.05), data, &surface, &message)) << message;
  QuietConsole q;
  DevelopmentOptions none, one;
  // With no passes allowed, the first run shows the strips as they stand before any refinement;
  // the second differs from it by exactly one split.
  none.maxPasses = 0;
  one.maxPasses = 1;
  CurveList c0 = MakeCurves(*surface, data, q.console);
  const Development d0 = RunStripDevelopment(c0, *surface, nullptr, data.tolerance, none, q.console);
  // Makes sure the error is still above the threshold; otherwise the second run would have nothing
  // to refine.
  ASSERT_TRUE(d0.passCapReached);
  // Strip w lies between curves w and w + 1. Splitting it puts the new curve at index w + 1 and
  // leaves strips w and w + 1 in its place.
  const std::size_t w = WorstStrip(d0.strips);
  // Made afresh, because the refinement inserts its new curves into the list it is given.
  CurveList c1 = MakeCurves(*surface, data, q.console);
  const Development d1 = RunStripDevelopment(c1, *surface, nullptr, data.tolerance, one, q.console);
  EXPECT_EQ(1, d1.passes);
  ASSERT_EQ(d0.strips.size() + 1, d1.strips.size());
  ASSERT_EQ(c0.size() + 1, c1.size());
  EXPECT_EQ(CurveKind::HalfWay, c1[w + 1]->kind);
  // The totals are running sums: the two new strips are added and the replaced one is not taken
  // off, so after a refinement they are not the sum over the final strips. Exact equality holds
  // because the additions come in the same order.
  EXPECT_EQ(d0.bridge + d1.strips[w].bridge + d1.strips[w + 1].bridge, d1.bridge);
  EXPECT_EQ(d0.energy + d1.strips[w].energy + d1.strips[w + 1].energy, d1.energy);
  // The new curve's points are numbered after all others; the strips beside it are new.
  EXPECT_EQ(d0.nextVertex + 1, d1.points[w + 1].front().vertex);
  EXPECT_EQ(d1.nextVertex, d1.points[w + 1].back().vertex);
  for (std::size_t k = 0; k < d0.strips.size(); ++k)
    if (k != w) {
      // Strips after the split one move up by one place: with w = 0, the old strip 1 is now strip
      // 2.
      EXPECT_EQ(d0.strips[k].triangles.size(), d1.strips[k < w ? k : k + 1].triangles.size());
    }
}

TEST(Ribbonize, HalfWayCurveAveragesItsNeighbours) {
  RefineGuard guard;
  // A bilinear patch with z = x * y. It is not flat, so points averaged in space would in general
  // miss it.
  auto surface = CB_Spline_Surface::Create(
      std::vector<SpacePoint>{{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 1}}.data(), 1, 1, 2, 2,
      std::vector<double>{0, 0, 1, 1}.data(), std::vector<double>{0, 0, 1, 1}.data());
  auto a = MakeStraightCurve(*surface, {0.1, 0}, {0.2, 1});
  auto b = MakeStraightCurve(*surface, {0.5, 0.2}, {0.9, 0.8});
  auto h = MakeHalfWayCurve(*surface, *a, *b, /*bySolver=*/true);
  ASSERT_EQ(100u, h->samples.size());
  // The averaging is done on the parameters: (0.1 + 0.5) / 2 = 0.3 and (0 + 0.2) / 2 = 0.1 at the
  // start, (0.2 + 0.9) / 2 = 0.55 and (1 + 0.8) / 2 = 0.9 at the end.
  EXPECT_DOUBLE_EQ(0.3, h->samples.front().u);
  EXPECT_DOUBLE_EQ(0.1, h->samples.front().v);
  EXPECT_DOUBLE_EQ(0.55, h->samples.back().u);
  EXPECT_DOUBLE_EQ(0.9, h->samples.back().v);
  const SpacePoint p = surface->Evaluate(h->samples[40].u, h->samples[40].v);
  // Exactly equal, because a sample's position is the surface evaluated at its averaged
  // parameters.
  EXPECT_EQ(p.z, h->samples[40].z);
  EXPECT_EQ(0, Geodesic_Refine);
  // Without the solver: the same samples, segment and curve lists; also for curves too
  // short for the solver.
  const auto lists = [&] { return std::make_pair(surface->curvePoints.size(), surface->curveParams.size()); };
  // The sizes of the surface's lists as the solver left them, for comparison with what the direct
  // way leaves behind.
  const auto before = lists();
  // A value that is not 0, so the check below can tell that the direct way resets the global as
  // the solver does.
  Geodesic_Refine = 7;
  auto direct = MakeHalfWayCurve(*surface, *a, *b);
  EXPECT_EQ(0, Geodesic_Refine);
  EXPECT_EQ(before, lists());
  ASSERT_EQ(h->samples.size(), direct->samples.size());
  for (std::size_t k = 0; k < h->samples.size(); ++k) {
    const CurveSample &x = h->samples[k], &y = direct->samples[k];
    // Compared bit for bit with ==, the curve parameter s included; a tolerance would hide a
    // different order of operations.
    EXPECT_TRUE(x.x == y.x && x.y == y.y && x.z == y.z && x.u == y.u && x.v == y.v && x.s == y.s) << k;
  }
  // The surface's stored segment must end where the new curve does, at u = 0.55.
  EXPECT_EQ(surface->segmentEnd.u, 0.55);
  // Copies, so that cutting them to two samples leaves the curves above as they were.
  SurfaceCurve shortA = *a, shortB = *b;
  shortA.samples.resize(2), shortB.samples.resize(2);
  auto shortSolved = MakeHalfWayCurve(*surface, shortA, shortB, /*bySolver=*/true);
  auto shortDirect = MakeHalfWayCurve(*surface, shortA, shortB);
  // For such short curves the list of points ends up empty, though the curve itself still gets its
  // two samples.
  EXPECT_EQ(0u, surface->curvePoints.size());
  ASSERT_EQ(2u, shortDirect->samples.size());
  EXPECT_EQ(shortSolved->samples[1].x, shortDirect->samples[1].x);
}

TEST(Ribbonize, WorstStripIsTheFirstWithTheGreatestError) {
  std::vector<Strip> strips(4);
  const double errors[] = {0.5, 2, 2, 1};
  for (std::size_t k = 0; k < 4; ++k) {
    strips[k].triangles.resize(2);
    // The error sits on the second triangle, so looking at only the first of each strip would
    // fail.
    strips[k].triangles[1].error = errors[k];
  }
  // Strips 1 and 2 tie at 2, and the lower index wins. The choice decides which strip is split
  // next, so changing it changes the whole mesh.
  EXPECT_EQ(1u, WorstStrip(strips));
  EXPECT_EQ(2.0, StripError(strips[2]));
  // Strips without triangles count as error 0, and among equals the first is chosen again.
  std::vector<Strip> flat(3);
  EXPECT_EQ(0u, WorstStrip(flat));
  EXPECT_EQ(0.0, StripError(flat[1]));
}

TEST(Ribbonize, UnwritableMeshFileIsReportedAfterTheRun) {
  TempDir dir;
  const std::string spline = dir.Write("sq.spl", SquareText(0.5, {{0, 0, 0, 1}, {1, 0, 1, 1}}));
  // The folder does not exist, so no file can be created there, and the save is what fails.
  const std::string mesh = dir.Path("missing/out.m");
  const Captured r = RunRibbonize({spline, mesh});
  EXPECT_EQ(-4, r.status);
  const std::vector<std::string> err = LinesOf(r.err);
  // With no middle segment there is no progress line: length, energy and strips come first, then
  // the save's message, and the closing totals are still written after it.
  ASSERT_EQ(5u, err.size());
  EXPECT_EQ("Ribbonize: cannot write the mesh file " + mesh + ": cannot create a file there (No such file or directory)",
            err[3]);
  EXPECT_EQ(0u, err[4].find("Total Bridge Distance = "));
}

TEST(Ribbonize, PassCapEndsTheRunButWritesTheMesh) {
  TempDir dir;
  const std::string spline = dir.Write("bump.spl", BumpText(0.01));
  const std::string mesh = dir.Path("bump.m");
  const Captured r = RunRibbonize({"--max-passes", "2", spline, mesh});
  // The value may also follow an equals sign: the same run.
  const Captured joined = RunRibbonize({"--max-passes=2", spline, dir.Path("joined.m")});
  // The full error streams are not compared, only status, output and mesh.
  EXPECT_EQ(r.status, joined.status);
  EXPECT_EQ(r.out, joined.out);
  EXPECT_EQ(ReadFile(mesh), ReadFile(dir.Path("joined.m")));
  // The same status serves for the other early stops, at the limit of strips and for a tolerance
  // that is too small.
  EXPECT_EQ(-5, r.status);
  // One error line for the starting strips and one after each of the two passes.
  EXPECT_EQ(3u, LinesOf(r.out).size());
  EXPECT_NE(std::string::npos, r.err.find("Ribbonize: the refinement stopped after 2 passes with the error "));
  // Two strips at the start, and each pass replaces one strip by two: 2 + 2 = 4.
  EXPECT_NE(std::string::npos, r.err.find("#. strips: 4\n"));
  Mesh m;
  // An early stop still leaves a complete mesh that loads.
  EXPECT_EQ(1, m.Load(mesh.c_str()));
  EXPECT_GT(m.faceCount, 0);
}

TEST(Ribbonize, ARunThatConvergesIsNotStoppedALimitOfStripsIs) {
  TempDir dir;
  // The design surface at 1/128 of its tolerance needs more than 600 passes (a cap of 500
  // passes used to stop it): it runs to the threshold.
  std::string design = ReadFile(ExamplePath("design-surface.spl"));
  // The six characters replaced include both line ends, so only a line consisting of 0.25 alone
  // matches. If the example no longer has one, replace throws instead of running at the old
  // tolerance.
  design.replace(design.find("\n0.25\n"), 6, "\n0.001953125\n");
  const Captured fine = RunRibbonize({dir.Write("fine.spl", design), dir.Path("fine.m")});
  EXPECT_EQ(0, fine.status) << fine.err;
  const std::vector<std::string> passes = LinesOf(fine.out);
  // Each pass writes one line, after the one for the starting strips.
  EXPECT_GT(passes.size(), 600u);
  EXPECT_EQ(std::string::npos, fine.err.find("stopped"));

  // A limit of strips that a user can raise.
  const std::string bump = dir.Write("bump.spl", BumpText(0.01));
  // The bump starts with two strips, so there is room for just one split before the limit.
  const Captured capped = RunRibbonize({"--max-strips=3", bump, dir.Path("bump.m")});
  EXPECT_EQ(-5, capped.status);
  EXPECT_NE(std::string::npos, capped.err.find("Ribbonize: the refinement stopped at 3 strips (the most allowed) with "
                                               "the error "))
      << capped.err;
  EXPECT_NE(std::string::npos, capped.err.find("#. strips: 3\n"));
  // The same surface and tolerance succeed once the limit is out of the way, so the limit alone
  // ended the run above.
  EXPECT_EQ(0, RunRibbonize({"--max-strips=1000", bump, dir.Path("bump.m")}).status);
}

TEST(Ribbonize, ARefinementWithoutProgressStops) {
  // A surface with a step across the curves: every strip keeps a triangle over the step,
  // half its height from the surface, however often it is split.
  class StepSurface : public CPara_Surf {
   public:
    StepSurface() { domain[0] = domain[2] = 0, domain[1] = domain[3] = 1; }
    SpacePoint Evaluate(double u, double v) const override {
      const ParamPoint q = Clamp_To_Domain(u, v);
      // The height jumps from 0 to 2 at v = 0.5. A point of a triangle halfway up the jump is
      // about 1 from either level, while the threshold is only 2 * 0.05 = 0.1.
      return {10 * q.u, 10 * q.v, q.v < 0.5 ? 0.0 : 2.0};
    }
  } step;
  RefineGuard guard;
  CurveList curves;
  curves.push_back(MakeStraightCurve(step, {0, 0}, {0, 1}));
  curves.push_back(MakeStraightCurve(step, {1, 0}, {1, 1}));
  Console console{std::tmpfile(), std::tmpfile()};
  DevelopmentOptions options;
  const Development d = RunStripDevelopment(curves, step, nullptr, 0.05, options, console);
  const std::string out = Drain(console.out), err = Drain(console.err);
  EXPECT_TRUE(d.stalled);
  // The reasons for stopping are kept apart: a stall must not also be reported as a cap or as a
  // tolerance that is too small.
  EXPECT_FALSE(d.passCapReached || d.stripCapReached || d.tooLarge);
  EXPECT_NE(std::string::npos, err.find("Ribbonize: the refinement stopped after 100 passes without the error falling "
                                        "below "))
      << err;
  // The error never fell below its lowest in the last 100 passes.
  const std::vector<std::string> trace = LinesOf(out);
  // One line per pass and one for the start. This is fatal on failure, since the indices below
  // depend on it.
  ASSERT_EQ(std::size_t(d.passes) + 1, trace.size());
  auto error = [&](std::size_t line) { return std::atof(trace[line].c_str() + std::strlen("Current error: ")); };
  double lowest = HUGE_VAL;
  // The lowest error over all lines but the last hundred. With 131 lines, for example, it looks at
  // 0 to 30 and the next loop at 31 to 130.
  for (std::size_t k = 0; k + 100 < trace.size(); ++k) lowest = std::min(lowest, error(k));
  for (std::size_t k = trace.size() - 100; k < trace.size(); ++k) EXPECT_GE(error(k), lowest) << k;
  // Far above the threshold of 0.1, so the run did not stop just short of its goal.
  EXPECT_GT(lowest, 0.5);
}

TEST(Ribbonize, ToleranceTooSmallForTheStripsIsRefused) {
  TempDir dir;
  // A tolerance so fine that the run is refused, in contrast to a cap, which ends a run already
  // under way.
  const std::string spline = dir.Write("bump.spl", BumpText(1e-6));
  const std::string mesh = dir.Path("bump.m");
  const Captured r = RunRibbonize({spline, mesh});
  EXPECT_EQ(-5, r.status);
  EXPECT_NE(std::string::npos, r.err.find("the tolerance 1e-06 is too small for this surface")) << r.err;
  // Unlike a run ended by the pass cap, a refused one writes no mesh file.
  EXPECT_EQ(std::vector<std::string>{"bump.spl"}, dir.Entries());
}

TEST(Ribbonize, VerboseListsCurvesAndStrips) {
  TempDir dir;
  const std::string spline = dir.Write("bump.spl", BumpText(0.2));
  const Captured plain = RunRibbonize({spline, dir.Path("a.m")});
  const Captured r = RunRibbonize({"--verbose", spline, dir.Path("b.m")});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(plain.out, r.out);
  // The verbose lines are only appended: everything an ordinary run writes comes first and
  // unchanged, which lets the next line cut it off by length.
  ASSERT_EQ(0u, r.err.find(plain.err));
  const std::vector<std::string> extra = LinesOf(r.err.substr(plain.err.size()));
  // 11 is the length of the label "#. strips: "; atoi stops at the line end after the number.
  const int strips = std::atoi(r.err.c_str() + r.err.find("#. strips: ") + 11);
  // There is one curve more than there are strips, so strips + 1 curve lines and then as many
  // strip lines as strips.
  ASSERT_EQ(std::size_t(2 * strips + 1), extra.size());
  const char* curve = "curve [0-9]+: (straight|geodesic|half-way) length [0-9]+[.][0-9]{9} points [0-9]+";
  const char* strip = "strip [0-9]+: triangles [0-9]+ error [^ ]+ bridge [^ ]+ energy [^ ]+";
  for (int k = 0; k <= strips; ++k) EXPECT_TRUE(MatchesWhole(extra[std::size_t(k)], curve)) << extra[std::size_t(k)];
  // The strip lines follow the curve lines, hence the offset of strips + 1.
  for (int k = 0; k < strips; ++k)
    EXPECT_TRUE(MatchesWhole(extra[std::size_t(strips + 1 + k)], strip)) << extra[std::size_t(strips + 1 + k)];
  EXPECT_EQ(0u, extra[0].find("curve 0: straight length "));
  EXPECT_EQ(0u, extra[1].find("curve 1: "));
  // Asking for the extra lines must not change the mesh.
  EXPECT_EQ(ReadFile(dir.Path("a.m")), ReadFile(dir.Path("b.m")));
}

// End to end on the bundled examples.
class Example : public testing::TestWithParam<const char*> {};

TEST_P(Example, RunsToTheThresholdAndWritesAReadableMesh) {
  RefineGuard guard;
  TempDir dir;
  const std::string spline = ExamplePath(GetParam());
  SplineData data;
  std::unique_ptr<CB_Spline_Surface> surface;
  std::string message;
  ASSERT_EQ(SplineRead::Ok, ReadSplineFile(spline.c_str(), data, &surface, &message)) << message;
  QuietConsole q;
  CurveList curves = MakeCurves(*surface, data, q.console);
  const std::string mesh = dir.Path("strips.m");
  const Development d =
      RunStripDevelopment(curves, *surface, mesh.c_str(), data.tolerance, DevelopmentOptions{}, q.console);
  EXPECT_FALSE(d.passCapReached);
  EXPECT_FALSE(d.tooLarge);
  EXPECT_FALSE(d.writeFailed);

  // Every triangle lies within twice the tolerance of the surface, checked at points
  // other than those the run used and with a search of its own.
  long triangles = 0;
  double worst = 0;
  for (const Strip& s : d.strips)
    for (const StripTriangle& t : s.triangles) {
      ++triangles;
      const StripPoint &A = t.corner[0], &B = t.corner[1], &C = t.corner[2];
      // The largest spread of the corners in u or v is the first step of the search, so it can
      // reach across the triangle. The floor of 1e-6 keeps the step above zero if the corners'
      // parameters coincide.
      const double reach = std::max({std::fabs(A.u - B.u), std::fabs(A.u - C.u), std::fabs(A.v - B.v),
                                     std::fabs(A.v - C.v), std::fabs(B.u - C.u), std::fabs(B.v - C.v), 1e-6});
      // Fifteen points on an even grid over the triangle, corners and edges included.
      for (int a = 0; a <= 4; ++a)
        for (int b = 0; b <= 4 - a; ++b) {
          // Weights that add up to 1: a = 1, b = 2 gives 0.25, 0.5 and 0.25. The same weights are
          // applied to the positions and to the parameters, so the search starts near the point's
          // counterpart on the surface.
          const double al = a / 4.0, be = b / 4.0, ga = 1 - al - be;
          const SpacePoint X{al * A.x + be * B.x + ga * C.x, al * A.y + be * B.y + ga * C.y,
                             al * A.z + be * B.z + ga * C.z};
          const ParamPoint start{al * A.u + be * B.u + ga * C.u, al * A.v + be * B.v + ga * C.v};
          worst = std::max(worst, SearchDistance(*surface, X, start, reach));
        }
    }
  // Twice the tolerance is the threshold at which the refinement ends.
  EXPECT_LE(worst, 2 * data.tolerance);
  // Kept in the test's XML report, so the margin can be read even when the test passes.
  RecordProperty("largest_distance", std::to_string(worst));

  // The file reads back as the viewer reads it, with the run's counts.
  long points = 0;
  for (const PointList& list : d.points) points += long(list.size());
  Mesh m;
  FileReport report;
  ASSERT_EQ(1, m.Load(mesh.c_str(), &report)) << report.message;
  // Neighbouring strips share the points of the curve between them, so the vertices are counted by
  // curve and not by strip.
  EXPECT_EQ(points, m.vertexCount);
  EXPECT_EQ(triangles, m.faceCount);
  EXPECT_TRUE(m.faceTypes.exists());

  const std::string name = GetParam();
  if (name == "flat-patch.spl") {
    // Strips on a flat surface need no bending; only rounding may remain.
    EXPECT_NEAR(0.0, d.energy, 1e-12);
  }
  if (name == "extrusion.spl") {
    // A least-energy strip on a developable surface follows its generators (here the y
    // direction); the other rulings are diagonals of nearly planar quadrilaterals.
    long interior = 0, along = 0;
    for (const Strip& s : d.strips)
      for (std::size_t k = 1; k < s.triangles.size(); ++k) {
        // Corners 0 and 1 of a triangle are the ruling it shares with the triangle before it. The
        // loop starts at 1 because the first triangle's ruling is the end of the strip, not an
        // interior one.
        const StripPoint &P = s.triangles[k].corner[0], &Q = s.triangles[k].corner[1];
        const double len = std::sqrt((Q.x - P.x) * (Q.x - P.x) + (Q.y - P.y) * (Q.y - P.y) + (Q.z - P.z) * (Q.z - P.z));
        ++interior;
        // The cosine of the angle to the y direction; the absolute value ignores which way the
        // ruling runs. Rounding can push the quotient just above 1, where acos gives NaN, hence
        // the min.
        if (std::acos(std::min(1.0, std::fabs(Q.y - P.y) / len)) < 2 * M_PI / 180) ++along;
      }
    // Fatal on purpose: without interior rulings the comparison below would be 0 >= 0 and pass
    // without testing anything.
    ASSERT_GT(interior, 0);
    EXPECT_GE(double(along), 0.4 * double(interior)) << along << " of " << interior;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, testing::Values("flat-patch.spl", "extrusion.spl", "design-surface.spl"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so the extension and the hyphens go: "flat-patch.spl" becomes
                           // "flatpatch". The results must also stay distinct from one another.
                           std::string n = info.param;
                           n = n.substr(0, n.find('.'));
                           // std::remove only moves the kept characters forward and returns their
                           // new end; erase then cuts off the rest.
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });
