/*
 * Adds points to a curve's resampled list where its gaps are too long for the curves beside it,
 * and measures how sharply a strip folds. SpreadEvenly derives one permitted gap from all
 * neighbours, partly through DistanceBetween, and then rebuilds the list in a single pass.
 * LargestFold stands apart: it reads a built strip and relies on its vertex numbers.
 */
#include "EvenRulings.h"

#include <algorithm>
#include <cmath>

namespace {

// The mean distance from points spread along `curve` to the nearest sample of `other`.
double DistanceBetween(const SurfaceCurve& curve, const SurfaceCurve& other) {
  const double s0 = curve.samples.front().s, L = CurveLength(curve);
  constexpr int kProbes = 9;
  double sum = 0;
  // The probes lie at 1/10 to 9/10 of the parameter range, so an end that both curves share, at
  // distance 0, is not one of them.
  for (int k = 1; k <= kProbes; ++k) {
    const SpacePoint p = CurvePointAt(curve, s0 + (L - s0) * k / (kProbes + 1));
    double nearest = HUGE_VAL;
    for (const CurveSample& c : other.samples) nearest = std::min(nearest, Distance(p, SpacePoint{c.x, c.y, c.z}));
    sum += nearest;
  }
  return sum / kProbes;
}

// The longest gap allowed, as a share of the distance to the nearest neighbour curve.
constexpr double kWidthShare = 0.5;

double Gap(const StripPoint& a, const StripPoint& b) {
  return Distance(SpacePoint{a.x, a.y, a.z}, SpacePoint{b.x, b.y, b.z});
}

}  // namespace

void SpreadEvenly(const SurfaceCurve& curve, PointList& points, const std::vector<NeighbourCurve>& neighbours,
                  std::size_t maxPoints) {
  if (points.size() < 2) return;
  const double length = SpaceLength(curve);
  double gap = HUGE_VAL;
  for (const auto& [other, otherPoints] : neighbours) {
    if (!other || !otherPoints) continue;
    // With length 100, a neighbour of 5 points allows 25; a mean distance of 30 to it allows 15,
    // and the smaller wins.
    if (otherPoints->size() >= 2) gap = std::min(gap, length / double(otherPoints->size() - 1));
    gap = std::min(gap, kWidthShare * DistanceBetween(curve, *other));
  }
  if (!(gap > 0) || !std::isfinite(gap)) return;
  // Every gap that is too long shared out into as few equal steps of the curve parameter
  // as make each short enough by its chord.
  PointList spread;
  spread.reserve(points.size());
  for (std::size_t i = 0; i + 1 < points.size(); ++i) {
    spread.push_back(points[i]);
    const double chord = Gap(points[i], points[i + 1]);
    if (!(chord > gap)) continue;
    // A chord of 35 with a gap of 15 gives 3 pieces, so 2 new points. The cap comes before the
    // conversion to an integer.
    const double pieces = std::min(std::ceil(chord / gap), double(maxPoints));
    const std::size_t steps = std::size_t(pieces);
    // The second term reserves room for the points still to be copied, so the given ones are all
    // kept.
    for (std::size_t k = 1; k < steps && spread.size() + (points.size() - i) < maxPoints; ++k) {
      const double s = points[i].s + (points[i + 1].s - points[i].s) * double(k) / pieces;
      // In a tiny gap rounding can put s on an end; skipping it keeps s strictly increasing.
      if (!(s > spread.back().s && s < points[i + 1].s)) continue;
      const SpacePoint q = CurvePointAt(curve, s);
      StripPoint p;
      p.s = s;
      p.x = q.x, p.y = q.y, p.z = q.z;
      spread.push_back(p);
    }
  }
  spread.push_back(points.back());
  points = std::move(spread);
}

double LargestFold(const Strip& strip) {
  auto normal = [](const StripTriangle& t) {
    const SpacePoint a{t.corner[0].x, t.corner[0].y, t.corner[0].z}, b{t.corner[1].x, t.corner[1].y, t.corner[1].z},
        c{t.corner[2].x, t.corner[2].y, t.corner[2].z};
    return Cross(Sub(b, a), Sub(c, a));
  };
  double most = 0;
  for (std::size_t k = 1; k < strip.triangles.size(); ++k) {
    const StripTriangle &p = strip.triangles[k - 1], &q = strip.triangles[k];
    int shared = 0;
    for (const StripPoint& x : p.corner)
      for (const StripPoint& y : q.corner) shared += x.vertex == y.vertex;
    if (shared != 2) continue;
    const SpacePoint n1 = normal(p), n2 = normal(q);
    // This form needs no unit normals, and a triangle without area gives 0.
    const double angle = std::atan2(Length(Cross(n1, n2)), Dot(n1, n2)) * (180 / 3.14159265358979323846);
    if (std::isfinite(angle)) most = std::max(most, angle);
  }
  return most;
}
