// The fast ways of Ribbonize against the straightforward one (dense LU, every trial of
// the searches, one thread): the same curves, report lines and mesh files; and the same
// bytes from one thread and from many.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "Problem.h"
#include "SplineFile.h"
#include "StripsFixtures.h"
#include "TextMatch.h"

using namespace fixtures;

namespace {

/// Counts the evaluations of a surface it passes everything on to.
class CountingSurface : public CPara_Surf {
 public:
  explicit CountingSurface(const CPara_Surf& s) : m_s(s) { std::copy(s.domain, s.domain + 4, domain); }
  SpacePoint Evaluate(double u, double v) const override {
    ++evaluations;
    return m_s.Evaluate(u, v);
  }
  bool Christoffel(double u, double v, double out[8]) const override { return m_s.Christoffel(u, v, out); }
  bool Evaluate_Partials(double u, double v, SpacePoint d[3]) const override { return m_s.Evaluate_Partials(u, v, d); }
  bool Motion_Bound(double u0, double u1, double v0, double v1, SurfaceMotion* b) const override {
    return m_s.Motion_Bound(u0, u1, v0, v1, b);
  }
  mutable long evaluations = 0;

 private:
  const CPara_Surf& m_s;
};

bool SamePoint(const StripPoint& a, const StripPoint& b) {
  return a.vertex == b.vertex && a.s == b.s && a.x == b.x && a.y == b.y && a.z == b.z && a.u == b.u && a.v == b.v;
}

/// The numbers of a text and the text between them.
struct Numbers {
  std::vector<double> values;
  std::string skeleton;
};

Numbers SplitNumbers(const std::string& text) {
  Numbers n;
  std::size_t last = 0;
  for (const TextMatch& m : FindAllMatches(text, "[-+]?([0-9]+[.]?[0-9]*|[.][0-9]+)([eE][-+]?[0-9]+)?")) {
    n.skeleton += text.substr(last, m.position - last) + "#";
    n.values.push_back(std::strtod(text.substr(m.position, m.length).c_str(), nullptr));
    last = m.position + m.length;
  }
  n.skeleton += text.substr(last);
  return n;
}

/// The same text apart from the numbers, and every number within `relative` of the other.
::testing::AssertionResult AgreeInEveryNumber(const std::string& a, const std::string& b, double relative) {
  const Numbers x = SplitNumbers(a), y = SplitNumbers(b);
  if (x.skeleton != y.skeleton) return ::testing::AssertionFailure() << "the texts differ beyond their numbers";
  if (x.values.empty()) return ::testing::AssertionFailure() << "no numbers";
  for (std::size_t i = 0; i < x.values.size(); ++i) {
    const double p = x.values[i], q = y.values[i];
    if (std::fabs(p - q) > relative * std::max(std::fabs(p), std::fabs(q)))
      return ::testing::AssertionFailure() << "number " << i << ": " << p << " vs " << q;
  }
  return ::testing::AssertionSuccess() << x.values.size() << " numbers agree";
}

/// Where a problem report goes while a run is captured: the run's error stream, as in the
/// program, where both are standard error.
std::FILE* g_problemStream = nullptr;
void ToProblemStream(const Problem& p) { std::fprintf(g_problemStream, "%s\n", p.text.c_str()); }

/// A whole run (curves, development, mesh file, --verbose lines) with the given speed.
struct RunResult {
  std::unique_ptr<CB_Spline_Surface> surface;
  CurveList curves;
  Development development;
  std::string out, err, mesh;
};

RunResult RunWith(const std::string& splineText, const SpeedOptions& speed, bool evenRulings = false) {
  RefineGuard guard;
  TempDir dir;
  RunResult r;
  SplineData data;
  std::string message;
  EXPECT_EQ(SplineRead::Ok, ParseSplineText("run.spl", splineText, data, &r.surface, &message)) << message;
  if (!r.surface) return r;
  Console console{std::tmpfile(), std::tmpfile()};
  g_problemStream = console.err;
  SetProblemHandler(ToProblemStream);
  r.curves = MakeCurves(*r.surface, data, console, nullptr, speed);
  DevelopmentOptions options;
  options.verbose = true;
  options.speed = speed;
  options.evenRulings = evenRulings;
  const std::string mesh = dir.Path("strips.m");
  r.development = RunStripDevelopment(r.curves, *r.surface, mesh.c_str(), data.tolerance, options, console);
  SetProblemHandler(nullptr);
  r.out = Drain(console.out);
  r.err = Drain(console.err);
  r.mesh = ReadFile(mesh);
  return r;
}

SpeedOptions Fast(int threads) {
  SpeedOptions o;
  o.threads = threads;
  return o;
}

/// A bicubic whose control row i = 0 collapses to one point: the metric is degenerate
/// there, and geodesics from there report it.
std::string ApexText() {
  std::vector<std::vector<SpacePoint>> net(4, std::vector<SpacePoint>(4));
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) net[std::size_t(i)][std::size_t(j)] = {4.0 * i, 4.0 * i * (j - 1.5), 0.8 * i * j};
  return SplineText(3, {0, 0, 0, 0, 1, 1, 1, 1}, 3, {0, 0, 0, 0, 1, 1, 1, 1}, net, 0.3,
                    {{0, 0.1, 1, 0.1}, {0, 0.4, 1, 0.35}, {0, 0.6, 1, 0.62}, {0, 0.9, 1, 0.9}});
}

}  // namespace

