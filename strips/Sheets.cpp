#include "Sheets.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

#include "Numbers.h"
#include "Parallel.h"

namespace {

constexpr double kLabelSize = 12;     // the largest strip number
constexpr double kTick = 4;           // match mark ticks
constexpr double kCharWidth = 0.6;    // of a character, in units of the text's size

double Cross(FlatPoint o, FlatPoint a, FlatPoint b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }
double Length(FlatPoint a) { return std::hypot(a.x, a.y); }
FlatPoint Minus(FlatPoint a, FlatPoint b) { return {a.x - b.x, a.y - b.y}; }
FlatPoint Plus(FlatPoint a, FlatPoint b) { return {a.x + b.x, a.y + b.y}; }
FlatPoint Times(FlatPoint a, double f) { return {a.x * f, a.y * f}; }
FlatPoint Unit(FlatPoint a) {
  const double l = Length(a);
  return l > 0 ? FlatPoint{a.x / l, a.y / l} : FlatPoint{0, 0};
}
FlatPoint Left(FlatPoint d) { return {-d.y, d.x}; }

struct Box {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  void Add(FlatPoint p) {
    x0 = std::min(x0, p.x), x1 = std::max(x1, p.x);
    y0 = std::min(y0, p.y), y1 = std::max(y1, p.y);
  }
  bool Meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};

Box BoxOfText(const SheetText& t) {
  return {t.centre.x - 0.5 * t.width, t.centre.y - 0.5 * t.size, t.centre.x + 0.5 * t.width, t.centre.y + 0.5 * t.size};
}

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

std::string PartName(int tag, std::size_t part, std::size_t parts) {
  if (parts <= 1) return std::to_string(tag);
  std::string letters;
  for (std::size_t k = part + 1; k > 0; k = (k - 1) / 26) letters.insert(letters.begin(), char('a' + (k - 1) % 26));
  return std::to_string(tag) + letters;
}

// The boxes of the texts placed in a part, in order of their left sides, so that a new
// box is checked against those that can reach it only.
class TakenBoxes {
 public:
  bool Free(const Box& b) const {
    auto it = std::lower_bound(m_boxes.begin(), m_boxes.end(), b.x0 - m_widest,
                               [](const Box& t, double x) { return t.x0 < x; });
    for (; it != m_boxes.end() && it->x0 < b.x1; ++it)
      if (it->Meets(b)) return false;
    return true;
  }
  void Add(const Box& b) {
    auto it = std::upper_bound(m_boxes.begin(), m_boxes.end(), b.x0, [](double x, const Box& t) { return x < t.x0; });
    m_boxes.insert(it, b);
    m_widest = std::max(m_widest, b.x1 - b.x0);
  }
  void Remove(const Box& b) {
    for (auto it = m_boxes.begin(); it != m_boxes.end(); ++it)
      if (it->x0 == b.x0 && it->x1 == b.x1 && it->y0 == b.y0 && it->y1 == b.y1) {
        m_boxes.erase(it);
        return;
      }
  }

 private:
  std::vector<Box> m_boxes;
  double m_widest = 0;
};

// What placing texts and ticks inside one part needs.
struct PartPlace {
  Piece piece;
  std::vector<FlatPoint> outline;  // the piece's outline polygon
  std::unordered_map<long, std::size_t> onOutline;  // vertex number -> position in the outline
  TakenBoxes taken;                // boxes of texts placed so far
  std::size_t strip = 0;           // index of the strip it is a part of
  std::size_t part = 0;
};

bool Free(const PartPlace& p, const Box& b) { return p.taken.Free(b); }

// A text of at most `size`, as large as fits, centred at one of `centres` (tried in order
// for each size), inside the part and clear of the texts placed; shrinks by steps.
bool PlaceText(PartPlace& p, const std::string& text, const std::vector<FlatPoint>& centres, double size,
               int steps, SheetText* out) {
  for (int s = 0; s < steps; ++s, size *= 0.8)
    for (const FlatPoint& c : centres) {
      SheetText t{text, c, size, kCharWidth * size * double(text.size())};
      const Box b = BoxOfText(t);
      if (Free(p, b) && BoxInPolygon(p.outline, c, 0.5 * t.width, 0.5 * t.size, 0.1 * size)) {
        *out = t;
        p.taken.Add(b);
        return true;
      }
    }
  return false;
}

// The number inside the part: where the part is widest near its middle, as large as fits.
void PlaceLabel(PartPlace& p) {
  if (p.outline.size() < 3) return;
  Box box;
  for (const FlatPoint& q : p.outline) box.Add(q);
  // Candidates along the part, the middle first; at each, the middle of the widest
  // stretch of the vertical line inside the part.
  constexpr int kCandidates = 31;
  std::vector<std::pair<double, FlatPoint>> found;  // (room, centre)
  for (int i = 0; i < kCandidates; ++i) {
    const int k = (i % 2 ? 1 : -1) * ((i + 1) / 2) + kCandidates / 2;
    const double x = box.x0 + (k + 0.5) / kCandidates * (box.x1 - box.x0);
    std::vector<double> ys;
    for (std::size_t e = 0; e < p.outline.size(); ++e) {
      const FlatPoint a = p.outline[e], b = p.outline[(e + 1) % p.outline.size()];
      if ((a.x <= x) != (b.x <= x)) ys.push_back(a.y + (x - a.x) / (b.x - a.x) * (b.y - a.y));
    }
    std::sort(ys.begin(), ys.end());
    double room = 0, mid = 0;
    for (std::size_t j = 0; j + 1 < ys.size(); j += 2)
      if (ys[j + 1] - ys[j] > room) room = ys[j + 1] - ys[j], mid = 0.5 * (ys[j] + ys[j + 1]);
    if (room > 0) found.push_back({room, {x, mid}});
  }
  // The roomiest first (the middle first among equals).
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first * (1 + 1e-9); });
  const double size = std::min(kLabelSize, found.empty() ? 0.0 : 0.7 * found.front().first);
  std::vector<FlatPoint> centres;
  for (std::size_t i = 0; i < found.size() && i < 8; ++i) centres.push_back(found[i].second);
  if (size > 0) PlaceText(p, p.piece.name, centres, size, 24, &p.piece.label);
}

