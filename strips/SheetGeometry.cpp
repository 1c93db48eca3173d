// The polygon functions of the cut sheets.
#include <algorithm>
#include <cmath>

#include "SheetGeometry.h"

namespace sheetparts {

namespace {

// The squared distance from p to the segment a-b.
double SegmentDistance2(FlatPoint p, FlatPoint a, FlatPoint b) {
  const FlatPoint d = Minus(b, a);
  const double l2 = d.x * d.x + d.y * d.y;
  double t = l2 > 0 ? ((p.x - a.x) * d.x + (p.y - a.y) * d.y) / l2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const FlatPoint q = Minus(Plus(a, Times(d, t)), p);
  return q.x * q.x + q.y * q.y;
}

// True when the segments a-b and c-d have a point in common.
bool SegmentsMeet(FlatPoint a, FlatPoint b, FlatPoint c, FlatPoint d) {
  const double d1 = Cross(c, d, a), d2 = Cross(c, d, b), d3 = Cross(a, b, c), d4 = Cross(a, b, d);
  if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
  auto on = [](FlatPoint p, FlatPoint q, FlatPoint r) {  // r on p-q, given collinear
    return std::min(p.x, q.x) <= r.x && r.x <= std::max(p.x, q.x) && std::min(p.y, q.y) <= r.y && r.y <= std::max(p.y, q.y);
  };
  return (d1 == 0 && on(c, d, a)) || (d2 == 0 && on(c, d, b)) || (d3 == 0 && on(a, b, c)) || (d4 == 0 && on(a, b, d));
}

// True when the segment a-b comes within `clearance` of the upright box (or crosses it).
bool SegmentNearBox(FlatPoint a, FlatPoint b, const Box& box, double clearance) {
  const Box grown{box.x0 - clearance, box.y0 - clearance, box.x1 + clearance, box.y1 + clearance};
  if (std::max(a.x, b.x) < grown.x0 || std::min(a.x, b.x) > grown.x1 || std::max(a.y, b.y) < grown.y0 ||
      std::min(a.y, b.y) > grown.y1)
    return false;
  auto inside = [&](FlatPoint p) { return p.x >= box.x0 && p.x <= box.x1 && p.y >= box.y0 && p.y <= box.y1; };
  if (inside(a) || inside(b)) return true;
  const FlatPoint c[4] = {{box.x0, box.y0}, {box.x1, box.y0}, {box.x1, box.y1}, {box.x0, box.y1}};
  for (int k = 0; k < 4; ++k)
    if (SegmentsMeet(a, b, c[k], c[(k + 1) % 4])) return true;
  const double r2 = clearance * clearance;
  for (const FlatPoint& q : c)
    if (SegmentDistance2(q, a, b) < r2) return true;
  // The segment's ends near the box's sides.
  for (const FlatPoint& p : {a, b}) {
    const double dx = std::max({box.x0 - p.x, 0.0, p.x - box.x1}), dy = std::max({box.y0 - p.y, 0.0, p.y - box.y1});
    if (dx * dx + dy * dy < r2) return true;
  }
  return false;
}

}  // namespace

// True when the segment from a (on the polygon's boundary or inside) to b runs inside
// the polygon: b inside and no edge met after a.
bool SegmentInPolygon(const std::vector<FlatPoint>& poly, FlatPoint a, FlatPoint b) {
  if (!PointInPolygon(poly, b)) return false;
  const FlatPoint start = Plus(a, Times(Minus(b, a), 1e-3));
  if (!PointInPolygon(poly, start)) return false;
  for (std::size_t i = 0; i < poly.size(); ++i)
    if (SegmentsMeet(start, b, poly[i], poly[(i + 1) % poly.size()])) return false;
  return true;
}

}  // namespace sheetparts

using namespace sheetparts;

bool PointInPolygon(const std::vector<FlatPoint>& poly, FlatPoint p) {
  bool inside = false;
  for (std::size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
    const FlatPoint a = poly[i], b = poly[j];
    if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

bool BoxInPolygon(const std::vector<FlatPoint>& poly, FlatPoint c, double hw, double hh, double clearance) {
  if (poly.size() < 3 || !PointInPolygon(poly, c)) return false;
  const Box box{c.x - hw, c.y - hh, c.x + hw, c.y + hh};
  for (std::size_t i = 0; i < poly.size(); ++i)
    if (SegmentNearBox(poly[i], poly[(i + 1) % poly.size()], box, clearance)) return false;
  return true;
}

std::vector<FlatPoint> OffsetOutline(const std::vector<FlatPoint>& outline, double d) {
  // Without repeated points (edges of no length have no direction).
  std::vector<FlatPoint> o;
  for (const FlatPoint& q : outline)
    if (o.empty() || Length(Minus(q, o.back())) > 0) o.push_back(q);
  while (o.size() > 1 && Length(Minus(o.front(), o.back())) == 0) o.pop_back();
  const std::size_t n = o.size();
  if (n < 3 || !(d > 0)) return o;
  std::vector<FlatPoint> out;
  for (std::size_t i = 0; i < n; ++i) {
    const FlatPoint p = o[i];
    const FlatPoint d0 = Unit(Minus(p, o[(i + n - 1) % n])), d1 = Unit(Minus(o[(i + 1) % n], p));
    const FlatPoint r0 = {d0.y, -d0.x}, r1 = {d1.y, -d1.x};  // outward: right of an anticlockwise outline
    const double c = r0.x * r1.x + r0.y * r1.y;
    const bool convex = Cross(o[(i + n - 1) % n], p, o[(i + 1) % n]) > 0;
    if (1 + c < 1e-9) {
      // The outline turns right back (a piece of no width here): a point either side.
      out.push_back(Plus(p, Times(r0, d)));
      out.push_back(Plus(p, Times(r1, d)));
    } else if (c >= 0 || !convex) {
      // A corner turning inwards, or outwards by at most a right angle: the offset edges
      // meet at the miter point, the distance from both edges.
      out.push_back(Plus(p, Times(Plus(r0, r1), d / (1 + c))));
    } else {
      // A sharper convex corner: cut off at the distance beyond the corner, by a line at
      // right angles to its bisector, between the two offset edges.
      const FlatPoint a = Plus(p, Times(r0, d)), b = Plus(p, Times(r1, d));
      const FlatPoint mid = Unit(Plus(r0, r1));
      const FlatPoint tip = Plus(p, Times(mid, d));
      auto meet = [&](FlatPoint q, FlatPoint dir) {
        const double den = dir.x * mid.x + dir.y * mid.y;
        const double t = std::fabs(den) > 1e-12 ? ((tip.x - q.x) * mid.x + (tip.y - q.y) * mid.y) / den : 0;
        return Plus(q, Times(dir, t));
      };
      out.push_back(meet(a, d0));
      out.push_back(meet(b, Times(d1, -1)));
    }
  }
  return out;
}
