/*
 * Supplies the behaviour a surface has until it overrides it: one constant point, zero Christoffel
 * symbols (geodesics are then straight in the parameter plane) and no motion bound. The numerical
 * partials call the virtual Evaluate, so they follow an overriding surface.
 */
#include "ParaSurf.h"

#include <algorithm>
#include <cmath>

SpacePoint CPara_Surf::Evaluate(double, double) const { return SpacePoint{}; }

bool CPara_Surf::Christoffel(double, double, double out[8]) const {
  std::fill(out, out + 8, 0.0);
  return true;
}

ParamPoint CPara_Surf::Clamp_To_Domain(double u, double v) const {
  if (u < domain[0]) u = domain[0];
  else if (u > domain[1]) u = domain[1];
  if (v < domain[2]) v = domain[2];
  else if (v > domain[3]) v = domain[3];
  return ParamPoint{u, v};
}

bool CPara_Surf::Evaluate_Partials(double u, double v, SpacePoint d[3]) const {
  if (!In_Domain(u, v)) return false;
  // One-sided near the boundary so that no evaluation is clamped.
  auto partial = [&](double t, double lo, double hi, bool alongU, SpacePoint& out) {
    // A range of 10 gives h = 1e-5; at t = lo the interval is [lo, lo + h], hence the division by
    // b - a, not 2h.
    const double h = 1e-6 * std::max(1.0, hi - lo);
    double a = std::max(lo, t - h), b = std::min(hi, t + h);
    // A range of zero width would divide by zero.
    if (b <= a) {
      out = SpacePoint{};
      return;
    }
    const SpacePoint pa = alongU ? Evaluate(a, v) : Evaluate(u, a);
    const SpacePoint pb = alongU ? Evaluate(b, v) : Evaluate(u, b);
    out = SpacePoint{(pb.x - pa.x) / (b - a), (pb.y - pa.y) / (b - a), (pb.z - pa.z) / (b - a)};
  };
  d[0] = Evaluate(u, v);
  partial(u, domain[0], domain[1], true, d[1]);
  partial(v, domain[2], domain[3], false, d[2]);
  return true;
}

bool CPara_Surf::Motion_Bound(double, double, double, double, SurfaceMotion*) const { return false; }
