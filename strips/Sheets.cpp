// Laying out the cut sheets: sheet sizes, the strips split into parts that fit, and the
// steps of LayOutSheets in order.
#include "Sheets.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include <fmt/format.h>

#include "Numbers.h"
#include "Parallel.h"
#include "SheetParts.h"

namespace sheetparts {

namespace {

std::string PartName(int tag, std::size_t part, std::size_t parts) {
  if (parts <= 1) return std::to_string(tag);
  std::string letters;
  for (std::size_t k = part + 1; k > 0; k = (k - 1) / 26) letters.insert(letters.begin(), char('a' + (k - 1) % 26));
  return std::to_string(tag) + letters;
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

}  // namespace

}  // namespace sheetparts

using namespace sheetparts;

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
