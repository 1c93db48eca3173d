#include "Sampling.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

SpacePoint Stored(const CurveSample& c) { return {c.x, c.y, c.z}; }

/// A point counts as lying at the tolerance a from the tangent line when its squared
/// distance differs from a^2 by less than this fraction of a^2 (its distance from a by
/// less than half that fraction of a), whatever the unit of the coordinates.
constexpr double kAtTolerance = 1e-7;
/// The bisection of a crossing stops when its bracket is narrower than this fraction of
/// the curve's parameter length.
constexpr double kBracket = 1e-8;

/// Divides by d unless d is 0.
SpacePoint Quotient(const SpacePoint& a, double d) {
  if (d == 0) return a;
  return {a.x / d, a.y / d, a.z / d};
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
  double near;  // |f| below this counts as 0
  TangentLine(const SurfaceCurve& curve, double s, const SpacePoint& point, double tolerance) : P(point) {
    const SpacePoint T = Unit(CurveTangentAt(curve, s));
    SpacePoint e{1, 0, 0};
    if (std::fabs(std::fabs(T.x) - 1) < 1e-6) e = SpacePoint{0, 1, 0};
    const double along = Dot(e, T);
    N1 = Unit(SpacePoint{e.x - along * T.x, e.y - along * T.y, e.z - along * T.z});
    N2 = Cross(T, N1);
    a2 = tolerance * tolerance;
    near = kAtTolerance * a2;
  }
  /// True when f = `value` counts as lying at the tolerance.
  bool AtTolerance(double value) const { return std::fabs(value) < near; }
  double f(const SpacePoint& Q) const {
    const SpacePoint d = Sub(Q, P);
    const double a = Dot(d, N1), b = Dot(d, N2);
    return a * a + b * b - a2;
  }
  // For the bounded march: the distance from the line as measured by f (the length of
  // the projection onto N1, N2), and a bound of that projection's norm.
  double Distance(const SpacePoint& Q) const {
    const SpacePoint d = Sub(Q, P);
    const double a = Dot(d, N1), b = Dot(d, N2);
    return std::sqrt(a * a + b * b);
  }
  double ProjectionNorm() const {
    // The largest eigenvalue of [[N1.N1, N1.N2], [N1.N2, N2.N2]] (Gershgorin).
    return std::sqrt(std::max(Dot(N1, N1), Dot(N2, N2)) + std::fabs(Dot(N1, N2))) * (1 + 1e-12);
  }
};

double MaxNorm(const SpacePoint& a) { return std::max({std::fabs(a.x), std::fabs(a.y), std::fabs(a.z)}); }

/// Which trials of a march need not be tried. From the last trial made (or the start) at
/// s with point Q, the projection e(t) = Pi (Q(t) - P) of the curve onto the plane at
/// right angles to the tangent line moves, within a piece that starts at s_i with the
/// velocity w, as e(s) + Pi w (t - s) plus at most Pi's norm times
/// bend/2 |(t - s_i)^2 - (s - s_i)^2| + slope |t - s|, and by at most rate |t - s| where
/// no bend is known; the pieces add up. A trial whose bound stays below
/// a sqrt(1 - 2 kAtTolerance) lies nearer the line than that, so its f would be below
/// -kAtTolerance a^2: no crossing and nothing found there, and the march may leave it out.
class MarchBound {
 public:
  MarchBound(const SurfaceCurve& curve, const CurveMotion& motion, const TangentLine& line, double tolerance,
             int direction)
      : m_c(curve.samples), m_surface(curve.surface), m_motion(motion), m_line(line), m_forward(direction > 0),
        m_norm(line.ProjectionNorm()) {
    // A trial is left out only where f < -kAtTolerance a^2 for sure; f carries a rounding
    // error of a few units of a^2's last place, and the margin doubles the fraction.
    m_safe = tolerance * std::sqrt(std::max(0.0, 1 - 1e-12 - 2 * kAtTolerance));
  }