// A mark at the point `at` of the outline with the inward direction `in`: a tick and the
// text beyond it. False (and nothing placed) when it does not fit.
bool PlaceMark(PartPlace& p, FlatPoint at, FlatPoint in, const std::string& text, bool joint, SheetMark* out) {
  in = Unit(in);
  if (Length(in) == 0) return false;
  double tick = kTick;
  while (tick > 1e-3 && !SegmentInPolygon(p.outline, at, Plus(at, Times(in, tick)))) tick *= 0.6;
  if (tick <= 1e-3) return false;
  const FlatPoint along = {in.y, -in.x};
  double size = kMarkTextSize;
  for (int s = 0; s < 16; ++s, size *= 0.8) {
    const double w = kCharWidth * size * double(text.size());
    // How far the box reaches along `in` from its centre.
    const double reach = 0.5 * (std::fabs(in.x) * w + std::fabs(in.y) * size) + 0.2 * size;
    const FlatPoint c0 = Plus(at, Times(in, tick + reach));
    const double side = 0.5 * (std::fabs(along.x) * w + std::fabs(along.y) * size) + 0.3 * size;
    const FlatPoint centres[3] = {c0, Plus(c0, Times(along, side)), Minus(c0, Times(along, side))};
    for (const FlatPoint& c : centres) {
      SheetText t{text, c, size, w};
      const Box b = BoxOfText(t);
      if (Free(p, b) && BoxInPolygon(p.outline, c, 0.5 * w, 0.5 * size, 0.1 * size)) {
        p.taken.Add(b);
        *out = SheetMark{at, Plus(at, Times(in, tick)), t, joint};
        return true;
      }
    }
  }
  return false;
}

// The inward direction at outline position i (the outline runs anticlockwise).
FlatPoint InwardAt(const std::vector<FlatPoint>& o, std::size_t i) {
  const std::size_t n = o.size();
  const FlatPoint d0 = Unit(Minus(o[i], o[(i + n - 1) % n])), d1 = Unit(Minus(o[(i + 1) % n], o[i]));
  FlatPoint in = Plus(Left(d0), Left(d1));
  if (Length(in) < 1e-9) in = Left(d1);
  return Unit(in);
}

// The glue tabs of a part along the outline edges `edges` (positions in the outline, in
// order): each run of consecutive edges is shared out into tabs about kTabRun heights
// long whose bases stay within a quarter of the height of a straight line; each tab lies
// outside the part and clear of its triangles and of the tabs before it (lower, or left
// out, where it would not be).
constexpr double kTabRun = 6;
void MakeTabs(PartPlace& p, const std::vector<std::size_t>& edges, double height) {
  const FlatStrip& f = p.piece.flat;
  std::vector<Box> boxes;
  for (const auto& t : f.triangles) {
    Box b;
    for (int k : t) b.Add(f.points[std::size_t(k)]);
    boxes.push_back(b);
  }
  const std::size_t n = p.outline.size();
  auto clearOf = [&](const SheetTab& tab) {
    const auto tris = tab.Triangles();
    Box tb;
    for (const auto& t : tris)
      for (const FlatPoint& c : t) tb.Add(c);
    for (std::size_t k = 0; k < f.triangles.size(); ++k) {
      if (!boxes[k].Meets(tb)) continue;
      const FlatPoint c[3] = {f.points[std::size_t(f.triangles[k][0])], f.points[std::size_t(f.triangles[k][1])],
                              f.points[std::size_t(f.triangles[k][2])]};
      for (const auto& t : tris)
        if (TrianglesOverlap(c, t.data())) return false;
    }
    for (const SheetTab& other : p.piece.tabs)
      for (const auto& x : other.Triangles())
        for (const auto& y : tris)
          if (TrianglesOverlap(x.data(), y.data())) return false;
    return true;
  };
  auto straightEnough = [&](std::size_t from, std::size_t to, double h) {  // outline positions
    const FlatPoint a = p.outline[from], b = p.outline[to % n];
    const FlatPoint d = Minus(b, a);
    const double len = Length(d);
    if (!(len > 0)) return false;
    for (std::size_t k = from + 1; k < to; ++k)
      if (std::fabs(Cross(a, b, p.outline[k % n])) / len > 0.25 * h) return false;
    return true;
  };
  for (std::size_t i = 0; i < edges.size();) {
    // A tab from the start of edge i over the consecutive edges that keep it straight.
    const std::size_t first = edges[i];
    std::size_t last = first + 1;  // outline position of the tab's last point
    double run = Length(Minus(p.outline[last % n], p.outline[first]));
    std::size_t j = i + 1;
    while (j < edges.size() && edges[j] == last && last + 1 < first + n && run < kTabRun * height &&
           straightEnough(first, last + 1, height)) {
      run += Length(Minus(p.outline[(last + 1) % n], p.outline[last % n]));
      ++last;
      ++j;
    }
    i = j;
    const FlatPoint a = p.outline[first], b = p.outline[last % n];
    const double len = Length(Minus(b, a));
    if (!(len > 0)) continue;
    const FlatPoint t = Unit(Minus(b, a)), out = {t.y, -t.x};  // the outside is on the right
    double h = std::min(height, 0.45 * len);
    for (int tries = 0; tries < 4; ++tries, h *= 0.5) {
      SheetTab tab;
      for (std::size_t k = first; k <= last; ++k) tab.base.push_back(p.outline[k % n]);
      tab.outer = {Plus(a, Plus(Times(out, h), Times(t, h))), Plus(b, Plus(Times(out, h), Times(t, -h)))};
      tab.first = first;
      if (straightEnough(first, last, h) && clearOf(tab)) {
        p.piece.tabs.push_back(std::move(tab));
        break;
      }
    }
  }
}

