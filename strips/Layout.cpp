#include "Layout.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Parallel.h"

namespace {

// A curve's length on the surface counts as none below this fraction of the surface's size.
constexpr double kNoLength = 1e-12;
// Two consecutive curves coincide when no sample of either lies farther from the other
// than this fraction of the domain's diagonal, or the strip between them covers less
// than this fraction of the domain's area.
constexpr double kNoArea = 1e-9;

struct P2 {
  double u, v;
};

P2 At(const CurveSample& c) { return {c.u, c.v}; }

double Orient(P2 a, P2 b, P2 c) { return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u); }

bool Within(double a, double b, double c) { return std::min(a, b) <= c && c <= std::max(a, b); }

/// True when the closed segments ab and cd share a point.
bool SegmentsMeet(P2 a, P2 b, P2 c, P2 d) {
  if (std::max(a.u, b.u) < std::min(c.u, d.u) || std::max(c.u, d.u) < std::min(a.u, b.u) ||
      std::max(a.v, b.v) < std::min(c.v, d.v) || std::max(c.v, d.v) < std::min(a.v, b.v))
    return false;
  const double o1 = Orient(a, b, c), o2 = Orient(a, b, d), o3 = Orient(c, d, a), o4 = Orient(c, d, b);
  if (((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0))) return true;
  auto onSegment = [](P2 p, P2 q, P2 r) { return Within(p.u, q.u, r.u) && Within(p.v, q.v, r.v); };
  return (o1 == 0 && onSegment(a, b, c)) || (o2 == 0 && onSegment(a, b, d)) || (o3 == 0 && onSegment(c, d, a)) ||
         (o4 == 0 && onSegment(c, d, b));
}

/// True when the closed segments cross properly (each one's ends on either side of the other).
bool SegmentsCross(P2 a, P2 b, P2 c, P2 d) {
  const double o1 = Orient(a, b, c), o2 = Orient(a, b, d), o3 = Orient(c, d, a), o4 = Orient(c, d, b);
  return ((o1 > 0 && o2 < 0) || (o1 < 0 && o2 > 0)) && ((o3 > 0 && o4 < 0) || (o3 < 0 && o4 > 0));
}

/// The box of a curve's samples in the parameter plane.
struct Box {
  double u0 = HUGE_VAL, u1 = -HUGE_VAL, v0 = HUGE_VAL, v1 = -HUGE_VAL;
  explicit Box(const std::vector<CurveSample>& c) {
    for (const CurveSample& s : c) u0 = std::min(u0, s.u), u1 = std::max(u1, s.u), v0 = std::min(v0, s.v), v1 = std::max(v1, s.v);
  }
  bool Meets(const Box& o) const { return !(u1 < o.u0 || o.u1 < u0 || v1 < o.v0 || o.v1 < v0); }
};

/// Where the two curves meet, apart from a common start or end: false when they do not.
bool CurvesMeet(const SurfaceCurve& a, const SurfaceCurve& b, P2* where) {
  const std::vector<CurveSample>&A = a.samples, &B = b.samples;
  if (A.size() < 2 || B.size() < 2 || !Box(A).Meets(Box(B))) return false;
  const bool sameStart = A.front().u == B.front().u && A.front().v == B.front().v;
  const bool sameEnd = A.back().u == B.back().u && A.back().v == B.back().v;
  for (std::size_t i = 0; i + 1 < A.size(); ++i)
    for (std::size_t j = 0; j + 1 < B.size(); ++j) {
      if (sameStart && i == 0 && j == 0) continue;
      if (sameEnd && i + 2 == A.size() && j + 2 == B.size()) continue;
      if (SegmentsMeet(At(A[i]), At(A[i + 1]), At(B[j]), At(B[j + 1]))) {
        *where = At(A[i]);
        return true;
      }
    }
  return false;
}

double DistanceToSegment(P2 p, P2 a, P2 b) {
  const double du = b.u - a.u, dv = b.v - a.v, length2 = du * du + dv * dv;
  double t = length2 > 0 ? ((p.u - a.u) * du + (p.v - a.v) * dv) / length2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const double x = p.u - (a.u + t * du), y = p.v - (a.v + t * dv);
  return std::sqrt(x * x + y * y);
}

