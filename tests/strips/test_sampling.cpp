// Curve queries and the resampling by the tolerance.
#include <cmath>

#include <gtest/gtest.h>

#include "Sampling.h"
#include "StripsFixtures.h"

using namespace fixtures;

TEST(Curves, ParameterLengthsAndStraightLines) {
  PlaneSurface plane;
  auto c = MakeStraightCurve(plane, {1, 2}, {4, 6});
  ASSERT_EQ(100u, c->samples.size());
  EXPECT_EQ(0, c->samples[0].s);
  EXPECT_EQ(1, c->samples[0].u);
  EXPECT_EQ(4, c->samples[99].u);
  EXPECT_EQ(6, c->samples[99].v);
  EXPECT_NEAR(5.0, CurveLength(*c), 1e-12);
  for (std::size_t i = 1; i < 100; ++i) EXPECT_GE(c->samples[i].s, c->samples[i - 1].s);
  auto point = MakeStraightCurve(plane, {3, 3}, {3, 3});
  for (const CurveSample& s : point->samples) EXPECT_EQ(0, s.s);
}

TEST(Curves, PointsParamsAndTangentsAlongTheSamples) {
  PlaneSurface plane;
  SurfaceCurve c = CurveThrough(plane, {{0, 0}, {1, 0}, {1, 2}});
  c.samples[0].z = 7;  // the first sample's stored point is returned as it is
  EXPECT_EQ(7, CurvePointAt(c, -1).z);
  EXPECT_EQ(7, CurvePointAt(c, 0).z);
  EXPECT_EQ(0, CurvePointAt(c, 0.5).z);
  EXPECT_EQ(0.5, CurvePointAt(c, 0.5).x);
  EXPECT_EQ(2, CurvePointAt(c, 99).y);  // beyond the end: the last sample's parameters
  const ParamPoint q = CurveParamsAt(c, 2);
  EXPECT_EQ(1, q.u);
  EXPECT_EQ(1, q.v);
  // Tangent: one-sided at the start, blended central differences inside.
  const SpacePoint t0 = CurveTangentAt(c, 0);
  EXPECT_EQ(1, t0.x);
  EXPECT_EQ(0, t0.y);
  const SpacePoint t1 = CurveTangentAt(c, 1);  // at sample 1: D1 = (P1 - P0) / 1, D2 = (P2 - P0) / 3
  EXPECT_NEAR(1.0 / 3, t1.x, 1e-15);
  EXPECT_NEAR(2.0 / 3, t1.y, 1e-15);
  // Two first samples at the same s: their plain difference.
  SurfaceCurve d = CurveThrough(plane, {{0, 0}, {0, 0}, {3, 0}});
  d.samples[1].x = 0.25;
  EXPECT_EQ(0.25, CurveTangentAt(d, 0).x);
}

TEST(Resample, StraightCurveGivesItsTwoEnds) {
  PlaneSurface plane;
  auto c = MakeStraightCurve(plane, {1, 1}, {5, 4});
  const PointList p = ResampleCurve(*c, 0.01);
  ASSERT_EQ(2u, p.size());
  EXPECT_EQ(0, p[0].s);
  EXPECT_EQ(1, p[0].x);
  EXPECT_EQ(CurveLength(*c), p[1].s);
  EXPECT_EQ(5, p[1].x);
  EXPECT_EQ(4, p[1].y);
  bool found = true;
  const CurveMotion motion = MotionOf(*c);
  const StripPoint end = FindNextPoint(p[1], *c, 0.01, &found, &motion);  // at the end already
  EXPECT_FALSE(found);
  EXPECT_EQ(CurveLength(*c), end.s);
  FindPreviousPoint(p[0], *c, 0.01, &found, &motion);
  EXPECT_FALSE(found);
}

