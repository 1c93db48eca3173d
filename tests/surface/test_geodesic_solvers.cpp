// The banded Newton steps against the dense reference: the same refined curves, step
// counts and problem messages on several surfaces.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SurfaceFixtures.h"

using namespace fixtures;

namespace {

struct Solved {
  std::vector<double> X;
  double length = 0;
  GeodesicTimes times;
  std::vector<std::string> messages;
};

/// One refined solve with the given solver: Init_Segment between the ends, or Init_Points
/// through `points` when there are any.
Solved Solve(CB_Spline_Surface& s, GeodesicSolver solver, ParamPoint a, ParamPoint b,
             const std::vector<ParamPoint>& points) {
  ProblemRecorder::Messages().clear();
  Geodesic_Refine = 2500;
  CSurf_Geodesic g(&s);
  g.solver = solver;
  if (points.empty()) {
    s.Set_Segment(a, b);
    g.Init_Segment();
  } else {
    g.Init_Points(int(points.size()), points.data());
  }
  return Solved{g.X, g.length, g.times, ProblemRecorder::Messages()};
}

std::vector<ParamPoint> Line(ParamPoint a, ParamPoint b, int count) {
  std::vector<ParamPoint> p;
  for (int k = 0; k < count; ++k) p.push_back({a.u + (b.u - a.u) * k / (count - 1), a.v + (b.v - a.v) * k / (count - 1)});
  return p;
}

/// A cone-like bicubic: the control row i = 0 collapses to one point, where the metric
/// is degenerate (the symbols there are not finite).
std::unique_ptr<CB_Spline_Surface> Apex() {
  std::vector<SpacePoint> net;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) net.push_back({double(i), i * (j - 1.5), 0.2 * i * j});
  return Make(net, 3, 3, 4, 4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1});
}

}  // namespace

TEST(GeodesicSolvers, BandedStepsGiveTheDenseCurve) {
  ProblemRecorder recorder;
  const double px[] = {0, 0.1, 0.3, 4}, pz[] = {0, 0.8, -0.6, 0.4};
  const double qx[] = {0, 1, 2.5, 3}, qz[] = {0, 1.2, -1, 0.5};
  auto uneven = BezierExtrusion(px, pz, 2.0);
  auto extrusion = BezierExtrusion(qx, qz, 3.0);
  auto gentle = DesignSurface(1.0);
  auto steep = DesignSurface(3.0);
  auto flat = FlatParallelogram();
  auto apex = Apex();
  const struct {
    const char* name;
    CB_Spline_Surface* s;
    ParamPoint a, b;
    int points;     // 0: Init_Segment (100 points); else Init_Points on the straight line
    bool shortens;  // the straight line is not yet a geodesic
    bool problems;  // the surface reports a degenerate metric
  } rows[] = {
      {"bicubic design surface, diagonal", gentle.get(), {0, 0}, {3, 3}, 0, true, false},
      {"extrusion with uneven speed", uneven.get(), {0.02, 0.05}, {0.97, 0.9}, 0, true, false},
      {"developable extrusion", extrusion.get(), {0.05, 0.1}, {0.95, 0.9}, 40, true, false},
      {"bicubic with large heights", steep.get(), {0, 0.5}, {3, 2.5}, 40, true, false},
      {"bicubic with large heights, on the boundary", steep.get(), {0, 0}, {3, 0}, 30, true, false},
      {"flat parallelogram", flat.get(), {0.1, 1.2}, {1.9, 2.9}, 20, false, false},
      {"degenerate metric at one end", apex.get(), {0, 0.5}, {1, 0.2}, 12, false, true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const std::vector<ParamPoint> points = r.points ? Line(r.a, r.b, r.points) : std::vector<ParamPoint>{};
    const Solved dense = Solve(*r.s, GeodesicSolver::DenseReference, r.a, r.b, points);
    const Solved banded = Solve(*r.s, GeodesicSolver::Banded, r.a, r.b, points);
    EXPECT_EQ(dense.times.steps, banded.times.steps);
    EXPECT_EQ(dense.times.acceptedSteps, banded.times.acceptedSteps);
    EXPECT_GT(dense.times.steps, 0);
    EXPECT_NEAR(dense.length, banded.length, 1e-12 * dense.length);
    ASSERT_EQ(dense.X.size(), banded.X.size());
    double worst = 0;
    for (std::size_t i = 0; i < dense.X.size(); ++i)
      worst = std::fmax(worst, std::fabs(dense.X[i] - banded.X[i]) / (1 + std::fabs(dense.X[i])));
    EXPECT_LE(worst, 1e-12);
    // The same messages, as often and in the same order.
    EXPECT_EQ(dense.messages, banded.messages);
    EXPECT_EQ(r.problems, !dense.messages.empty());
    // Non-finite symbols take the dense way; nothing else does.
    EXPECT_EQ(r.problems, banded.times.denseFallbacks > 0);
    if (r.shortens) {
      EXPECT_GT(dense.times.acceptedSteps, 0);
    }
  }
}
