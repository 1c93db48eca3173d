#include "Sampling.h"

#include <algorithm>
#include <cmath>

namespace {

SpacePoint Sub(const SpacePoint& a, const SpacePoint& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(const SpacePoint& a, const SpacePoint& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
SpacePoint Cross(const SpacePoint& a, const SpacePoint& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
SpacePoint Stored(const CurveSample& c) { return {c.x, c.y, c.z}; }

/// Divides by d unless |d| < 1e-16.
SpacePoint Quotient(const SpacePoint& a, double d) {
  if (std::fabs(d) < 1e-16) return a;
  return {a.x / d, a.y / d, a.z / d};
}

SpacePoint Normalised(const SpacePoint& a) {
  const double len = std::sqrt(Dot(a, a));
  return len < 1e-16 ? a : SpacePoint{a.x / len, a.y / len, a.z / len};
}

/// Clamps s to the curve and finds the first sample i with s <= s(i).
std::size_t Locate(const SurfaceCurve& curve, double* s) {
  const std::vector<CurveSample>& c = curve.samples;
  *s = std::clamp(*s, c.front().s, c.back().s);
  auto it = std::lower_bound(c.begin(), c.end(), *s, [](const CurveSample& a, double t) { return a.s < t; });
  return std::size_t(it - c.begin());
}

/// The distance measure of the searches: squared distance from the tangent line at P,
/// minus the squared tolerance.
struct TangentLine {
  SpacePoint P, N1, N2;
  double a2;
  TangentLine(const SurfaceCurve& curve, double s, const SpacePoint& point, double tolerance) : P(point) {
    const SpacePoint T = Normalised(CurveTangentAt(curve, s));
    SpacePoint e{1, 0, 0};
    if (std::fabs(std::fabs(T.x) - 1) < 1e-6) e = SpacePoint{0, 1, 0};
    const double along = Dot(e, T);
    N1 = Normalised(SpacePoint{e.x - along * T.x, e.y - along * T.y, e.z - along * T.z});
    N2 = Cross(T, N1);
    a2 = tolerance * tolerance;
  }
  double f(const SpacePoint& Q) const {
    const SpacePoint d = Sub(Q, P);
    const double a = Dot(d, N1), b = Dot(d, N2);
    return a * a + b * b - a2;
  }
};

StripPoint MakePoint(const StripPoint& like, double s, const SpacePoint& q) {
  StripPoint r;
  r.vertex = like.vertex;
  r.s = s;
  r.x = q.x, r.y = q.y, r.z = q.z;
  return r;
}

/// The march of both searches: direction +1 towards the end, -1 towards the start.
StripPoint Search(const StripPoint& current, const SurfaceCurve& curve, double tolerance, int direction,
                  bool* found) {
  const double s0 = curve.samples.front().s, L = CurveLength(curve);
  const double sc = current.s;
  const double span = direction > 0 ? L - sc : sc - s0;
  const double stop = direction > 0 ? L : s0;
  const double unit = (L - s0) / 10000;
  const double steps = unit > 0 && span > 0 ? std::ceil(span / unit) : 0;
  *found = false;
  if (!(steps >= 1)) return MakePoint(current, stop, CurvePointAt(curve, stop));
  const long n = long(steps);
  const double h = span / double(n);

  const TangentLine line(curve, sc, SpacePoint{current.x, current.y, current.z}, tolerance);
  StripPoint result = current;
  result.u = result.v = 0;
  double fprev = -line.a2;
  for (long k = 0; k <= n; ++k) {
    const double s = result.s + direction * h;
    const SpacePoint Q = CurvePointAt(curve, s);
    const double f = line.f(Q);
    if (std::fabs(f) < 1e-8) {
      *found = true;
      return MakePoint(current, s, Q);
    }
    if (f * fprev < 0) {
      // Bisect between the last point before the crossing (near) and the trial (far).
      double near = result.s, far = s, fnear = fprev;
      while (std::fabs(far - near) >= 1e-8) {
        const double mid = (near + far) / 2;
        // With a large curve parameter the doubles around it can lie more than 1e-8
        // apart; the bracket then cannot get narrower.
        if (mid == near || mid == far) break;
        const SpacePoint M = CurvePointAt(curve, mid);
        const double fm = line.f(M);
        if (std::fabs(fm) < 1e-8) {
          *found = true;
          return MakePoint(current, mid, M);
        }
        if (fm * fnear <= 0) {
          far = mid;
        } else {
          near = mid;
          result = MakePoint(current, mid, M);
          fnear = fm;
        }
      }
      *found = true;
      return result;
    }
    result = MakePoint(current, s, Q);
    fprev = f;
  }
  return MakePoint(current, stop, CurvePointAt(curve, stop));
}

}  // namespace

double CurveLength(const SurfaceCurve& curve) { return curve.samples.back().s; }

SpacePoint CurvePointAt(const SurfaceCurve& curve, double s) {
  const std::size_t i = Locate(curve, &s);
  const std::vector<CurveSample>& c = curve.samples;
  if (i == 0) return Stored(c[0]);
  const double w = (s - c[i - 1].s) / (c[i].s - c[i - 1].s);
  return curve.surface->Evaluate((1 - w) * c[i - 1].u + w * c[i].u, (1 - w) * c[i - 1].v + w * c[i].v);
}

ParamPoint CurveParamsAt(const SurfaceCurve& curve, double s) {
  const std::size_t i = Locate(curve, &s);
  const std::vector<CurveSample>& c = curve.samples;
  if (i == 0) return ParamPoint{c[0].u, c[0].v};
  const double w = (s - c[i - 1].s) / (c[i].s - c[i - 1].s);
  return ParamPoint{(1 - w) * c[i - 1].u + w * c[i].u, (1 - w) * c[i - 1].v + w * c[i].v};
}

SpacePoint CurveTangentAt(const SurfaceCurve& curve, double s) {
  const std::vector<CurveSample>& c = curve.samples;
  if (c.size() < 2) return SpacePoint{};  // a single sample has no tangent
  const std::size_t i = Locate(curve, &s);
  if (i == 0) return Quotient(Sub(Stored(c[1]), Stored(c[0])), c[1].s - c[0].s);
  const std::size_t before = i >= 2 ? i - 2 : i - 1;
  const std::size_t after = i + 1 < c.size() ? i + 1 : i;
  const SpacePoint D1 = Quotient(Sub(Stored(c[i]), Stored(c[before])), c[i].s - c[before].s);
  const SpacePoint D2 = Quotient(Sub(Stored(c[after]), Stored(c[i - 1])), c[after].s - c[i - 1].s);
  const double z = (s - c[i - 1].s) / (c[i].s - c[i - 1].s);
  return SpacePoint{z * D2.x + (1 - z) * D1.x, z * D2.y + (1 - z) * D1.y, z * D2.z + (1 - z) * D1.z};
}

StripPoint FindNextPoint(const StripPoint& current, const SurfaceCurve& curve, double tolerance, bool* found) {
  return Search(current, curve, tolerance, +1, found);
}

StripPoint FindPreviousPoint(const StripPoint& current, const SurfaceCurve& curve, double tolerance, bool* found) {
  return Search(current, curve, tolerance, -1, found);
}

PointList ResampleCurve(const SurfaceCurve& curve, double tolerance) {
  PointList points;
  const double s0 = curve.samples.front().s, L = CurveLength(curve);
  points.push_back(MakePoint(StripPoint{}, s0, CurvePointAt(curve, s0)));
  while (true) {
    bool found = false;
    StripPoint next = FindNextPoint(points.back(), curve, tolerance, &found);
    next.u = next.v = 0;
    if (found && (next.s >= L || next.s <= points.back().s)) {
      // Found at (or, by rounding, past) the end: that is the end point itself. A search
      // that did not get ahead ends the pass too, rather than repeating itself forever.
      found = false;
      next = MakePoint(StripPoint{}, L, CurvePointAt(curve, L));
    }
    points.push_back(next);
    if (!found) break;
  }
  for (std::size_t k = points.size() - 1; k > 1; --k) {
    bool found = false;
    const StripPoint back = FindPreviousPoint(points[k], curve, tolerance, &found);
    const double s = (back.s + points[k - 1].s) / 2;
    points[k - 1] = MakePoint(StripPoint{}, s, CurvePointAt(curve, s));
  }
  return points;
}