// The cut outline: the part's outline with its tabs (the cut leaves a tab's base and runs
// round its outer side), offset by half the kerf.
void MakeCut(PartPlace& p, double kerf) {
  std::map<std::size_t, const SheetTab*> tabAt;  // by the outline position of the base's first point
  for (const SheetTab& t : p.piece.tabs) tabAt[t.first] = &t;
  std::vector<FlatPoint> cut;
  const std::size_t n = p.outline.size();
  std::size_t skipTo = 0;  // the outline positions before this lie under a tab
  for (std::size_t k = 0; k < n; ++k) {
    if (k < skipTo) continue;
    cut.push_back(p.outline[k]);
    auto it = tabAt.find(k);
    if (it != tabAt.end() && k + it->second->base.size() - 1 <= n) {
      cut.push_back(it->second->outer[0]);
      cut.push_back(it->second->outer[1]);
      skipTo = k + it->second->base.size() - 1;  // the base's last point comes next
      if (skipTo == n) break;                     // ... and is the outline's first
    }
  }
  p.piece.cut = kerf > 0 ? OffsetOutline(cut, 0.5 * kerf) : cut;
}

void MovePiece(Piece& p, FlatPoint by) {
  auto move = [by](FlatPoint& q) { q = Plus(q, by); };
  for (FlatPoint& q : p.flat.points) move(q);
  for (FlatPoint& q : p.cut) move(q);
  for (SheetFold& f : p.folds) move(f.a), move(f.b), move(f.label.centre);
  move(p.label.centre);
  for (SheetMark& m : p.marks) move(m.at), move(m.to), move(m.text.centre);
  for (SheetTab& t : p.tabs) {
    for (FlatPoint& c : t.base) move(c);
    for (FlatPoint& c : t.outer) move(c);
  }
}

// The box round everything of the piece that is cut (an empty piece: a point at 0, 0).
Box FootprintOf(const Piece& p) {
  Box b;
  if (p.flat.points.empty() && p.cut.empty()) return {0, 0, 0, 0};
  for (const FlatPoint& q : p.flat.points) b.Add(q);
  for (const FlatPoint& q : p.cut) b.Add(q);
  for (const SheetTab& t : p.tabs)
    for (const FlatPoint& c : t.outer) b.Add(c);
  return b;
}

// Splits an aligned strip (in mm) at rulings into parts whose aligned size fits
// length x width; each part is aligned on its own. One triangle that does not fit makes
// a part of its own.
std::vector<FlatStrip> SplitToFit(const FlatStrip& s, double length, double width, bool* overflow) {
  auto fits = [&](const FlatStrip& part) { return part.length <= length && part.width <= width; };
  auto aligned = [&](std::size_t first, std::size_t end) {
    FlatStrip part = PartOfStrip(s, first, end);
    AlignAlongX(part);
    return part;
  };
  std::vector<FlatStrip> parts;
  const std::size_t T = s.triangles.size();
  if (length <= 0 || width <= 0 || (s.length <= length && s.width <= width)) {
    parts.push_back(s);
    return parts;
  }
  std::size_t first = 0;
  while (first < T) {
    // The longest run from `first` that fits: doubling, then halving the step.
    std::size_t good = first + 1, step = 1;
    FlatStrip best = aligned(first, good);
    if (!fits(best)) *overflow = true;
    else {
      while (good + step <= T) {
        FlatStrip trial = aligned(first, good + step);
        if (!fits(trial)) break;
        good += step, best = std::move(trial), step *= 2;
      }
      for (step /= 2; step > 0; step /= 2)
        if (good + step <= T) {
          FlatStrip trial = aligned(first, good + step);
          if (fits(trial)) good += step, best = std::move(trial);
        }
    }
    parts.push_back(std::move(best));
    first = good;
  }
  return parts;
}

// The two flat points that consecutive triangles t - 1 and t of a strip share (-1 when
// they share no edge).
std::array<int, 2> SharedEdge(const FlatStrip& s, std::size_t t) {
  std::array<int, 2> e{-1, -1};
  int found = 0;
  for (int a : s.triangles[t - 1])
    for (int b : s.triangles[t])
      if (a == b && found < 2) e[std::size_t(found++)] = a;
  return found == 2 ? e : std::array<int, 2>{-1, -1};
}

// A piece's extent seen from above and below, column by column of a grid with columns
// `bin` wide from its footprint's left side: per column, the lowest and highest y of the
// piece there (from its footprint's bottom), widened by `spread` columns either side;
// +inf / -inf where it has nothing.
struct Profile {
  std::vector<double> low, high;
};

