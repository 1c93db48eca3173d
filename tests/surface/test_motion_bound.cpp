// The bounds of a surface's motion over a box, against sampled points, partials and
// second differences of the surface itself.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "SurfaceFixtures.h"
#include "TestRandom.h"

using namespace fixtures;

namespace {

/// Degree 2 x 3 with a double interior knot in v (still continuously differentiable).
std::unique_ptr<CB_Spline_Surface> DoubleKnot() {
  std::vector<SpacePoint> net;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 6; ++j) net.push_back({1.5 * i, 1.0 * j, std::sin(1.3 * i + 0.7 * j) * (1 + 0.3 * i)});
  return Make(net, 2, 3, 4, 6, {0, 0, 0, 0.3, 1, 1, 1}, {0, 0, 0, 0, 0.5, 0.5, 1, 1, 1, 1});
}

/// Degree 1 in u with an interior knot at 0.5: a crease along u = 0.5.
std::unique_ptr<CB_Spline_Surface> Crease() {
  return Make({{0, 0, 0}, {0, 10, 0}, {5, 0, 3}, {5, 10, 2}, {10, 0, 0}, {10, 10, 1}}, 1, 1, 3, 2,
              {0, 0, 0.5, 1, 1}, {0, 0, 1, 1});
}

}  // namespace

TEST(MotionBound, HoldsForPointsPartialsAndSecondDifferences) {
  const double px[] = {0, 0.1, 0.3, 4}, pz[] = {0, 0.8, -0.6, 0.4};
  auto gentle = DesignSurface(1.0);
  auto steep = DesignSurface(3.0);
  auto uneven = BezierExtrusion(px, pz, 2.0);
  auto doubleKnot = DoubleKnot();
  auto crease = Crease();
  const struct {
    const char* name;
    CB_Spline_Surface* s;
  } rows[] = {{"bicubic", gentle.get()},
              {"bicubic with large heights", steep.get()},
              {"extrusion with uneven speed", uneven.get()},
              {"double knot", doubleKnot.get()},
              {"crease", crease.get()}};
  Lcg rng{31};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    const CB_Spline_Surface& s = *r.s;
    const double w = s.domain[1] - s.domain[0], h = s.domain[3] - s.domain[2];
    int bent = 0;
    for (int box = 0; box < 60; ++box) {
      // Boxes from tiny to the whole domain, some reaching beyond it.
      const double size = std::pow(10.0, -3 + 3.5 * rng.Unit());
      const double u0 = s.domain[0] - 0.05 * w + 1.1 * w * rng.Unit(), v0 = s.domain[2] - 0.05 * h + 1.1 * h * rng.Unit();
      const double u1 = u0 + size * w, v1 = v0 + size * h;
      SurfaceMotion b;
      ASSERT_TRUE(s.Motion_Bound(u0, u1, v0, v1, &b));
      auto inside = [&](double a, double c) { return s.Clamp_To_Domain(u0 + (u1 - u0) * a, v0 + (v1 - v0) * c); };
      for (int k = 0; k < 30; ++k) {
        const ParamPoint p = inside(rng.Unit(), rng.Unit()), q = inside(rng.Unit(), rng.Unit());
        const double apart = std::hypot(p.u - q.u, p.v - q.v);
        EXPECT_LE(Length(Sub(s.Evaluate(p.u, p.v), s.Evaluate(q.u, q.v))), b.rate * apart + b.slack);
        SpacePoint d[3];
        ASSERT_TRUE(s.Evaluate_Partials(p.u, p.v, d));
        EXPECT_LE(std::hypot(Length(d[1]), Length(d[2])), b.rate);
        if (!std::isfinite(b.bend)) continue;
        // Second difference along a unit direction, where the whole stencil is in the box.
        const double angle = 2 * M_PI * rng.Unit(), du = std::cos(angle), dv = std::sin(angle);
        const double step = 1e-3 * std::min(u1 - u0, v1 - v0);
        const ParamPoint c = inside(0.5, 0.5);
        if (c.u - step < s.domain[0] || c.u + step > s.domain[1] || c.v - step < s.domain[2] || c.v + step > s.domain[3])
          continue;
        const SpacePoint a = s.Evaluate(c.u - step * du, c.v - step * dv), m = s.Evaluate(c.u, c.v),
                         z = s.Evaluate(c.u + step * du, c.v + step * dv);
        const SpacePoint second{(a.x - 2 * m.x + z.x) / (step * step), (a.y - 2 * m.y + z.y) / (step * step),
                                (a.z - 2 * m.z + z.z) / (step * step)};
        EXPECT_LE(Length(second), b.bend * 1.001 + 1e-6 + 8 * b.slack / (step * step));
        ++bent;
      }
      // A crease inside the box leaves no second-order bound.
      if (r.s == crease.get()) {
        EXPECT_EQ(!(u0 <= 0.5 && u1 >= 0.5), std::isfinite(b.bend)) << u0 << " " << u1;
      } else {
        EXPECT_TRUE(std::isfinite(b.bend));
      }
    }
    EXPECT_GT(bent, 0);
  }
}
