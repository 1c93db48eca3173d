// Strip construction: hull rulings, energies, the least-energy path and its ties, the
// strip's figures and the triangles' distance from the surface.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

#include "BSplineSurface.h"
#include "Strip.h"
#include "StripsFixtures.h"
#include "TestRandom.h"

using namespace fixtures;

namespace {

PointList Points(const std::vector<SpacePoint>& xyz) {
  PointList list;
  for (const SpacePoint& p : xyz) {
    StripPoint s;
    s.x = p.x, s.y = p.y, s.z = p.z;
    list.push_back(s);
  }
  return list;
}

/// Points along a line at y = `y`, x = 0, 1, 2, ...; z from the function.
PointList Row(int count, double y, double (*z)(double) = [](double) { return 0.0; }) {
  std::vector<SpacePoint> xyz;
  for (int k = 0; k < count; ++k) xyz.push_back({double(k), y, z(k)});
  return Points(xyz);
}

}  // namespace

TEST(Strip, HausdorffDistanceIsTheLargerOfBothWays) {
  const PointList A = Points({{0, 0, 0}, {1, 0, 0}});
  const PointList B = Points({{0, 1, 0}, {4, 0, 0}});
  EXPECT_EQ(3.0, HausdorffDistance(A, B));  // (4, 0, 0) is 3 from the nearest point of A
  EXPECT_EQ(3.0, HausdorffDistance(B, A));
}

TEST(Strip, HullRulingCases) {
  const SpacePoint P{0, 0, 0}, Q{0, 1, 0};
  struct Case {
    const char* name;
    std::vector<SpacePoint> n;
    bool hull;
  } cases[] = {
      {"fewer than three neighbours", {{1, 0, 0}, {-1, 0, 1}}, true},
      {"all in one plane with the ruling", {{1, 0, 0}, {-1, 0.5, 0}, {2, 1, 0}, {-3, 2, 0}}, true},
      {"all on one side", {{1, 0, 0}, {1, 1, 0.5}, {1, -1, -0.5}}, true},
      {"around the ruling", {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}}, false},
      {"within 1e-6 of a plane", {{1, 0, 5e-7}, {-1, 0, -5e-7}, {2, 3, 0}, {-2, 1, 4e-7}}, true},
      // The neighbours on the ruling's line never make a plane; the others surround it.
      {"on the line only", {{0, 2, 0}, {0, -1, 0}, {0, 5, 0}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.hull, IsHullRuling(c.n.data(), int(c.n.size()), P, Q, 1e-6));
  }
}

TEST(Strip, RulingsBeyondTwiceTheHausdorffDistanceAreInadmissible) {
  // Two parallel rows one apart in a plane: every ruling is on the hull (all points are
  // coplanar), but only those no longer than 2 are admissible: |i - j| <= 1.
  const PointList A = Row(10, 0), B = Row(10, 1);
  ASSERT_EQ(1.0, HausdorffDistance(A, B));
  const std::vector<std::uint8_t> adm = RulingAdmissibility(A, B, 0.1);
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) EXPECT_EQ(std::abs(i - j) <= 1, adm[std::size_t(i * 10 + j)] == 1) << i << ", " << j;
}

TEST(Strip, BendingEnergyOfAFold) {
  const SpacePoint P{0, 0, 0}, Q{0, 1, 0};
  // Flat on both sides of the ruling: no energy.
  EXPECT_NEAR(0.0, BendingEnergy(P, Q, {1, 0.5, 0}, {-1, 0.3, 0}), 1e-15);
  // A right-angle fold: sin^2 = 1, area(P, Q, q) = 1/2, |pq| = 1.
  EXPECT_NEAR(0.5, BendingEnergy(P, Q, {1, 0.5, 0}, {0, 0.5, 1}), 1e-15);
  // q on the ruling's line, or p on it: the impossible value.
  EXPECT_EQ(1e30, BendingEnergy(P, Q, {1, 0.5, 0}, {0, 2, 0}));
  EXPECT_EQ(1e30, BendingEnergy(P, Q, {0, 0.5, 0}, {1, 0.5, 0}));
}