TEST(FastPaths, BoundedSearchesFindWhatThePlainMarchFinds) {
  // Curves of all kinds on the design surface (straight, geodesic, half-way), an
  // extrusion, a surface with a crease (degree 1 across an interior knot, where only the
  // first-order bound holds), and a surface that gives no bounds at all.
  const RunResult design = RunWith(ReadFile(ExamplePath("design-surface.spl")), Fast(2));
  const RunResult extrusion = RunWith(ReadFile(ExamplePath("extrusion.spl")), Fast(2));
  std::vector<std::vector<SpacePoint>> creased = {{{0, 0, 0}, {0, 10, 0}}, {{5, 0, 3}, {5, 10, 2}}, {{10, 0, 0}, {10, 10, 1}}};
  SplineData data;
  std::unique_ptr<CB_Spline_Surface> crease;
  std::string message;
  ASSERT_EQ(SplineRead::Ok, ParseSplineText("crease.spl",
                                            SplineText(1, {0, 0, 0.5, 1, 1}, 1, {0, 0, 1, 1}, creased, 0.1,
                                                       {{0, 0, 1, 1}, {0, 1, 1, 0}}),
                                            data, &crease, &message))
      << message;
  CylinderSurface cylinder(3);

  // Of each kind on the design surface the first, and the extrusion's geodesic.
  std::vector<const SurfaceCurve*> curves;  // the first `smooth` lie on smooth surfaces inside the domain
  for (CurveKind kind : {CurveKind::Straight, CurveKind::Geodesic, CurveKind::HalfWay})
    for (const auto& c : design.curves)
      if (c->kind == kind) {
        curves.push_back(c.get());
        break;
      }
  ASSERT_EQ(3u, curves.size());
  for (const auto& c : extrusion.curves)
    if (c->kind == CurveKind::Geodesic) curves.push_back(c.get());
  // A design curve whose parameter starts at 1e9, where the doubles of s lie 1.2e-7 apart.
  SurfaceCurve far = *curves[1];
  for (CurveSample& c : far.samples) c.s += 1e9;
  curves.push_back(&far);
  const std::size_t smooth = curves.size();
  auto creaseCurve = MakeStraightCurve(*crease, {0.1, 0.05}, {0.9, 0.95});
  curves.push_back(creaseCurve.get());
  // A design curve that runs out of the domain and along its edge (Evaluate clamps).
  SurfaceCurve out = CurveThrough(*design.surface, {{0.5, 1}, {2, 2.5}, {3.2, 3.6}, {4.6, 3.9}, {5, 2}, {3.5, -0.7}});
  curves.push_back(&out);
  const SurfaceCurve helix = CurveThrough(cylinder, {{0, 0}, {1, 0.5}, {2, 1}, {3, 1.5}, {4, 2}});
  curves.push_back(&helix);

  long plainEvaluations = 0, boundedEvaluations = 0;
  for (std::size_t k = 0; k < curves.size(); ++k) {
    SCOPED_TRACE(testing::Message() << "curve " << k);
    CountingSurface counting(*curves[k]->surface);
    SurfaceCurve c = *curves[k];
    c.surface = &counting;
    for (double tolerance : {0.05, 0.25, 1.0}) {
      SCOPED_TRACE(tolerance);
      counting.evaluations = 0;
      const PointList plain = ResampleCurve(c, tolerance, SearchMethod::EveryTrialReference);
      if (k < smooth) plainEvaluations += counting.evaluations;
      counting.evaluations = 0;
      const PointList bounded = ResampleCurve(c, tolerance, SearchMethod::Bounded);
      if (k < smooth) boundedEvaluations += counting.evaluations;
      ASSERT_EQ(plain.size(), bounded.size());
      for (std::size_t i = 0; i < plain.size(); ++i) EXPECT_TRUE(SamePoint(plain[i], bounded[i])) << "point " << i;

      // Single searches from many places, both ways, including from points off the curve.
      const CurveMotion motion = MotionOf(c);
      const double s0 = c.samples.front().s, L = CurveLength(c);
      for (int q = 0; q <= 20; ++q) {
        StripPoint from;
        from.s = s0 + (L - s0) * q / 20;
        const SpacePoint p = CurvePointAt(c, from.s);
        from.x = p.x, from.y = p.y + (q % 5 == 3 ? 0.5 * tolerance : 0.0), from.z = p.z;
        for (int direction : {+1, -1}) {
          bool foundPlain = false, foundBounded = false;
          const StripPoint a = direction > 0 ? FindNextPoint(from, c, tolerance, &foundPlain, nullptr)
                                             : FindPreviousPoint(from, c, tolerance, &foundPlain, nullptr);
          const StripPoint b = direction > 0 ? FindNextPoint(from, c, tolerance, &foundBounded, &motion)
                                             : FindPreviousPoint(from, c, tolerance, &foundBounded, &motion);
          EXPECT_EQ(foundPlain, foundBounded) << q << " " << direction;
          EXPECT_TRUE(SamePoint(a, b)) << q << " " << direction;
        }
      }
    }
  }
  // On smooth surfaces the bounded march leaves out most trials.
  EXPECT_LT(boundedEvaluations * 10, plainEvaluations) << boundedEvaluations << " vs " << plainEvaluations;
}