Profile ProfileOf(const Piece& p, const Box& foot, double bin, int spread, int most) {
  // A piece wider than the sheet needs no more columns than the sheet has, and more.
  const double wide = std::ceil((foot.x1 - foot.x0) / bin - 1e-9);
  const int columns = std::isfinite(wide) && wide >= 1 ? int(std::min(wide, double(most))) : 1;
  Profile raw{std::vector<double>(std::size_t(columns), HUGE_VAL), std::vector<double>(std::size_t(columns), -HUGE_VAL)};
  auto edge = [&](FlatPoint a, FlatPoint b) {
    if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) || !std::isfinite(b.y)) return;
    a = {a.x - foot.x0, a.y - foot.y0};
    b = {b.x - foot.x0, b.y - foot.y0};
    if (a.x > b.x) std::swap(a, b);
    const int k0 = std::clamp(int(a.x / bin), 0, columns - 1), k1 = std::clamp(int(b.x / bin), 0, columns - 1);
    for (int k = k0; k <= k1; ++k) {
      // The edge within column k.
      const double x0 = std::max(a.x, k * bin), x1 = std::min(b.x, (k + 1) * bin);
      auto y = [&](double x) { return b.x > a.x ? a.y + (b.y - a.y) * (x - a.x) / (b.x - a.x) : a.y; };
      const double ya = k0 == k1 ? std::min(a.y, b.y) : std::min(y(x0), y(x1));
      const double yb = k0 == k1 ? std::max(a.y, b.y) : std::max(y(x0), y(x1));
      raw.low[std::size_t(k)] = std::min(raw.low[std::size_t(k)], ya);
      raw.high[std::size_t(k)] = std::max(raw.high[std::size_t(k)], yb);
    }
  };
  const std::vector<FlatPoint>& cut = p.cut;
  for (std::size_t i = 0; i < cut.size(); ++i) edge(cut[i], cut[(i + 1) % cut.size()]);
  for (const auto& t : p.flat.triangles)
    for (int k = 0; k < 3; ++k) edge(p.flat.points[std::size_t(t[std::size_t(k)])], p.flat.points[std::size_t(t[std::size_t((k + 1) % 3)])]);
  Profile out{std::vector<double>(std::size_t(columns + 2 * spread), HUGE_VAL),
              std::vector<double>(std::size_t(columns + 2 * spread), -HUGE_VAL)};
  for (int k = 0; k < columns; ++k)
    for (int d = 0; d <= 2 * spread; ++d) {
      out.low[std::size_t(k + d)] = std::min(out.low[std::size_t(k + d)], raw.low[std::size_t(k)]);
      out.high[std::size_t(k + d)] = std::max(out.high[std::size_t(k + d)], raw.high[std::size_t(k)]);
    }
  return out;
}

// The same profile after a half turn of the piece within its footprint of height h.
Profile HalfTurned(const Profile& p, double h) {
  const std::size_t n = p.low.size();
  Profile out{std::vector<double>(n), std::vector<double>(n)};
  for (std::size_t k = 0; k < n; ++k) {
    out.low[k] = h - p.high[n - 1 - k];
    out.high[k] = h - p.low[n - 1 - k];
  }
  return out;
}

// Where a piece goes on the sheets.
struct Placing {
  int sheet = 0;
  FlatPoint at{0, 0};  // its footprint's lower left corner
  bool halfTurn = false;
};

// A sheet being packed.
struct PackedSheet {
  std::vector<double> sky;  // per column, the lowest y taken so far
  std::vector<int> starts;  // columns just right of pieces placed, the latest last
  double highest = 0;       // the highest sky
};

// Where on a sheet a piece fits best: the highest bottom, at a column, turned or not.
struct Fit {
  double y = -HUGE_VAL;
  int column = 0;
  bool turned = false;
};

// The highest bottom for a piece with the profile p at column c of the sheet, `gap` clear
// of what lies above (or -inf where it cannot go).
double BottomAt(const PackedSheet& s, int c, const Profile& p, double gap) {
  const int span = int(p.low.size());
  if (c + span > int(s.sky.size())) return -HUGE_VAL;
  double y = HUGE_VAL;
  for (int k = 0; k < span; ++k)
    if (p.high[std::size_t(k)] > -HUGE_VAL) y = std::min(y, s.sky[std::size_t(c + k)] - gap - p.high[std::size_t(k)]);
  return y;
}

// The best fit on the sheet, at one of its starts, as the piece lies or turned: the
// highest, the leftmost among equals.
Fit BestFitOn(const PackedSheet& s, const Profile& upright, const Profile& turned, double gap) {
  Fit best;
  for (int c : s.starts)
    for (int t = 0; t < 2; ++t) {
      const double y = BottomAt(s, c, t ? turned : upright, gap);
      if (y > best.y + 1e-9 || (y > best.y - 1e-9 && c < best.column && y > -HUGE_VAL)) best = {y, c, t == 1};
    }
  return best;
}

// Takes the room of a piece with the profile p placed at `fit`: the sky drops under it,
// and the column just right of it becomes a start.
void Occupy(PackedSheet& s, const Fit& fit, const Profile& p) {
  const int span = int(p.low.size());
  for (int k = 0; k < span && fit.column + k < int(s.sky.size()); ++k)
    if (p.low[std::size_t(k)] < HUGE_VAL)
      s.sky[std::size_t(fit.column + k)] = std::min(s.sky[std::size_t(fit.column + k)], fit.y + p.low[std::size_t(k)]);
  s.highest = *std::max_element(s.sky.begin(), s.sky.end());
  const int next = fit.column + span;
  if (std::find(s.starts.begin(), s.starts.end(), next) == s.starts.end()) {
    s.starts.push_back(next);
    if (s.starts.size() > 12) s.starts.erase(s.starts.begin() + 1);  // keep the margin and the latest
  }
}

// The order of packing: the widest footprint first (the higher among equals), else as given.
std::vector<std::size_t> PackingOrder(const std::vector<Box>& feet) {
  std::vector<std::size_t> order(feet.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  auto width = [&](std::size_t i) { return feet[i].x1 - feet[i].x0; };
  auto height = [&](std::size_t i) { return feet[i].y1 - feet[i].y0; };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return width(a) > width(b) || (width(a) == width(b) && height(a) > height(b));
  });
  return order;
}