  /// Starts again from a point Q of the curve at s.
  void Restart(double s, const SpacePoint& Q) {
    const SpacePoint d = Sub(Q, m_line.P);
    m_e[0] = Dot(d, m_line.N1);
    m_e[1] = Dot(d, m_line.N2);
    m_r = m_norm * m_motion.slack + 1e-12 * (1 + MaxNorm(Q) + MaxNorm(m_line.P));
    m_ok = std::isfinite(m_e[0]) && std::isfinite(m_e[1]);
    m_s = std::clamp(s, m_c.front().s, m_c.back().s);
    // The piece the march moves into from m_s.
    const auto beyond = m_forward ? std::upper_bound(m_c.begin(), m_c.end(), m_s, [](double t, const CurveSample& c) {
      return t < c.s;
    })
                                  : std::lower_bound(m_c.begin(), m_c.end(), m_s, [](const CurveSample& c, double t) {
                                      return c.s < t;
                                    });
    m_piece = std::size_t(beyond - m_c.begin());
    m_have = false;
    m_virtual = false;
    UseVelocityHere();
    Fast();
  }

  /// True when the trial at s (beyond the last one asked about) need not be tried.
  /// Trials before this (forward; after it, backward) need no test at all, for now.
  double FastLimit() const { return m_fast; }
  bool Skips(double s) {
    if (!m_ok) return false;
    if (!m_forward && !(s > m_c.front().s)) return false;  // the stored first sample
    const double t = std::clamp(s, m_c.front().s, m_c.back().s);
    if (m_forward ? t < m_fast : t > m_fast) return true;
    // Move the bound to the start of the piece that holds t.
    bool moved = false;
    if (m_forward) {
      while (m_piece < m_c.size() && t > m_c[m_piece].s)
        Advance(m_c[m_piece].s), ++m_piece, m_have = false, m_virtual = false, moved = true;
      if (m_piece >= m_c.size()) return Below(m_e[0], m_e[1], m_r);
    } else {
      while (m_piece >= 1 && t < m_c[m_piece - 1].s)
        Advance(m_c[m_piece - 1].s), --m_piece, m_have = false, m_virtual = false, moved = true;
      if (m_piece < 1) return Below(m_e[0], m_e[1], m_r);
    }
    if (moved) {
      Fast();
      if (m_forward ? t < m_fast : t > m_fast) return true;
    }
    double e0, e1, r;
    Reach(t, &e0, &e1, &r);
    return Below(e0, e1, r);
  }

 private:
  // m_fast: how far within the current piece the bound, with |e + g dt| taken as
  // |e| + |g| |dt|, stays below the limit (from m_s on; none when not at all).
  void Fast() {
    m_fast = m_forward ? -HUGE_VAL : HUGE_VAL;
    if (!m_ok) return;
    const std::size_t i = m_piece;
    if (i < 1 || i >= m_c.size()) return;
    LoadVelocity();
    const double A = std::sqrt(m_e[0] * m_e[0] + m_e[1] * m_e[1]) * (1 + 1e-12) + m_r * (1 + 1e-9) +
                     1e-12 * (1 + m_safe);
    const double room = m_safe - A;
    if (!(room > 0)) return;
    // The bound at distance x from m_s: A + B x + C x^2.
    double B, C = 0;
    if (std::isfinite(m_motion.bend[i])) {
      if (m_virtual) {
        // From the velocity at m_s itself: |a^2 - b^2| = x^2 either way.
        B = std::sqrt(m_g[0] * m_g[0] + m_g[1] * m_g[1]) * (1 + 1e-12) + m_norm * m_slope * (1 + 1e-9);
        C = 0.5 * m_norm * m_motion.bend[i] * (1 + 1e-9);
      } else {
        const double b = m_s - m_c[i - 1].s;  // >= 0
        B = std::sqrt(m_g[0] * m_g[0] + m_g[1] * m_g[1]) * (1 + 1e-12) +
            m_norm * (m_motion.slope[i] + m_motion.bend[i] * b) * (1 + 1e-9);
        // Forward, |a^2 - b^2| = 2 b x + x^2; backward (x <= b) it is at most 2 b x.
        if (m_forward) C = 0.5 * m_norm * m_motion.bend[i] * (1 + 1e-9);
      }
    } else {
      B = m_norm * m_motion.rate[i] * (1 + 1e-9);
    }
    double x;
    if (C > 0) x = 2 * room / (B + std::sqrt(B * B + 4 * C * room));
    else if (B > 0) x = room / B;
    else x = HUGE_VAL;
    x *= 1 - 1e-9;
    if (!(x > 0)) return;
    // Back by a few units of the last place, for the rounding of m_s +- x.
    if (m_forward) {
      const double f = std::min(m_s + x, m_c[i].s);
      m_fast = f - 4e-16 * std::fabs(f);
    } else {
      const double f = std::max(m_s - x, m_c[i - 1].s);
      m_fast = f + 4e-16 * std::fabs(f);
    }
  }