class WholeRun : public testing::TestWithParam<const char*> {};

TEST_P(WholeRun, AgreesWithTheStraightforwardPath) {
  const std::string text = ReadFile(ExamplePath(GetParam()));
  const RunResult straightforward = RunWith(text, SpeedOptions::Straightforward());
  const RunResult fast = RunWith(text, Fast(4));
  // The geodesics (and every other curve) sample for sample.
  ASSERT_EQ(straightforward.curves.size(), fast.curves.size());
  double worst = 0;
  for (std::size_t k = 0; k < fast.curves.size(); ++k) {
    const auto &a = straightforward.curves[k]->samples, &b = fast.curves[k]->samples;
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(straightforward.curves[k]->kind, fast.curves[k]->kind);
    for (std::size_t i = 0; i < a.size(); ++i)
      for (double d : {a[i].x - b[i].x, a[i].y - b[i].y, a[i].z - b[i].z, a[i].u - b[i].u, a[i].v - b[i].v})
        worst = std::max(worst, std::fabs(d));
  }
  EXPECT_LE(worst, 1e-12);
  // The report lines (--verbose included) and the mesh file, number for number.
  EXPECT_TRUE(AgreeInEveryNumber(straightforward.out, fast.out, 1e-9));
  EXPECT_TRUE(AgreeInEveryNumber(straightforward.err, fast.err, 1e-9));
  EXPECT_TRUE(AgreeInEveryNumber(straightforward.mesh, fast.mesh, 1e-9));
  EXPECT_NE(std::string::npos, fast.err.find("Total Bridge Distance = "));
}