// Packs the pieces onto sheets from the top down, longest first: each goes on the first
// of the latest sheets where it fits, as high as it can without coming nearer than `gap` to the pieces
// above it (column by column of a fine grid, so that curved pieces nest into each other),
// at the sheet's left margin or just right of a piece placed before, as it lies or turned
// by a half turn, whichever lies higher. Returns the number of sheets.
int PackSheets(const std::vector<const Piece*>& pieces, const std::vector<Box>& feet, const SheetSize& sheet,
               double margin, double gap, std::vector<Placing>& placing) {
  constexpr int kColumns = 512;
  const double x0 = margin, top = sheet.height - margin, bottom = margin + Sheets::kScaleBand;
  const double bin = std::max((sheet.width - 2 * margin) / kColumns, 1e-9);
  const int spread = int(std::ceil(gap / bin));
  std::vector<PackedSheet> sheets;
  auto open = [&]() {
    PackedSheet s;
    s.sky.assign(kColumns + 2 * std::size_t(spread), top + gap);
    s.starts = {0};
    s.highest = top + gap;
    sheets.push_back(std::move(s));
  };
  auto height = [&](std::size_t i) { return feet[i].y1 - feet[i].y0; };
  placing.assign(pieces.size(), Placing{});
  for (std::size_t i : PackingOrder(feet)) {
    const Profile upright = ProfileOf(*pieces[i], feet[i], bin, spread, kColumns + 1);
    const Profile turned = HalfTurned(upright, height(i));
    int chosen = -1;
    Fit best;
    // The latest few sheets only: the pieces come longest first, so an older sheet has
    // seldom room left for one, and trying them all would cost the square of their number.
    constexpr std::size_t kOpenSheets = 8;
    for (std::size_t s = sheets.size() > kOpenSheets ? sheets.size() - kOpenSheets : 0; s < sheets.size() && chosen < 0; ++s) {
      if (sheets[s].highest - gap - height(i) < bottom - 1e-9) continue;  // no room anywhere
      best = BestFitOn(sheets[s], upright, turned, gap);
      if (best.y >= bottom - 1e-9) chosen = int(s);
    }
    if (chosen < 0) {
      open();
      chosen = int(sheets.size()) - 1;
      best = BestFitOn(sheets.back(), upright, turned, gap);
      if (!(best.y > -HUGE_VAL)) best = {top - height(i), 0, false};  // wider than the sheet
    }
    Occupy(sheets[std::size_t(chosen)], best, best.turned ? turned : upright);
    // Column c of the widened profile lies over the sheet's column c - spread, and the
    // piece itself starts spread columns in.
    placing[i] = {chosen, {x0 + best.column * bin, best.y}, best.turned};
  }
  return int(sheets.size());
}

// Turns the piece by a half turn about the centre of the box.
void HalfTurnPiece(Piece& p, const Box& box) {
  const double cx = box.x0 + box.x1, cy = box.y0 + box.y1;
  auto turn = [cx, cy](FlatPoint& q) { q = {cx - q.x, cy - q.y}; };
  for (FlatPoint& q : p.flat.points) turn(q);
  for (FlatPoint& q : p.cut) turn(q);
  for (SheetFold& f : p.folds) turn(f.a), turn(f.b), turn(f.label.centre);
  turn(p.label.centre);
  for (SheetMark& m : p.marks) turn(m.at), turn(m.to), turn(m.text.centre);
  for (SheetTab& t : p.tabs) {
    for (FlatPoint& c : t.base) turn(c);
    for (FlatPoint& c : t.outer) turn(c);
  }
}

}  // namespace

std::vector<std::array<FlatPoint, 3>> SheetTab::Triangles() const {
  std::vector<std::array<FlatPoint, 3>> out;
  for (std::size_t k = 0; k + 1 < base.size(); ++k) out.push_back({outer[0], base[k], base[k + 1]});
  if (!base.empty()) out.push_back({outer[0], base.back(), outer[1]});
  return out;
}

bool ParseSheetSize(const std::string& text, SheetSize* out) {
  struct Named {
    const char* name;
    double a, b;
  };
  static const Named kNamed[] = {{"a4", 297, 210},  {"a3", 420, 297},  {"a2", 594, 420},
                                 {"a1", 841, 594},  {"a0", 1189, 841}, {"letter", 279.4, 215.9}};
  std::string lower;
  for (char c : text) lower += char(std::tolower(static_cast<unsigned char>(c)));
  for (const Named& n : kNamed)
    if (lower == n.name) {
      *out = {n.a, n.b};
      return true;
    }
  const std::size_t x = lower.find('x');
  if (x == std::string::npos) return false;
  double w = 0, h = 0;
  if (!ParseWholeDouble(lower.substr(0, x), &w) || !ParseWholeDouble(lower.substr(x + 1), &h)) return false;
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h)) return false;
  *out = {std::max(w, h), std::min(w, h)};
  return true;
}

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