TEST(Strip, EnergyTableMarksMissingConfigurations) {
  const PointList A = Row(3, 0), B = Row(3, 1);
  const EnergyTable E = BuildBendingEnergyTable(A, B);
  for (int k = 0; k < 4; ++k) EXPECT_EQ(0, E.at(0, 0, k));
  EXPECT_EQ(1e30, E.at(0, 1, 0));  // no point before a0
  EXPECT_EQ(1e30, E.at(2, 1, 2));  // no point after a2
  EXPECT_NEAR(0, E.at(1, 1, 0), 1e-15);
  EXPECT_EQ(1e30, E.at(1, 2, 3));  // no point after b2
}

TEST(Strip, EqualEnergiesFollowTheTieRules) {
  // All admissible and all energies exactly equal: along the first curve to its
  // second-last point, along the whole second curve, one step along the first.
  for (int m : {2, 3, 4, 6})
    for (int n : {2, 3, 5}) {
      SCOPED_TRACE(testing::Message() << m << " x " << n);
      EnergyTable E;
      E.m = m, E.n = n;
      E.e.assign(std::size_t(m * n * 4), 0.0);
      std::vector<std::uint8_t> expected(std::size_t(m - 2), 1);
      expected.insert(expected.end(), std::size_t(n - 1), 0);
      expected.push_back(1);
      EXPECT_EQ(expected, LeastEnergySteps(E));
    }
  // The same from geometry for m = n = 3: a flat strip, every ruling admissible.
  const std::vector<std::uint8_t> adm(9, 1);
  EXPECT_EQ((std::vector<std::uint8_t>{1, 0, 0, 1}), FindMinimumEnergySteps(Row(3, 0), Row(3, 1), adm));
}

TEST(Strip, TheWalkStaysInItsTableWhateverTheEnergies) {
  // Tables of every small size filled with NaN, infinities, the impossible value and
  // ordinary energies, and tables of one kind only: the steps always number m - 1 along
  // the first curve and n - 1 along the second (the walk never leaves the table).
  const double nan = std::nan(""), inf = HUGE_VAL;
  const double kinds[] = {nan, inf, -inf, 1e30, 0.25, 0};
  Lcg rng{11};
  for (int m = 1; m <= 7; ++m)
    for (int n = 1; n <= 7; ++n)
      for (int fill = -1; fill < 6; ++fill) {
        SCOPED_TRACE(testing::Message() << m << " x " << n << " fill " << fill);
        EnergyTable E;
        E.m = m, E.n = n;
        E.e.resize(std::size_t(m * n * 4));
        for (double& e : E.e) e = fill >= 0 ? kinds[fill] : kinds[int(rng.Unit() * 6)];
        const std::vector<std::uint8_t> steps = LeastEnergySteps(E);
        ASSERT_EQ(std::size_t(m + n - 2), steps.size());
        EXPECT_EQ(m - 1, std::count(steps.begin(), steps.end(), 1));
        EXPECT_EQ(n - 1, std::count(steps.begin(), steps.end(), 0));
      }
}

TEST(Strip, LeastEnergyPathEqualsExhaustiveSearch) {
  // Random bent curves of 2..6 points with random admissibility: the cost of the path
  // found equals the least cost over all monotone paths.
  Lcg rng{7};
  for (int m = 2; m <= 6; ++m)
    for (int n = 2; n <= 6; ++n) {
      SCOPED_TRACE(testing::Message() << m << " x " << n);
      std::vector<SpacePoint> a, b;
      for (int k = 0; k < m; ++k) a.push_back({double(k), rng.Unit() * 0.3, rng.Unit()});
      for (int k = 0; k < n; ++k) b.push_back({k * 1.3, 1 + rng.Unit() * 0.3, rng.Unit()});
      const PointList A = Points(a), B = Points(b);
      std::vector<std::uint8_t> adm(std::size_t(m * n));
      for (auto& f : adm) f = rng.Unit() < 0.7 ? 1 : 0;
      EnergyTable E = BuildBendingEnergyTable(A, B);
      for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
          if ((i || j) && !adm[std::size_t(i * n + j)])
            for (int k = 0; k < 4; ++k) E.at(i, j, k) += 10000;
      auto cost = [&](const std::vector<std::uint8_t>& steps) {
        double sum = 0;
        int i = 0, j = 0;
        for (std::size_t s = 0; s + 1 < steps.size(); ++s) {
          (steps[s] ? i : j)++;
          sum += E.at(i, j, 2 * (steps[s] == 0) + (steps[s + 1] == 0));
        }
        return sum;
      };
      double best = 1e300;
      std::vector<std::uint8_t> path;
      std::function<void(int, int)> walk = [&](int i, int j) {
        if (i == m - 1 && j == n - 1) {
          best = std::min(best, cost(path));
          return;
        }
        if (i < m - 1) path.push_back(1), walk(i + 1, j), path.pop_back();
        if (j < n - 1) path.push_back(0), walk(i, j + 1), path.pop_back();
      };
      walk(0, 0);
      const std::vector<std::uint8_t> steps = FindMinimumEnergySteps(A, B, adm);
      ASSERT_EQ(std::size_t(m + n - 2), steps.size());
      EXPECT_NEAR(best, cost(steps), 1e-9 * (1 + best));
    }
}