INSTANTIATE_TEST_SUITE_P(Examples, WholeRun, testing::Values("flat-patch.spl", "extrusion.spl", "design-surface.spl"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           std::string n = info.param;
                           n = n.substr(0, n.find('.'));
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

TEST(FastPaths, RefinementPreparedAheadMakesTheSameStrips) {
  // The design surface at a sixteenth of its tolerance: about a hundred passes, their
  // splits prepared ahead in batches on many threads, against one pass after the other
  // the straightforward way (every entry of the tables, every point of the triangles):
  // the same bytes.
  std::string text = ReadFile(ExamplePath("design-surface.spl"));
  text.replace(text.find("\n0.25\n"), 6, "\n0.015625\n");
  const RunResult straightforward = RunWith(text, SpeedOptions::Straightforward());
  ASSERT_GT(straightforward.development.passes, 80);
  for (int threads : {1, 3, 8}) {
    SCOPED_TRACE(threads);
    const RunResult fast = RunWith(text, Fast(threads));
    EXPECT_EQ(straightforward.out, fast.out);
    EXPECT_EQ(straightforward.err, fast.err);
    EXPECT_EQ(straightforward.mesh, fast.mesh);
  }
  // With even rulings the refinement goes on splitting the most sharply folded strips
  // (and spreads the curves' points after each split): the same bytes too.
  const std::string saddle = ReadFile(ExamplePath("saddle-roof.spl"));
  const RunResult evenStraightforward = RunWith(saddle, SpeedOptions::Straightforward(), true);
  ASSERT_GT(evenStraightforward.development.passes, 3);
  const RunResult evenFast = RunWith(saddle, Fast(8), true);
  EXPECT_EQ(evenStraightforward.out, evenFast.out);
  EXPECT_EQ(evenStraightforward.err, evenFast.err);
  EXPECT_EQ(evenStraightforward.mesh, evenFast.mesh);
  // Strip by strip, on the final strips: the least-energy path from what decides it is
  // the whole table's (many of these paths pass inadmissible rulings), and the triangles'
  // errors are the same from the points that can hold their largest distance.
  const Development& d = straightforward.development;
  const double tolerance = 0.015625;
  int throughInadmissible = 0;
  for (std::size_t k = 0; k < d.strips.size(); ++k) {
    SCOPED_TRACE(k);
    const PointList &A = d.points[k], &B = d.points[k + 1];
    const std::vector<std::uint8_t> adm = RulingAdmissibility(A, B, tolerance);
    bool notFinite = false;
    const std::vector<std::uint8_t> steps = FindMinimumEnergySteps(A, B, adm);
    EXPECT_EQ(steps, DecidingEnergySteps(A, B, adm, 2 * HausdorffDistance(A, B), &notFinite));
    int i = 0, j = 0;
    bool passes = false;
    for (std::size_t s = 0; s + 1 < steps.size(); ++s) {
      (steps[s] ? i : j)++;
      passes = passes || !adm[std::size_t(i) * B.size() + std::size_t(j)];
    }
    throughInadmissible += passes;
    for (const StripTriangle& t : d.strips[k].triangles) {
      const double every = TriangleError(t, *straightforward.surface, StripWork::EveryEntryReference);
      EXPECT_EQ(every, t.error);
      EXPECT_EQ(every, TriangleError(t, *straightforward.surface, StripWork::WhatDecides));
    }
  }
  EXPECT_GT(throughInadmissible, 10);
}

TEST(FastPaths, OneThreadAndManyWriteTheSameBytes) {
  // The examples, and a surface whose geodesics report a degenerate metric: the progress
  // lines and the problems come out in the same order however many threads solve them.
  const std::string texts[] = {ReadFile(ExamplePath("design-surface.spl")), ReadFile(ExamplePath("extrusion.spl")),
                               ReadFile(ExamplePath("flat-patch.spl")), ApexText()};
  for (const std::string& text : texts) {
    const RunResult one = RunWith(text, Fast(1));
    for (int threads : {3, 8}) {
      SCOPED_TRACE(threads);
      const RunResult many = RunWith(text, Fast(threads));
      EXPECT_EQ(one.out, many.out);
      EXPECT_EQ(one.err, many.err);
      EXPECT_EQ(one.mesh, many.mesh);
      EXPECT_FALSE(many.mesh.empty());
    }
  }
  const RunResult apex = RunWith(ApexText(), Fast(4));
  EXPECT_NE(std::string::npos, apex.err.find("1/2\n"));
  EXPECT_NE(std::string::npos, apex.err.find("The denominator 2.0*(E*G-F*F) is zero!\n"));
}