TEST(Resample, EvenlyBentCurveSpacesItsPointsEvenly) {
  // An arc of radius 10 on a cylinder, over 2 radians; s is the angle. The arc leaves
  // its tangent line by a where 10 (1 - cos phi) = a.
  const double R = 10, a = 0.05;
  CylinderSurface cyl(R);
  std::vector<ParamPoint> params;
  for (int k = 0; k < 100; ++k) params.push_back({2.0 * k / 99, 0});
  const SurfaceCurve c = CurveThrough(cyl, params);
  const double phi = std::acos(1 - a / R);
  StripPoint p;
  p.s = 0;
  const SpacePoint start = CurvePointAt(c, 0);
  p.x = start.x, p.y = start.y, p.z = start.z;
  int found = 0;
  bool ok = true;
  const CurveMotion motion = MotionOf(c);
  while (true) {
    const StripPoint next = FindNextPoint(p, c, a, &ok, &motion);
    if (!ok) break;
    ++found;
    // At the start the tangent is the first chord's direction, half a sample angle off
    // the arc's, so the first gap is longer; inside, the blended central differences
    // follow the arc.
    EXPECT_NEAR(phi, next.s - p.s, found == 1 ? 0.02 : 2e-3) << found;
    p = next;
  }
  EXPECT_EQ(int(2 / phi), found);
  const PointList r = ResampleCurve(c, a);
  ASSERT_EQ(std::size_t(found) + 2, r.size());
  EXPECT_EQ(0, r.front().s);
  EXPECT_EQ(2.0, r.back().s);
  // The backward pass keeps the order and spreads the short last gap of the forward
  // pass: the point before the end moves half-way to where the search from the end
  // puts it.
  const double lastForwardGap = 2.0 - found * phi;
  for (std::size_t k = 1; k < r.size(); ++k) {
    EXPECT_GT(r[k].s, r[k - 1].s);
    EXPECT_LT(r[k].s - r[k - 1].s, k == 1 ? phi + 0.02 : phi + 2e-3);
  }
  EXPECT_NEAR((phi + lastForwardGap) / 2, r.back().s - r[r.size() - 2].s, 2e-3);
}

TEST(Resample, TangentAlongTheXAxisUsesTheYAxisForItsFrame) {
  // Straight along x first, then bending away: the first point found lies where the
  // curve has left the x axis by the tolerance.
  PlaneSurface plane;
  std::vector<ParamPoint> params = {{0, 0}, {0.5, 0}, {1, 0}};
  for (int k = 1; k <= 20; ++k) params.push_back({1 + 0.1 * k, 0.01 * k * k});
  const SurfaceCurve c = CurveThrough(plane, params);
  ASSERT_EQ(1, CurveTangentAt(c, 0).x);
  ASSERT_EQ(0, CurveTangentAt(c, 0).y);
  StripPoint p;
  bool found = false;
  const CurveMotion motion = MotionOf(c);
  const StripPoint next = FindNextPoint(p, c, 0.05, &found, &motion);
  EXPECT_TRUE(found);
  EXPECT_NEAR(0.05, std::fabs(next.y), 1e-6);
}

TEST(Resample, LargeCurveParametersStillEnd) {
  // Around s = 1e9 neighbouring doubles lie about 1.2e-7 apart, so a bisection down to
  // 1e-8 has to stop when its midpoint no longer moves.
  CylinderSurface cyl(1e9);
  std::vector<ParamPoint> params;
  for (int k = 0; k < 100; ++k) params.push_back({0, 0});
  SurfaceCurve c = CurveThrough(cyl, params);
  for (int k = 0; k < 100; ++k) {  // an arc of a huge circle, s from 1e9 on
    c.samples[std::size_t(k)].u = 1e-3 * k;
    const SpacePoint p = cyl.Evaluate(c.samples[std::size_t(k)].u, 0);
    c.samples[std::size_t(k)].x = p.x, c.samples[std::size_t(k)].y = p.y, c.samples[std::size_t(k)].z = p.z;
    c.samples[std::size_t(k)].s = 1e9 + 1e-3 * k;
  }
  const PointList r = ResampleCurve(c, 1.0);
  EXPECT_GE(r.size(), 2u);
  EXPECT_EQ(c.samples.back().s, r.back().s);
}