TEST(Strip, RulingEnergiesAreBendingEnergiesBitForBit) {
  // Random rows, and rows with coincident and collinear points (the impossible value).
  Lcg rng{3};
  for (int round = 0; round < 40; ++round) {
    const int m = 2 + round % 5, n = 2 + (round / 5) % 5;
    std::vector<SpacePoint> a, b;
    for (int k = 0; k < m; ++k) a.push_back({double(k), rng.Signed() * 0.3, rng.Signed()});
    for (int k = 0; k < n; ++k) b.push_back({k * 1.3, 1 + rng.Signed() * 0.3, rng.Signed()});
    if (round % 4 == 1) a[1] = a[0];                        // a point repeated
    if (round % 4 == 2) b[std::size_t(n - 1)] = {0, 0, 0};  // on a ruling's line
    if (round % 4 == 3) a = std::vector<SpacePoint>(std::size_t(m), SpacePoint{1, 1, 1});
    const PointList A = Points(a), B = Points(b);
    const EnergyTable E = BuildBendingEnergyTable(A, B);
    for (int i = 0; i < m; ++i)
      for (int j = 0; j < n; ++j) {
        double e[4];
        RulingEnergies(A, B, i, j, e);
        for (int k = 0; k < 4; ++k) {
          SCOPED_TRACE(testing::Message() << "round " << round << " ruling " << i << ", " << j << " k " << k);
          const double whole = E.at(i, j, k);
          EXPECT_EQ(std::memcmp(&whole, &e[k], sizeof(double)), 0) << whole << " vs " << e[k];
        }
      }
  }
}

TEST(Strip, WhatDecidesGivesTheWholeTablesPath) {
  // Random bent curves, many rulings inadmissible (so that the least-energy path often
  // has to pass some): the path from the entries that decide it is the whole table's.
  Lcg rng{5};
  int throughInadmissible = 0;
  for (int round = 0; round < 300; ++round) {
    const int m = 2 + int(rng.Unit() * 12), n = 2 + int(rng.Unit() * 12);
    std::vector<SpacePoint> a, b;
    for (int k = 0; k < m; ++k) a.push_back({double(k), rng.Signed() * 0.3, rng.Signed()});
    for (int k = 0; k < n; ++k) b.push_back({k * 1.1, 1 + rng.Signed() * 0.3, rng.Signed()});
    const PointList A = Points(a), B = Points(b);
    const double share = rng.Unit();
    std::vector<std::uint8_t> adm(std::size_t(m * n));
    for (auto& f : adm) f = rng.Unit() < share ? 1 : 0;
    const double reach = rng.Unit() * 3;  // rulings beyond it start without their entries
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << m << " x " << n << ", reach " << reach);
    bool notFinite = false;
    const std::vector<std::uint8_t> steps = FindMinimumEnergySteps(A, B, adm);
    EXPECT_EQ(steps, DecidingEnergySteps(A, B, adm, reach, &notFinite));
    EXPECT_FALSE(notFinite);
    int i = 0, j = 0;
    bool passes = false;
    for (std::size_t k = 0; k + 1 < steps.size(); ++k) {
      (steps[k] ? i : j)++;
      passes = passes || !adm[std::size_t(i * n + j)];
    }
    throughInadmissible += passes;
  }
  EXPECT_GT(throughInadmissible, 50);
}