  bool Below(double e0, double e1, double r) const {
    const double bound = std::sqrt(e0 * e0 + e1 * e1) * (1 + 1e-12) + r * (1 + 1e-9);
    return bound + 1e-12 * (1 + m_safe) < m_safe;
  }
  // The projected velocity the bound starts from: at the piece's start, or at m_s.
  void LoadVelocity() {
    if (m_have) return;
    const SpacePoint& w = m_virtual ? m_velocity : m_motion.velocity[m_piece];
    m_g[0] = Dot(w, m_line.N1);
    m_g[1] = Dot(w, m_line.N2);
    m_have = true;
  }
  // When the piece is smooth and inside the domain: the curve's velocity at m_s from the
  // surface's partials there (with the same bound of its rounding as the piece's), so
  // that the bound no longer grows with the way from the piece's start.
  void UseVelocityHere() {
    const std::size_t i = m_piece;
    if (i < 1 || i >= m_c.size() || !std::isfinite(m_motion.bend[i])) return;
    const CurveSample &c0 = m_c[i - 1], &c1 = m_c[i];
    const double ds = c1.s - c0.s;
    if (!(ds > 0)) return;
    const double w = std::clamp((m_s - c0.s) / ds, 0.0, 1.0);
    const double u = (1 - w) * c0.u + w * c1.u, v = (1 - w) * c0.v + w * c1.v;
    SpacePoint d[3];
    if (!m_surface->In_Domain(u, v) || !m_surface->Evaluate_Partials(u, v, d)) return;
    const double su = (c1.u - c0.u) / ds, sv = (c1.v - c0.v) / ds;
    const SpacePoint velocity{d[1].x * su + d[2].x * sv, d[1].y * su + d[2].y * sv, d[1].z * su + d[2].z * sv};
    if (!(std::isfinite(velocity.x) && std::isfinite(velocity.y) && std::isfinite(velocity.z))) return;
    // The rounding of (u, v) moves the partials by at most bend times its size.
    const double speed = std::sqrt(su * su + sv * sv);
    m_slope = m_motion.slope[i] + 1e-12 * (1 + MaxNorm(velocity)) +
              m_motion.bend[i] / std::max(speed * speed, 1e-300) * speed * 1e-12 * (1 + std::fabs(u) + std::fabs(v));
    if (!std::isfinite(m_slope)) return;
    m_velocity = velocity;
    m_virtual = true;
    m_virtualStart = m_s;
    m_have = false;
  }
  // The bound's centre and radius at t within the current piece.
  void Reach(double t, double* e0, double* e1, double* r) {
    const std::size_t i = m_piece;
    LoadVelocity();
    const double dt = t - m_s;
    if (std::isfinite(m_motion.bend[i])) {
      const double start = m_virtual ? m_virtualStart : m_c[i - 1].s;
      const double a = t - start, b = m_s - start;
      const double slope = m_virtual ? m_slope : m_motion.slope[i];
      *e0 = m_e[0] + m_g[0] * dt;
      *e1 = m_e[1] + m_g[1] * dt;
      *r = m_r + m_norm * (0.5 * m_motion.bend[i] * std::fabs(a * a - b * b) + slope * std::fabs(dt));
    } else {
      *e0 = m_e[0];
      *e1 = m_e[1];
      *r = m_r + m_norm * m_motion.rate[i] * std::fabs(dt);
    }
  }
  void Advance(double t) {
    double e0, e1, r;
    Reach(t, &e0, &e1, &r);
    m_e[0] = e0, m_e[1] = e1, m_r = r, m_s = t;
    m_ok = m_ok && std::isfinite(e0) && std::isfinite(e1) && std::isfinite(r);
  }