namespace {

// The parts of all strips, in strip order: strip k's are places[firstPart[k]] up to
// places[firstPart[k + 1]].
struct PartList {
  std::vector<PartPlace> places;
  std::vector<std::size_t> firstPart;
};

// Strips in millimetres, aligned, split into parts that fit usableLength x usableWidth
// (0 x 0: no split). Each strip's size goes to result.strips, and a strip with a triangle
// that does not fit to result.problems.
PartList SplitStrips(std::vector<FlatStrip>& strips, double mm, double usableLength, double usableWidth, int threads,
                     Sheets& result) {
  std::vector<std::vector<FlatStrip>> parts(strips.size());
  std::vector<char> overflow(strips.size(), 0);
  RunParallel(strips.size(), threads, [&](std::size_t k) {
    FlatStrip& s = strips[k];
    ScaleFlatStrip(s, mm);
    AlignAlongX(s);
    bool over = false;
    parts[k] = SplitToFit(s, usableLength, usableWidth, &over);
    overflow[k] = over;
  });
  for (const FlatStrip& s : strips) result.strips.push_back({s.length, s.width, FlatArea(s)});
  PartList list;
  list.firstPart.assign(strips.size() + 1, 0);
  for (std::size_t k = 0; k < strips.size(); ++k) {
    list.firstPart[k] = list.places.size();
    if (overflow[k])
      result.problems.push_back(fmt::format(
          "strip {} has a triangle larger than the {:.0f} x {:.0f} mm the sheet leaves inside its margins, so it cannot "
          "be split at a ruling to fit; --even-rulings spreads the rulings (or take a larger sheet)",
          strips[k].tag, usableLength, usableWidth));
    for (std::size_t j = 0; j < parts[k].size(); ++j) {
      PartPlace p;
      p.piece.strip = strips[k].tag;
      p.piece.name = PartName(strips[k].tag, j, parts[k].size());
      p.piece.flat = std::move(parts[k][j]);
      p.strip = k;
      p.part = j;
      list.places.push_back(std::move(p));
    }
  }
  list.firstPart[strips.size()] = list.places.size();
  return list;
}

// Each part's outline polygon, and where each outline vertex lies on it.
void TraceOutlines(std::vector<PartPlace>& places, int threads) {
  RunParallel(places.size(), threads, [&](std::size_t i) {
    PartPlace& p = places[i];
    const FlatStrip& f = p.piece.flat;
    for (std::size_t k = 0; k < f.outline.size(); ++k) {
      p.outline.push_back(f.points[std::size_t(f.outline[k])]);
      p.onOutline.emplace(f.vertexNumbers[std::size_t(f.outline[k])], k);
    }
  });
}

// The joint mark on both sides of the edge va-vb at which two consecutive parts of a strip
// meet; on neither where it does not fit on both.
void PlaceJointMark(PartPlace& before, PartPlace& after, long va, long vb) {
  const std::string text = before.piece.name + "/" + after.piece.name;
  PartPlace* sides[2] = {&before, &after};
  SheetMark marks[2];
  bool ok = true;
  for (int side = 0; side < 2 && ok; ++side) {
    PartPlace& p = *sides[side];
    auto ia = p.onOutline.find(va), ib = p.onOutline.find(vb);
    ok = ia != p.onOutline.end() && ib != p.onOutline.end();
    if (!ok) break;
    // The edge runs a -> b or b -> a along the outline; inward is on its left.
    const std::size_t n = p.outline.size();
    const bool forward = (ia->second + 1) % n == ib->second;
    const FlatPoint a = p.outline[forward ? ia->second : ib->second], b = p.outline[forward ? ib->second : ia->second];
    ok = PlaceMark(p, Times(Plus(a, b), 0.5), Left(Minus(b, a)), text, true, &marks[side]);
  }
  if (ok) {
    before.piece.marks.push_back(marks[0]);
    after.piece.marks.push_back(marks[1]);
  }
}

// The joint marks of split strips. Returns, per part j, the edge at which part j - 1 and
// part j of a strip meet, by vertex numbers ({0, 0} where they do not).
std::vector<std::array<long, 2>> PlaceJointMarks(const std::vector<FlatStrip>& strips, PartList& list, int threads) {
  std::vector<PartPlace>& places = list.places;
  std::vector<std::array<long, 2>> joint(places.size(), {0, 0});
  RunParallel(strips.size(), threads, [&](std::size_t k) {
    std::size_t t = 0;
    for (std::size_t j = list.firstPart[k]; j + 1 < list.firstPart[k + 1]; ++j) {
      t += places[j].piece.flat.triangles.size();
      const std::array<int, 2> e = SharedEdge(strips[k], t);
      if (e[0] < 0) continue;
      const long va = strips[k].vertexNumbers[std::size_t(e[0])], vb = strips[k].vertexNumbers[std::size_t(e[1])];
      joint[j + 1] = {va, vb};
      PlaceJointMark(places[j], places[j + 1], va, vb);
    }
  });
  return joint;
}

// The part of the strip whose outline has the edge va-vb (with va == vb: the vertex va),
// or null.
PartPlace* PartWithEdge(PartList& list, std::size_t strip, long va, long vb) {
  if (strip + 1 >= list.firstPart.size()) return nullptr;
  std::vector<PartPlace>& places = list.places;
  for (std::size_t j = list.firstPart[strip]; j < list.firstPart[strip + 1]; ++j) {
    auto ia = places[j].onOutline.find(va), ib = places[j].onOutline.find(vb);
    if (ia == places[j].onOutline.end()) continue;
    if (vb == va) return &places[j];
    if (ib == places[j].onOutline.end()) continue;
    const std::size_t n = places[j].outline.size();
    if ((ia->second + 1) % n == ib->second || (ib->second + 1) % n == ia->second) return &places[j];
  }
  return nullptr;
}

// Where on part p the seam point between vertices va and vb lies, at the share t of the
// way from va, and the direction into the part there.
void MarkPlace(const PartPlace& p, long va, long vb, double t, FlatPoint* at, FlatPoint* in) {
  const std::size_t ia = p.onOutline.at(va);
  if (va == vb) {
    *at = p.outline[ia];
    *in = InwardAt(p.outline, ia);
    return;
  }
  const std::size_t ib = p.onOutline.at(vb), n = p.outline.size();
  const FlatPoint a = p.outline[ia], b = p.outline[ib];
  *at = Plus(a, Times(Minus(b, a), t));
  *in = (ia + 1) % n == ib ? Left(Minus(b, a)) : Left(Minus(a, b));
}

// The match mark `text` on both parts at the seam point between va and vb (share t of the
// way from va). False, and nothing placed, when it does not fit on both.
bool PlaceMatchMark(PartPlace* const sides[2], long va, long vb, double t, const std::string& text) {
  SheetMark marks[2];
  bool ok = true;
  for (int side = 0; side < 2 && ok; ++side) {
    FlatPoint at, in;
    MarkPlace(*sides[side], va, vb, t, &at, &in);
    ok = PlaceMark(*sides[side], at, in, text, false, &marks[side]);
  }
  if (!ok) {
    // The first side's text, if it found room, gives it back.
    if (!marks[0].text.text.empty() && marks[1].text.text.empty()) sides[0]->taken.Remove(BoxOfText(marks[0].text));
    return false;
  }
  for (int side = 0; side < 2; ++side) sides[side]->piece.marks.push_back(marks[side]);
  return true;
}

// The distance along the seam (in mm) from its first point to each of its points.
std::vector<double> DistancesAlong(const std::vector<SeamPoint>& seam, double mm) {
  std::vector<double> along(seam.size(), 0.0);
  for (std::size_t i = 1; i < seam.size(); ++i)
    along[i] = along[i - 1] + mm * std::sqrt((seam[i].x - seam[i - 1].x) * (seam[i].x - seam[i - 1].x) +
                                             (seam[i].y - seam[i - 1].y) * (seam[i].y - seam[i - 1].y) +
                                             (seam[i].z - seam[i - 1].z) * (seam[i].z - seam[i - 1].z));
  return along;
}

// The match marks along seam k, shared by strips k and k + 1 (numbered after strip k's
// tag), about every `spacing` mm.
void MarkSeam(const std::vector<SeamPoint>& seam, std::size_t k, int tag, double mm, double spacing, PartList& list) {
  if (seam.size() < 2) return;
  const std::vector<double> along = DistancesAlong(seam, mm);
  const double total = along.back();
  if (!(total > 0)) return;
  const int wanted = std::max(1, int(std::lround(total / spacing)));
  const double step = total / wanted;
  int number = 0;
  long lastVertex = 0;
  std::size_t i = 0;
  for (int j = 0; j < wanted; ++j) {
    const double target = (j + 0.5) * step;
    while (i + 2 < seam.size() && along[i + 1] <= target) ++i;
    // The nearer end of the edge i, i + 1, when it is an inner vertex near enough.
    std::size_t nearest = target - along[i] <= along[i + 1] - target ? i : i + 1;
    long va = seam[i].vertex, vb = seam[i + 1].vertex;
    double t = along[i + 1] > along[i] ? (target - along[i]) / (along[i + 1] - along[i]) : 0.0;
    if (nearest > 0 && nearest + 1 < seam.size() && std::fabs(along[nearest] - target) <= 0.25 * step) {
      va = vb = seam[nearest].vertex;
      t = 0;
      if (va == lastVertex) continue;
      lastVertex = va;
    }
    PartPlace* const sides[2] = {PartWithEdge(list, k, va, vb), PartWithEdge(list, k + 1, va, vb)};
    if (!sides[0] || !sides[1]) continue;
    if (PlaceMatchMark(sides, va, vb, t, fmt::format("{}.{}", tag, number + 1))) ++number;
  }
}

// Match marks along each shared curve, on both strips, about every markSpacing: at the
// vertex nearest the place where one is near enough, else at the place itself on the
// edge both strips share. The even seams first, then the odd ones, so that no two
// placements at once share a part.
void PlaceSeamMarks(const std::vector<FlatStrip>& strips, const std::vector<std::vector<SeamPoint>>& seams, double mm,
                    double markSpacing, PartList& list, int threads) {
  for (int parity = 0; parity < 2; ++parity) {
    RunParallel(seams.size() / 2 + 1, threads, [&](std::size_t half) {
      const std::size_t k = 2 * half + std::size_t(parity);
      if (k >= seams.size() || k + 1 >= strips.size() || markSpacing <= 0) return;
      MarkSeam(seams[k], k, strips[k].tag, mm, markSpacing, list);
    });
  }
}

// The part's folds: its rulings at more than the least angle, each with its angle beside
// it when asked for.
void PlaceFolds(PartPlace& p, const SheetOptions& o) {
  const FlatStrip& f = p.piece.flat;
  for (std::size_t k = 0; k < f.folds.size(); ++k) {
    const double angle = k < f.foldAngles.size() ? f.foldAngles[k] : 0.0;
    if (!(std::fabs(angle) > o.foldMin)) continue;
    SheetFold fold{f.points[std::size_t(f.folds[k][0])], f.points[std::size_t(f.folds[k][1])], angle, {}};
    if (o.foldAngles) {
      const std::string text = fmt::format("{:.1f}\u00b0", std::fabs(angle));
      const double w = kCharWidth * kFoldTextSize * 5;
      std::vector<FlatPoint> centres;
      for (double t : {0.5, 0.35, 0.65, 0.2, 0.8}) {
        const FlatPoint q = Plus(fold.a, Times(Minus(fold.b, fold.a), t));
        centres.push_back({q.x + 0.5 * w + 0.3, q.y});
        centres.push_back({q.x - 0.5 * w - 0.3, q.y});
      }
      PlaceText(p, text, centres, kFoldTextSize, 6, &fold.label);
    }
    p.piece.folds.push_back(fold);
  }
}

// The outline edges (positions in its outline) of part i that carry tabs: those along the
// curve shared with the next strip, and the one at the split towards the next part.
std::vector<std::size_t> TabEdges(const std::vector<PartPlace>& places, std::size_t i,
                                  const std::vector<std::array<long, 2>>& joint,
                                  const std::vector<std::vector<SeamPoint>>& seams, std::size_t stripCount) {
  const PartPlace& p = places[i];
  const FlatStrip& f = p.piece.flat;
  const std::size_t k = p.strip;
  std::unordered_map<long, std::size_t> seamIndex;
  if (k < seams.size())
    for (std::size_t s = 0; s < seams[k].size(); ++s) seamIndex.emplace(seams[k][s].vertex, s);
  const bool splitAfter = i + 1 < places.size() && places[i + 1].strip == k;
  const std::array<long, 2> split = splitAfter ? joint[i + 1] : std::array<long, 2>{0, 0};
  std::vector<std::size_t> edges;
  const std::size_t n = p.outline.size();
  for (std::size_t e = 0; e < n; ++e) {
    const long va = f.vertexNumbers[std::size_t(f.outline[e])];
    const long vb = f.vertexNumbers[std::size_t(f.outline[(e + 1) % n])];
    auto ia = seamIndex.find(va), ib = seamIndex.find(vb);
    const bool onSeam = k + 1 < stripCount && ia != seamIndex.end() && ib != seamIndex.end() &&
                        (ia->second + 1 == ib->second || ib->second + 1 == ia->second);
    const bool atSplit = split[0] != 0 && ((va == split[0] && vb == split[1]) || (va == split[1] && vb == split[0]));
    if (onSeam || atSplit) edges.push_back(e);
  }
  return edges;
}

// Packs the pieces onto sheets of the size asked for and turns those that go turned; sets
// result's sheet size and count.
std::vector<Placing> PackOntoSheets(std::vector<PartPlace>& places, const std::vector<Box>& feet,
                                    const SheetOptions& o, Sheets& result) {
  std::vector<const Piece*> pieces;
  for (const PartPlace& p : places) pieces.push_back(&p.piece);
  result.size = o.sheet;
  std::vector<Placing> placing;
  result.count = PackSheets(pieces, feet, o.sheet, o.margin, o.gap, placing);
  for (std::size_t i = 0; i < places.size(); ++i)
    if (placing[i].halfTurn) HalfTurnPiece(places[i].piece, feet[i]);
  return placing;
}

// With no sheet asked for: the pieces in columns on one page as large as they need; sets
// result's page size and count.
std::vector<Placing> PlaceOnOnePage(const std::vector<Box>& feet, const SheetOptions& o, Sheets& result) {
  std::vector<FlatPoint> sizes;
  for (const Box& b : feet) sizes.push_back({b.x1 - b.x0, b.y1 - b.y0});
  std::vector<FlatPoint> corner;
  const FlatPoint page = PlaceInColumns(sizes, o.gap, corner);
  const double w = std::max(0.0, page.x - 2 * o.gap), h = std::max(0.0, page.y - 2 * o.gap);
  result.size = {std::max(w + 2 * o.margin, 100 + 2 * o.margin + 30), h + 2 * o.margin + Sheets::kScaleBand};
  result.count = 1;
  std::vector<Placing> placing(sizes.size());
  for (std::size_t i = 0; i < sizes.size(); ++i)
    placing[i].at = {o.margin + corner[i].x - o.gap,
                     result.size.height - o.margin - (corner[i].y - o.gap) - sizes[i].y};
  return placing;
}

// Onto the sheets: each part, moved to its place, becomes a piece of the result; a piece
// that still does not fit on its sheet is a problem.
void PutOnSheets(std::vector<PartPlace>& places, const SheetOptions& o, bool sized, Sheets& result) {
  std::vector<Box> feet;
  for (const PartPlace& p : places) feet.push_back(FootprintOf(p.piece));
  const std::vector<Placing> placing =
      sized ? PackOntoSheets(places, feet, o, result) : PlaceOnOnePage(feet, o, result);
  result.used.assign(std::size_t(result.count), 0.0);
  for (std::size_t i = 0; i < places.size(); ++i) {
    Piece& piece = places[i].piece;
    MovePiece(piece, {placing[i].at.x - feet[i].x0, placing[i].at.y - feet[i].y0});
    piece.sheet = placing[i].sheet;
    result.used[std::size_t(piece.sheet)] += FlatArea(piece.flat);
    const Box b = FootprintOf(piece);
    if (sized && (b.x0 < -1e-9 || b.y0 < -1e-9 || b.x1 > o.sheet.width + 1e-9 || b.y1 > o.sheet.height + 1e-9))
      result.problems.push_back(
          fmt::format("piece {} does not fit on the sheet (sheet {})", piece.name, piece.sheet + 1));
    result.pieces.push_back(std::move(piece));
  }
  for (double& u : result.used) u /= result.size.width * result.size.height;
}

}  // namespace