TEST(Strip, MeasureCountsInteriorRulingsOnly) {
  const PointList A2 = Row(2, 0), B1 = Row(1, 1), B2 = Row(2, 1, [](double x) { return x; });
  const StripMeasure none = MeasureStrip(A2, B1, {1});
  EXPECT_EQ(0, none.bridge);
  EXPECT_EQ(0, none.energy);
  // m = n = 2, steps 1, 0: the one interior ruling is a1-b0.
  const StripMeasure one = MeasureStrip(A2, B2, {1, 0});
  EXPECT_DOUBLE_EQ(std::sqrt(2.0), one.bridge);
  EXPECT_DOUBLE_EQ(BendingEnergy({1, 0, 0}, {0, 1, 0}, {0, 0, 0}, {1, 1, 1}), one.energy);
}

TEST(Strip, BuildStripMakesOneTriangleAStep) {
  PlaneSurface plane;
  PointList A = Row(4, 0), B = Row(3, 2);
  long v = 0;
  for (PointList* list : {&A, &B})
    for (StripPoint& p : *list) p.vertex = ++v, p.u = p.x, p.v = p.y;
  Strip strip;
  const StripMeasure m = BuildStrip(A, B, 7, plane, 0.1, strip);
  ASSERT_EQ(5u, strip.triangles.size());
  int i = 0, j = 0;
  for (const StripTriangle& t : strip.triangles) {
    EXPECT_EQ(7, t.strip);
    EXPECT_EQ(A[std::size_t(i)].vertex, t.corner[0].vertex);
    EXPECT_EQ(B[std::size_t(j)].vertex, t.corner[1].vertex);
    const bool alongFirst = t.corner[2].vertex <= 4;
    EXPECT_EQ(alongFirst ? A[std::size_t(++i)].vertex : B[std::size_t(++j)].vertex, t.corner[2].vertex);
    EXPECT_NEAR(0, t.error, 1e-12);
  }
  EXPECT_EQ(3, i);
  EXPECT_EQ(2, j);
  EXPECT_EQ(m.bridge, strip.bridge);
  EXPECT_GT(m.bridge, 0);
  EXPECT_NEAR(0, m.energy, 1e-15);
}

TEST(Strip, TriangleErrorIsTheDistanceFromTheSurface) {
  // A plane whose parametrisation is far from affine: a flat triangle of surface points
  // lies in the surface, though S at its interpolated parameters is far from it.
  std::vector<SpacePoint> net;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      const double a = i / 3.0, b = j / 3.0;
      net.push_back({10 * a * a + 2 * b, 8 * b + 3 * a * b * b, 0});
    }
  const std::vector<double> K = {0, 0, 0, 0, 1, 1, 1, 1};
  auto s = CB_Spline_Surface::Create(net.data(), 3, 3, 4, 4, K.data(), K.data());
  StripTriangle t;
  const ParamPoint uv[3] = {{0.1, 0.1}, {0.9, 0.2}, {0.4, 0.95}};
  for (int k = 0; k < 3; ++k) {
    const SpacePoint p = s->Evaluate(uv[k].u, uv[k].v);
    t.corner[k].x = p.x, t.corner[k].y = p.y, t.corner[k].z = p.z;
    t.corner[k].u = uv[k].u, t.corner[k].v = uv[k].v;
  }
  EXPECT_LT(TriangleError(t, *s), 1e-9);
  const SpacePoint mid = s->Evaluate((0.1 + 0.9) / 2, (0.1 + 0.2) / 2);
  const double naive = std::hypot(mid.x - (t.corner[0].x + t.corner[1].x) / 2, mid.y - (t.corner[0].y + t.corner[1].y) / 2);
  EXPECT_GT(naive, 0.5);
  // Above the plane by 0.3: that distance, wherever the projection starts.
  EXPECT_NEAR(0.3, DistanceToSurface({4, 3, 0.3}, 0.9, 0.9, *s), 1e-12);
}