  const std::vector<CurveSample>& m_c;
  const CPara_Surf* m_surface;
  const CurveMotion& m_motion;
  const TangentLine& m_line;
  bool m_forward;
  double m_norm;
  double m_safe = 0;
  // The bound at m_s: centre m_e, radius m_r; the march moves through piece m_piece.
  double m_e[2] = {0, 0}, m_r = 0, m_s = 0;
  std::size_t m_piece = 0;
  bool m_ok = false;
  double m_g[2] = {0, 0};  // Pi times the velocity the bound starts from
  bool m_have = false;
  // The velocity at m_virtualStart (= m_s of the last restart) within the current piece.
  bool m_virtual = false;
  double m_virtualStart = 0, m_slope = 0;
  SpacePoint m_velocity;
  double m_fast = 0;  // trials before it (forward; after it, backward) need no test
};

StripPoint MakePoint(const StripPoint& like, double s, const SpacePoint& q) {
  StripPoint r;
  r.vertex = like.vertex;
  r.s = s;
  r.x = q.x, r.y = q.y, r.z = q.z;
  return r;
}

/// Bisects between the last point before a crossing of the tolerance (`near`, where f is
/// `fnear`) and the trial after it (at `far`) until they lie less than kBracket of the
/// curve's parameter length apart, and gives the last point found before the crossing,
/// or a point at the tolerance.
StripPoint BisectCrossing(const StripPoint& current, const SurfaceCurve& curve, const TangentLine& line, StripPoint near,
                          double fnear, double far) {
  const double narrowest = kBracket * (CurveLength(curve) - curve.samples.front().s);
  while (std::fabs(far - near.s) >= narrowest) {
    const double mid = (near.s + far) / 2;
    // With a large curve parameter the doubles around it can lie farther apart than that;
    // the bracket then cannot get narrower.
    if (mid == near.s || mid == far) break;
    const SpacePoint M = CurvePointAt(curve, mid);
    const double fm = line.f(M);
    if (line.AtTolerance(fm)) return MakePoint(current, mid, M);
    if (fm * fnear <= 0) {
      far = mid;
    } else {
      near = MakePoint(current, mid, M);
      fnear = fm;
    }
  }
  return near;
}

/// After a trial at *last that the bound left out: runs on through the trials after it
/// that need no test at all (they lie before the bound's fast limit), up to trial n.
/// Returns the number of the last trial passed.
long RunThroughFastTrials(const MarchBound& bound, int direction, double h, long n, long k, double* last) {
  const double fast = bound.FastLimit();
  if (direction > 0) {
    for (double next = *last + h; k < n && next < fast; next = *last + h) *last = next, ++k;
  } else {
    for (double next = *last - h; k < n && next > fast; next = *last - h) *last = next, ++k;
  }
  return k;
}

