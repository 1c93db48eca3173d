// The flat plane of the cut sheets: points as vectors, upright boxes, and segments
// against polygons. Shared by the files that lay out the sheets; not for use elsewhere.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "Sheets.h"

namespace sheetparts {

inline double Cross(FlatPoint o, FlatPoint a, FlatPoint b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }
inline double Length(FlatPoint a) { return std::hypot(a.x, a.y); }
inline FlatPoint Minus(FlatPoint a, FlatPoint b) { return {a.x - b.x, a.y - b.y}; }
inline FlatPoint Plus(FlatPoint a, FlatPoint b) { return {a.x + b.x, a.y + b.y}; }
inline FlatPoint Times(FlatPoint a, double f) { return {a.x * f, a.y * f}; }
inline FlatPoint Unit(FlatPoint a) {
  const double l = Length(a);
  return l > 0 ? FlatPoint{a.x / l, a.y / l} : FlatPoint{0, 0};
}
inline FlatPoint Left(FlatPoint d) { return {-d.y, d.x}; }

struct Box {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  void Add(FlatPoint p) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  bool Meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

inline Box BoxOfText(const SheetText& t) {
  return {t.centre.x - 0.5 * t.width, t.centre.y - 0.5 * t.size, t.centre.x + 0.5 * t.width, t.centre.y + 0.5 * t.size};
}

/// True when the segment from a (on the polygon's boundary or inside) to b runs inside
/// the polygon: b inside and no edge met after a.
bool SegmentInPolygon(const std::vector<FlatPoint>& poly, FlatPoint a, FlatPoint b);

}  // namespace sheetparts
