// Texts, labels, match marks, joint marks and folds inside the parts of the cut sheets.
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "Parallel.h"
#include "SheetParts.h"

namespace sheetparts {

namespace {

constexpr double kLabelSize = 12;     // the largest strip number
constexpr double kTick = 4;           // match mark ticks
constexpr double kCharWidth = 0.6;    // of a character, in units of the text's size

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

}  // namespace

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

}  // namespace sheetparts