/// The march of both searches: direction +1 towards the end, -1 towards the start. With
/// a valid motion bound it leaves out trials that cannot stop it (see MarchBound), and
/// evaluates a left-out trial when the one after it brackets the crossing; without one
/// it makes every trial.
StripPoint Search(const StripPoint& current, const SurfaceCurve& curve, double tolerance, int direction, bool* found,
                  const CurveMotion* motion) {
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
  std::optional<MarchBound> bound;
  if (motion && motion->valid) {
    bound.emplace(curve, *motion, line, tolerance, direction);
    // The start as the curve's interpolation gives it (the stored first sample may differ).
    const ParamPoint q = CurveParamsAt(curve, sc);
    bound->Restart(sc, curve.surface->Evaluate(q.u, q.v));
  }
  StripPoint result = current;  // the last trial made (at first the start)
  result.u = result.v = 0;
  double fprev = -line.a2;
  bool resultLeftOut = false;  // a trial after `result`, at `last`, was left out
  double last = result.s;
  for (long k = 0; k <= n; ++k) {
    const double s = last + direction * h;
    if (bound && bound->Skips(s)) {
      last = s;
      resultLeftOut = true;
      k = RunThroughFastTrials(*bound, direction, h, n, k, &last);
      continue;
    }
    const SpacePoint Q = CurvePointAt(curve, s);
    const double f = line.f(Q);
    if (line.AtTolerance(f)) {
      *found = true;
      return MakePoint(current, s, Q);
    }
    if (f * fprev < 0) {
      if (resultLeftOut) {
        result = MakePoint(current, last, CurvePointAt(curve, last));
        fprev = line.f(SpacePoint{result.x, result.y, result.z});
      }
      *found = true;
      return BisectCrossing(current, curve, line, result, fprev, s);
    }
    result = MakePoint(current, s, Q);
    fprev = f;
    last = s;
    resultLeftOut = false;
    if (bound) {
      if (std::isfinite(f)) bound->Restart(s, Q);
      else bound.reset();  // march on making every trial
    }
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

CurveMotion MotionOf(const SurfaceCurve& curve) {
  CurveMotion m;
  const std::vector<CurveSample>& c = curve.samples;
  if (c.size() < 2 || !curve.surface) return m;
  const std::size_t K = c.size();
  m.rate.assign(K, 0.0);
  m.bend.assign(K, 0.0);
  m.slope.assign(K, 0.0);
  m.velocity.assign(K, SpacePoint{});
  double slack = 0;
  for (std::size_t i = 1; i < K; ++i) {
    const double ds = c[i].s - c[i - 1].s;
    if (!(ds > 0)) continue;  // a piece of no length is never interpolated
    const double du = c[i].u - c[i - 1].u, dv = c[i].v - c[i - 1].v;
    // The interpolated parameters can stray from the segment by their rounding.
    const double reach = 1e-12 * (1 + std::fabs(c[i].u) + std::fabs(c[i].v) + std::fabs(c[i - 1].u) +
                                  std::fabs(c[i - 1].v));
    SurfaceMotion b;
    if (!curve.surface->Motion_Bound(std::min(c[i].u, c[i - 1].u) - reach, std::max(c[i].u, c[i - 1].u) + reach,
                                     std::min(c[i].v, c[i - 1].v) - reach, std::max(c[i].v, c[i - 1].v) + reach, &b))
      return CurveMotion{};
    // d(u, v)/ds in this piece, and its length.
    const double su = du / ds, sv = dv / ds;
    const double speed = std::sqrt(su * su + sv * sv) * (1 + 1e-12);
    m.rate[i] = b.rate * speed;
    m.bend[i] = HUGE_VAL;
    // The second-order bound needs the piece inside the domain: where Evaluate clamps,
    // the points do not move with the partials.
    const bool inside = curve.surface->In_Domain(c[i - 1].u, c[i - 1].v) && curve.surface->In_Domain(c[i].u, c[i].v);
    SpacePoint d[3];
    if (std::isfinite(b.bend) && inside && curve.surface->Evaluate_Partials(c[i - 1].u, c[i - 1].v, d)) {
      const SpacePoint w{d[1].x * su + d[2].x * sv, d[1].y * su + d[2].y * sv, d[1].z * su + d[2].z * sv};
      if (std::isfinite(w.x) && std::isfinite(w.y) && std::isfinite(w.z)) {
        m.velocity[i] = w;
        m.bend[i] = b.bend * speed * speed;
        m.slope[i] = b.slope * speed + 1e-12 * (1 + MaxNorm(w));
      }
    }
    slack = std::max(slack, b.slack + 2 * b.rate * reach);
    if (!std::isfinite(m.rate[i]) || !std::isfinite(slack)) return CurveMotion{};
  }
  m.slack = slack;
  m.valid = true;
  return m;
}

StripPoint FindNextPoint(const StripPoint& current, const SurfaceCurve& curve, double tolerance, bool* found,
                         const CurveMotion* motion) {
  return Search(current, curve, tolerance, +1, found, motion);
}

StripPoint FindPreviousPoint(const StripPoint& current, const SurfaceCurve& curve, double tolerance, bool* found,
                             const CurveMotion* motion) {
  return Search(current, curve, tolerance, -1, found, motion);
}

PointList ResampleCurve(const SurfaceCurve& curve, double tolerance, SearchMethod method) {
  PointList points;
  CurveMotion bounds;
  if (method == SearchMethod::Bounded) bounds = MotionOf(curve);
  const CurveMotion* motion = bounds.valid ? &bounds : nullptr;
  const double s0 = curve.samples.front().s, L = CurveLength(curve);
  points.push_back(MakePoint(StripPoint{}, s0, CurvePointAt(curve, s0)));
  while (true) {
    bool found = false;
    StripPoint next = FindNextPoint(points.back(), curve, tolerance, &found, motion);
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
    const StripPoint back = FindPreviousPoint(points[k], curve, tolerance, &found, motion);
    const double s = (back.s + points[k - 1].s) / 2;
    points[k - 1] = MakePoint(StripPoint{}, s, CurvePointAt(curve, s));
  }
  return points;
}
