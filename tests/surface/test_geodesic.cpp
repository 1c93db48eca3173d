// The discrete geodesic solver on surfaces whose geodesics are known, and its guards.
#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "SurfaceFixtures.h"

using namespace fixtures;

namespace {

/// Largest and mean distance in space between consecutive points.
void Gaps(const CSurf_Geodesic& g, double* largest, double* mean) {
  // X holds four numbers per point, u and v and then the tangent, so point i starts at 4 * i and
  // the next one at 4 * i + 4. N points give N - 1 chords, which is why the mean divides by N - 1
  // and needs at least two points.
  double sum = 0, big = 0;
  for (int i = 0; i + 1 < g.N; ++i) {
    const double d = Distance(g.surface->Evaluate(g.X[std::size_t(4 * i)], g.X[std::size_t(4 * i + 1)]),
                              g.surface->Evaluate(g.X[std::size_t(4 * i + 4)], g.X[std::size_t(4 * i + 5)]));
    sum += d;
    big = std::max(big, d);
  }
  *largest = big;
  *mean = sum / (g.N - 1);
}

// Squared length in space of the tangent stored in x as (u, v, du, dv). It expands |du * Su + dv *
// Sv|^2, with the partials Su in d[1] and Sv in d[2]. For Su = (2, 0, 0) and du = 0.5, dv = 0 it
// gives 4 * 0.25 = 1, a unit tangent.
double MetricSpeed2(const CPara_Surf& s, const double* x) {
  SpacePoint d[3];
  EXPECT_TRUE(s.Evaluate_Partials(x[0], x[1], d));
  return Dot(d[1], d[1]) * x[2] * x[2] + 2 * Dot(d[1], d[2]) * x[2] * x[3] + Dot(d[2], d[2]) * x[3] * x[3];
}

/// Arc length of the cubic Bezier profile (px, pz) from 0 to t, by composite 5-point
/// Gauss-Legendre quadrature on the Bernstein derivative.
double ProfileLength(const double px[4], const double pz[4], double t) {
  const double nodes[5] = {-0.9061798459386640, -0.5384693101056831, 0.0, 0.5384693101056831,
                           0.9061798459386640};
  const double weights[5] = {0.2369268850561891, 0.4786286704993665, 0.5688888888888889, 0.4786286704993665,
                             0.2369268850561891};
  // The speed is the root of a polynomial, which the 5-point rule does not integrate exactly, so
  // the range is cut into short panels. For t = 0.5 each panel is 1/128 wide.
  const int panels = 64;
  double sum = 0;
  for (int k = 0; k < panels; ++k) {
    const double a = t * k / panels, b = t * (k + 1) / panels;
    for (int q = 0; q < 5; ++q) {
      // Carries a node from [-1, 1] to [a, b]; the half width 0.5 * (b - a) returns as a factor in
      // the sum below.
      const double x = 0.5 * (a + b) + 0.5 * (b - a) * nodes[q];
      double bb[4], d1[4], d2[4];
      Bernstein3(x, bb, d1, d2);
      double dx = 0, dz = 0;
      for (int i = 0; i < 4; ++i) {
        dx += d1[i] * px[i];
        dz += d1[i] * pz[i];
      }
      sum += 0.5 * (b - a) * weights[q] * std::sqrt(dx * dx + dz * dz);
    }
  }
  return sum;
}

class Geodesic : public testing::Test {
 protected:
  ProblemRecorder recorder;  // restores Geodesic_Refine and the handler
};

}  // namespace

TEST_F(Geodesic, InitialTangentsHaveUnitSpeedInSpace) {
  // The setting is global and read when an Init method runs, so it has to be set before that call.
  // At 0 the curve stays the straight parameter segment and no step is counted.
  Geodesic_Refine = 0;
  auto s = DesignSurface(3.0);
  s->Set_Segment({0.2, 0.1}, {2.9, 2.5});
  CSurf_Geodesic g(s.get());
  g.Init_Segment();
  ASSERT_EQ(100, g.N);
  EXPECT_EQ(0.2, g.X[0]);
  EXPECT_EQ(0.1, g.X[1]);
  // The last of 100 points starts at 4 * 99 = 396. The ends are compared exactly, so interpolation
  // may not round them.
  EXPECT_EQ(2.9, g.X[4 * 99]);
  EXPECT_EQ(2.5, g.X[4 * 99 + 1]);
  for (int i = 0; i < g.N; ++i) {
    const double* x = &g.X[std::size_t(4 * i)];
    EXPECT_NEAR(1.0, MetricSpeed2(*s, x), 1e-12) << i;
    // The segment runs by (2.9 - 0.2, 2.5 - 0.1) = (2.7, 2.4). A zero cross product makes the
    // tangent parallel to it, and the check of x[2] below excludes the opposite sense.
    EXPECT_NEAR(0.0, x[2] * 2.4 - x[3] * 2.7, 1e-12) << i;  // along the segment
    EXPECT_GT(x[2], 0);
  }
  EXPECT_EQ(g.Polyline_Length(g.X.data()), g.length);
  EXPECT_EQ(0, g.times.steps);
}

