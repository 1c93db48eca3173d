// Glue tabs along the parts of the cut sheets, and the cut outline round a part and its
// tabs.
#include <algorithm>
#include <cmath>
#include <map>

#include "SheetParts.h"

std::vector<std::array<FlatPoint, 3>> SheetTab::Triangles() const {
  std::vector<std::array<FlatPoint, 3>> out;
  for (std::size_t k = 0; k + 1 < base.size(); ++k) out.push_back({outer[0], base[k], base[k + 1]});
  if (!base.empty()) out.push_back({outer[0], base.back(), outer[1]});
  return out;
}

namespace sheetparts {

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

}  // namespace sheetparts
