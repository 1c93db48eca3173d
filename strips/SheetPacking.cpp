// Onto the cut sheets: the parts packed onto sheets of the size asked for (or in columns
// on one page), moved and turned to their places.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "SheetParts.h"

namespace sheetparts {

namespace {

// Applies `f` to every point of the piece.
template <class F>
void ForEachPoint(Piece& p, F f) {
  for (FlatPoint& q : p.flat.points) f(q);
  for (FlatPoint& q : p.cut) f(q);
  for (SheetFold& fold : p.folds) f(fold.a), f(fold.b), f(fold.label.centre);
  f(p.label.centre);
  for (SheetMark& m : p.marks) f(m.at), f(m.to), f(m.text.centre);
  for (SheetTab& t : p.tabs) {
    for (FlatPoint& c : t.base) f(c);
    for (FlatPoint& c : t.outer) f(c);
  }
}

void MovePiece(Piece& p, FlatPoint by) {
  ForEachPoint(p, [by](FlatPoint& q) { q = Plus(q, by); });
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
  ForEachPoint(p, [cx, cy](FlatPoint& q) { q = {cx - q.x, cy - q.y}; });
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

}  // namespace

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

}  // namespace sheetparts