TEST_F(Geodesic, FlatParallelogramKeepsTheStraightLine) {
  auto s = FlatParallelogram();
  const ParamPoint a{0.2, 1.1}, b{1.9, 2.8};
  s->Set_Segment(a, b);
  // Refinement is on here: the metric of a flat parallelogram is constant, so the straight
  // parameter line already is the geodesic and the solver must leave its evenly spaced points in
  // place.
  Geodesic_Refine = 2500;
  CSurf_Geodesic g(s.get());
  g.Init_Segment();
  ASSERT_EQ(100, g.N);
  for (int i = 0; i < g.N; ++i) {
    const double t = i / 99.0;
    EXPECT_NEAR(a.u + t * (b.u - a.u), g.X[std::size_t(4 * i)], 1e-12) << i;
    EXPECT_NEAR(a.v + t * (b.v - a.v), g.X[std::size_t(4 * i + 1)], 1e-12) << i;
  }
  EXPECT_NEAR(Distance(s->Evaluate(a.u, a.v), s->Evaluate(b.u, b.v)), g.length, 1e-12);
  EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(Geodesic, DevelopableExtrusionUnrollsToAStraightLine) {
  const double px[] = {0, 1, 2.5, 3}, pz[] = {0, 1.2, -1, 0.5};
  const double width = 3;
  auto s = BezierExtrusion(px, pz, width);
  const ParamPoint a{0.05, 0.1}, b{0.95, 0.9};
  s->Set_Segment(a, b);
  Geodesic_Refine = 2500;
  CSurf_Geodesic g(s.get());
  g.Init_Segment();
  // Unrolled, the point (u, v) lies at (arc length of the profile up to u, width * v).
  const double sa = ProfileLength(px, pz, a.u), sb = ProfileLength(px, pz, b.u);
  const double dx = sb - sa, dy = width * (b.v - a.v);
  // Unrolling keeps lengths, so the geodesic is as long as the hypotenuse over the profile length
  // dx and the extruded height dy.
  const double truth = std::hypot(dx, dy);
  EXPECT_LT(std::fabs(g.length - truth) / truth, 1e-3) << g.length << " vs " << truth;
  EXPECT_LE(g.length, truth);  // a chord polyline is never longer than its curve
  // Every point lies near the straight line of the unrolled plane.
  double worst = 0;
  for (int i = 0; i < g.N; ++i) {
    const double x = ProfileLength(px, pz, g.X[std::size_t(4 * i)]) - sa;
    const double y = width * (g.X[std::size_t(4 * i + 1)] - a.v);
    // The cross product over the line's length is the point's distance from that line. With dx =
    // 3, dy = 4 and a point at (3, 0) it is 12 / 5 = 2.4.
    worst = std::max(worst, std::fabs(x * dy - y * dx) / truth);
  }
  EXPECT_LT(worst, 2e-3 * truth);
  EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(Geodesic, UnevenSpeedSurfacesGetShorterCurvesWithSpreadPoints) {
  // The profile's x derivative is 3 * 0.1 = 0.3 at the start and 3 * 3.7 = 11.1 at the end, so
  // equal steps in u are very unequal steps in space.
  const double px[] = {0, 0.1, 0.3, 4}, pz[] = {0, 0.8, -0.6, 0.4};
  auto extrusion = BezierExtrusion(px, pz, 2.0);
  auto design = DesignSurface(3.0);
  auto gentle = DesignSurface(1.0);
  const struct {
    const char* name;
    CB_Spline_Surface* s;
    ParamPoint a, b;
  } rows[] = {{"extrusion with uneven speed", extrusion.get(), {0.02, 0.05}, {0.97, 0.9}},
              {"bicubic with large heights", design.get(), {0, 0}, {3, 3}},
              {"bicubic, diagonal", gentle.get(), {0, 0}, {3, 3}},
              {"bicubic, across", gentle.get(), {0, 1}, {3, 2}}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    r.s->Set_Segment(r.a, r.b);
    Geodesic_Refine = 0;
    CSurf_Geodesic straight(r.s);
    straight.Init_Segment();
    double largest0, mean0;
    Gaps(straight, &largest0, &mean0);

    // Step by step: every accepted step shortens the curve by what it returns.
    CSurf_Geodesic stepped(r.s);
    stepped.Init_Segment();
    for (int k = 0; k < 4; ++k) {
      const double before = stepped.length;
      // The step returns the change in length, negative when it is accepted and zero when the
      // curve stays as it was. After a zero the loop ends, as another step would start from the
      // same curve.
      const double change = stepped.Newton_Step();
      EXPECT_LE(change, 0.0);
      EXPECT_EQ(before + change, stepped.length);
      if (change == 0) {
        EXPECT_EQ(before, stepped.length);
        break;
      }
    }

    Geodesic_Refine = 2500;
    CSurf_Geodesic g(r.s);
    g.Init_Segment();
    EXPECT_LT(g.length, straight.length);
    EXPECT_GT(g.times.acceptedSteps, 0);
    EXPECT_LT(g.times.steps, 40);  // ends once the equations stop improving
    double largest, mean;
    Gaps(g, &largest, &mean);
    // A ratio of 1 means evenly spread points. A polyline can also get shorter by bunching its
    // points and cutting across the surface with one long chord, so the ratio may exceed that of
    // the straight start by a tenth at most: 2.0 allows less than 2.2.
    EXPECT_LT(largest / mean, 1.1 * largest0 / mean0) << largest / mean << " vs " << largest0 / mean0;
    for (int i = 0; i < g.N; ++i) EXPECT_TRUE(r.s->In_Domain(g.X[std::size_t(4 * i)], g.X[std::size_t(4 * i + 1)]));
  }
  EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(Geodesic, EndsOnTheBoundaryRefineAndStayInside) {
  auto s = DesignSurface(3.0);
  // The segment runs along the edge v = 0 of the domain, where a small move of an inner point to
  // negative v already leaves it.
  s->Set_Segment({0, 0}, {3, 0});
  Geodesic_Refine = 2500;
  CSurf_Geodesic g(s.get());
  g.Init_Segment();
  CSurf_Geodesic straight(s.get());
  Geodesic_Refine = 0;
  straight.Init_Segment();
  EXPECT_LT(g.length, straight.length);
  for (int i = 0; i < g.N; ++i) EXPECT_TRUE(s->In_Domain(g.X[std::size_t(4 * i)], g.X[std::size_t(4 * i + 1)])) << i;
}

TEST_F(Geodesic, PointsOutsideTheDomainAreNotRefined) {
  auto s = DesignSurface(1.0);
  s->Set_Segment({-0.5, 0}, {3, 3});
  Geodesic_Refine = 2500;
  CSurf_Geodesic g(s.get());
  g.Init_Segment();
  EXPECT_EQ(0, g.times.steps);
  EXPECT_EQ(-0.5, g.X[0]);  // nothing is clamped
  EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(Geodesic, ZeroLengthSegmentIsNotRefined) {
  auto s = DesignSurface(1.0);
  // Equal ends give a zero direction, which cannot be scaled to unit speed. The exact comparisons
  // below also fail on a NaN from such a division.
  s->Set_Segment({1, 1}, {1, 1});
  Geodesic_Refine = 2500;
  CSurf_Geodesic g(s.get());
  g.Init_Segment();
  EXPECT_EQ(0, g.times.steps);
  EXPECT_EQ(0.0, g.length);
  for (int i = 0; i < g.N; ++i) EXPECT_EQ(1.0, g.X[std::size_t(4 * i)]);
  EXPECT_TRUE(recorder.Messages().empty());
}

TEST_F(Geodesic, SingularJacobianIsReportedAndLeavesTheCurve) {
  // On the bare surface every point maps to the origin: no chord has length, so the
  // tangent equations leave one tangent free and the matrix is exactly singular.
  CPara_Surf bare;
  // The domain is ordered as lower u, upper u, lower v, upper v, so these two lines set the upper
  // ends.
  bare.domain[1] = 1;
  bare.domain[3] = 1;
  Geodesic_Refine = 0;
  const ParamPoint pts[] = {{0.1, 0.1}, {0.5, 0.4}, {0.9, 0.8}};
  CSurf_Geodesic g(&bare);
  g.Init_Points(3, pts);
  // The copy includes the tangents, so a failed step may not leave even those half updated.
  const std::vector<double> before = g.X;
  EXPECT_EQ(0.0, g.Newton_Step());
  EXPECT_EQ(before, g.X);
  ASSERT_EQ(1u, recorder.Messages().size());
  EXPECT_EQ("The Jacobi matrix is singular!", recorder.Messages()[0]);
  // With refinement on, the first singular step ends it.
  Geodesic_Refine = 1;
  g.Init_Points(3, pts);
  // Only the step made by this Init_Points is counted, not the one called by hand above. The
  // recorder still holds the first message, so the new one makes two.
  EXPECT_EQ(1, g.times.steps);
  EXPECT_EQ(2u, recorder.Messages().size());
}

TEST_F(Geodesic, InitPointsTangentsFromNeighbours) {
  Geodesic_Refine = 0;
  auto s = FlatParallelogram();
  const ParamPoint pts[] = {{0.2, 1.2}, {0.6, 1.5}, {1.4, 1.6}};
  CSurf_Geodesic g(s.get());
  g.Init_Points(3, pts);
  ASSERT_EQ(3, g.N);
  // Differences of the points: (0.6 - 0.2, 1.5 - 1.2), then last minus first, (1.2, 0.4), then
  // (1.4 - 0.6, 1.6 - 1.5). Only their directions count, as the tangents are scaled to unit speed.
  const double dirs[3][2] = {{0.4, 0.3}, {1.2, 0.4}, {0.8, 0.1}};  // one-sided, central, one-sided
  for (int i = 0; i < 3; ++i) {
    const double* x = &g.X[std::size_t(4 * i)];
    EXPECT_EQ(pts[i].u, x[0]);
    EXPECT_EQ(pts[i].v, x[1]);
    EXPECT_NEAR(0.0, x[2] * dirs[i][1] - x[3] * dirs[i][0], 1e-12) << i;
    EXPECT_NEAR(1.0, MetricSpeed2(*s, x), 1e-12) << i;
  }
  // Coincident neighbours leave the (zero) difference as it is.
  const ParamPoint back[] = {{0.2, 1.2}, {0.6, 1.5}, {0.2, 1.2}};
  g.Init_Points(3, back);
  // The middle point's neighbours are the same point, so its central difference is (0, 0); entries
  // 4 + 2 and 4 + 3 are its tangent.
  EXPECT_EQ(0.0, g.X[4 + 2]);
  EXPECT_EQ(0.0, g.X[4 + 3]);
  // Fewer than three points: no points at all.
  g.Init_Points(2, pts);
  EXPECT_EQ(0, g.N);
}

TEST_F(Geodesic, ExportReplacesBothLists) {
  auto s = DesignSurface(1.0);
  // Old entries in both lists show that an export replaces the contents instead of appending, even
  // when the curve was never initialised and has no points.
  s->curvePoints.push_back({1, 2, 3});
  s->curveParams.push_back({1, 2});
  CSurf_Geodesic empty(s.get());
  empty.Export(s->curvePoints, s->curveParams);
  EXPECT_TRUE(s->curvePoints.empty());
  EXPECT_TRUE(s->curveParams.empty());

  Geodesic_Refine = 0;
  s->Set_Segment({0.5, 0.5}, {2.5, 1.5});
  CSurf_Geodesic g(s.get());
  g.Init_Segment();
  g.Export(s->curvePoints, s->curveParams);
  ASSERT_EQ(100u, s->curvePoints.size());
  ASSERT_EQ(100u, s->curveParams.size());
  auto p = s->curvePoints.begin();
  auto q = s->curveParams.begin();
  for (int i = 0; i < 100; ++i, ++p, ++q) {
    EXPECT_EQ(g.X[std::size_t(4 * i)], q->u);
    EXPECT_EQ(g.X[std::size_t(4 * i + 1)], q->v);
    // The exported position must be the surface evaluated at the exported parameters, so the same
    // call is repeated and compared without tolerance.
    const SpacePoint e = s->Evaluate(q->u, q->v);
    EXPECT_EQ(e.x, p->x);
    EXPECT_EQ(e.z, p->z);
  }
}