/// True when some sample of either curve lies farther than `gap` from the polyline of
/// the other.
bool FartherApartThan(const SurfaceCurve& a, const SurfaceCurve& b, double gap) {
  auto directed = [gap](const std::vector<CurveSample>& from, const std::vector<CurveSample>& to) {
    for (const CurveSample& c : from) {
      bool near = to.size() == 1 && DistanceToSegment(At(c), At(to[0]), At(to[0])) <= gap;
      for (std::size_t j = 0; j + 1 < to.size() && !near; ++j)
        near = DistanceToSegment(At(c), At(to[j]), At(to[j + 1])) <= gap;
      if (!near) return true;
    }
    return false;
  };
  return directed(a.samples, b.samples) || directed(b.samples, a.samples);
}

/// Twice the signed area of the strip between the curves: the first curve forward, the
/// second backward.
double StripArea2(const SurfaceCurve& a, const SurfaceCurve& b) {
  std::vector<P2> ring;
  for (const CurveSample& c : a.samples) ring.push_back(At(c));
  for (auto it = b.samples.rbegin(); it != b.samples.rend(); ++it) ring.push_back(At(*it));
  // Relative to the first point, so that parameters far from 0 keep their digits.
  const P2 o = ring[0];
  double sum = 0;
  for (std::size_t k = 0; k < ring.size(); ++k) {
    const P2 p = ring[k], q = ring[(k + 1) % ring.size()];
    sum += (p.u - o.u) * (q.v - o.v) - (q.u - o.u) * (p.v - o.v);
  }
  return sum;
}

}  // namespace

std::string CheckCurveLayout(const CurveList& curves, const SplineData& data, int threads) {
  const std::size_t n = curves.size();
  auto segments = [&](std::size_t k) {  // curves k and k + 1
    return fmt::format("segments {} and {} (lines {} and {})", k + 1, k + 2, data.segmentLines[k],
                       data.segmentLines[k + 1]);
  };
  std::vector<bool> noLength(n);
  for (std::size_t k = 0; k < n; ++k) noLength[k] = !(SpaceLength(*curves[k]) > kNoLength * data.size);
  if (std::all_of(noLength.begin(), noLength.end(), [](bool b) { return b; }))
    return fmt::format("none of the {} segments has a length on the surface: the strips would have no width", n);
  for (std::size_t k = 0; k + 1 < n; ++k)
    if (noLength[k] && noLength[k + 1])
      return fmt::format("{} both have no length on the surface: the strip between them would have no width",
                         segments(k));

  // Each pair of consecutive curves on its own (at once on several threads); the first
  // pair in order with a fault is named.
  enum Fault { kNone, kOpposite, kCoincide, kMeet };
  std::vector<Fault> fault(n > 0 ? n - 1 : 0, kNone);
  std::vector<P2> where(fault.size());
  std::vector<double> area(fault.size(), 0);
  RunParallel(fault.size(), threads, [&](std::size_t k) {
    const SurfaceCurve &a = *curves[k], &b = *curves[k + 1];
    const double* D = a.surface->domain;
    if (SegmentsCross(At(a.samples.front()), At(b.samples.front()), At(a.samples.back()), At(b.samples.back())))
      fault[k] = kOpposite;
    else if (!FartherApartThan(a, b, kNoArea * std::hypot(D[1] - D[0], D[3] - D[2])))
      fault[k] = kCoincide;
    else if (CurvesMeet(a, b, &where[k]))
      fault[k] = kMeet;
    else if (area[k] = StripArea2(a, b); !(std::fabs(area[k]) > 2 * kNoArea * (D[1] - D[0]) * (D[3] - D[2])))
      fault[k] = kCoincide;
  });
  double reference = 0;  // the sign of the first strip's area
  for (std::size_t k = 0; k + 1 < n; ++k) {
    switch (fault[k]) {
      case kOpposite:
        return fmt::format("{} run in opposite directions: consecutive segments must run the same way, the start of "
                           "one beside the start of the other",
                           segments(k));
      case kCoincide:
        return fmt::format("{} coincide: the strip between their curves would have no width", segments(k));
      case kMeet:
        return fmt::format("{} cross or touch near (u, v) = ({:g}, {:g}): the curves of consecutive segments may "
                           "meet only at their ends",
                           segments(k), where[k].u, where[k].v);
      case kNone: break;
    }
    if (reference == 0) reference = area[k];
    else if ((area[k] > 0) != (reference > 0))
      return fmt::format("{} are out of order: the strip between them lies on the other side of segment {} than the "
                         "strip before it (each segment must lie beside the one before it, all on the same side)",
                         segments(k), k + 1);
  }
  return "";
}