Sheets LayOutSheets(std::vector<FlatStrip> strips, const std::vector<std::vector<SeamPoint>>& seams, double mm,
                    const SheetOptions& o) {
  Sheets result;
  result.margin = o.margin;
  const bool sized = o.sheet.width > 0 && o.sheet.height > 0;
  const double allowance = 2 * (o.tabs + 0.5 * o.kerf) + 1e-6;
  const double usableLength = sized ? o.sheet.width - 2 * o.margin - allowance : 0;
  const double usableWidth = sized ? o.sheet.height - 2 * o.margin - Sheets::kScaleBand - allowance : 0;
  const int threads = ThreadCount();

  PartList list = SplitStrips(strips, mm, usableLength, usableWidth, threads, result);
  std::vector<PartPlace>& places = list.places;
  TraceOutlines(places, threads);
  const std::vector<std::array<long, 2>> joint = PlaceJointMarks(strips, list, threads);
  PlaceSeamMarks(strips, seams, mm, o.markSpacing, list, threads);

  // The numbers, clear of the marks.
  RunParallel(places.size(), threads, [&](std::size_t i) { PlaceLabel(places[i]); });

  // Folds, tabs and the cut outline.
  RunParallel(places.size(), threads, [&](std::size_t i) {
    PartPlace& p = places[i];
    if (!o.noFolds) PlaceFolds(p, o);
    if (o.tabs > 0) MakeTabs(p, TabEdges(places, i, joint, seams, strips.size()), o.tabs);
    MakeCut(p, o.kerf);
  });

  PutOnSheets(places, o, sized, result);
  return result;
}
