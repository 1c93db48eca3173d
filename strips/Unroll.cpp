#include "Unroll.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

#include <fmt/format.h>

namespace {

double Distance3(const double* a, const double* b) {
  const double dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

double Cross(FlatPoint o, FlatPoint a, FlatPoint b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Area of a triangle from its side lengths, in the form that stays accurate for needles.
double TriangleArea(double a, double b, double c) {
  if (a < b) std::swap(a, b);
  if (a < c) std::swap(a, c);
  if (b < c) std::swap(b, c);
  const double p = (a + (b + c)) * (c - (a - b)) * (c + (a - b)) * (a + (b - c));
  return p > 0 ? 0.25 * std::sqrt(p) : 0.0;
}

// The point at distance a from p and b from q, on the given side (+1 left, -1 right) of
// the line from p to q.
FlatPoint PlaceCorner(FlatPoint p, FlatPoint q, double a, double b, int side) {
  const double dx = q.x - p.x, dy = q.y - p.y;
  const double d = std::sqrt(dx * dx + dy * dy);
  if (!(d > 0)) return {p.x + a, p.y};
  const double ex = dx / d, ey = dy / d;
  const double x = (d * d + a * a - b * b) / (2 * d);
  const double h = 2 * TriangleArea(d, a, b) / d;
  return {p.x + x * ex - side * h * ey, p.y + x * ey + side * h * ex};
}

std::vector<int> OutlineOf(const FlatStrip& s) {
  std::map<std::pair<int, int>, int> uses;  // undirected edge -> number of triangles
  for (const auto& t : s.triangles)
    for (int k = 0; k < 3; ++k) ++uses[{std::min(t[k], t[(k + 1) % 3]), std::max(t[k], t[(k + 1) % 3])}];
  std::multimap<int, int> next;  // boundary edges in their triangle's direction
  for (const auto& t : s.triangles)
    for (int k = 0; k < 3; ++k) {
      const int u = t[k], v = t[(k + 1) % 3];
      if (uses[{std::min(u, v), std::max(u, v)}] == 1) next.emplace(u, v);
    }
  std::vector<int> loop;
  if (next.empty()) return loop;
  const int start = s.triangles.front()[0];
  int cur = next.count(start) ? start : next.begin()->first;
  const int first = cur;
  const std::size_t edges = next.size();
  for (std::size_t guard = 0; guard <= edges; ++guard) {
    loop.push_back(cur);
    auto it = next.find(cur);
    if (it == next.end()) break;
    const int to = it->second;
    next.erase(it);
    if (to == first) break;
    cur = to;
  }
  return loop;
}

std::vector<FlatPoint> TriangleCorners(const FlatStrip& s, std::size_t t) {
  return {s.points[std::size_t(s.triangles[t][0])], s.points[std::size_t(s.triangles[t][1])],
          s.points[std::size_t(s.triangles[t][2])]};
}

bool OverlapsItself(const FlatStrip& s) {
  struct Box {
    double x0, x1, y0, y1;
    std::size_t t;
  };
  std::vector<Box> boxes;
  for (std::size_t t = 0; t < s.triangles.size(); ++t) {
    const auto c = TriangleCorners(s, t);
    boxes.push_back({std::min({c[0].x, c[1].x, c[2].x}), std::max({c[0].x, c[1].x, c[2].x}),
                     std::min({c[0].y, c[1].y, c[2].y}), std::max({c[0].y, c[1].y, c[2].y}), t});
  }
  std::sort(boxes.begin(), boxes.end(), [](const Box& a, const Box& b) { return a.x0 < b.x0; });
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t j = i + 1; j < boxes.size() && boxes[j].x0 < boxes[i].x1; ++j) {
      if (boxes[j].y0 >= boxes[i].y1 || boxes[i].y0 >= boxes[j].y1) continue;
      const auto a = TriangleCorners(s, boxes[i].t), b = TriangleCorners(s, boxes[j].t);
      if (TrianglesOverlap(a.data(), b.data())) return true;
    }
  return false;
}

// The bounding box of flat points (empty: x0 = y0 = 1e300, x1 = y1 = -1e300).
struct FlatBox {
  double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
};
FlatBox BoxOf(const std::vector<FlatPoint>& points) {
  FlatBox b;
  for (const FlatPoint& q : points) {
    b.x0 = std::min(b.x0, q.x);
    b.x1 = std::max(b.x1, q.x);
    b.y0 = std::min(b.y0, q.y);
    b.y1 = std::max(b.y1, q.y);
  }
  return b;
}

// The fold lines: the interior edges, used by two triangles, once each in triangle order.
std::vector<std::array<int, 2>> FoldsOf(const FlatStrip& s) {
  std::map<std::pair<int, int>, int> uses;
  for (const auto& t : s.triangles)
    for (int k = 0; k < 3; ++k) ++uses[{std::min(t[std::size_t(k)], t[std::size_t((k + 1) % 3)]), std::max(t[std::size_t(k)], t[std::size_t((k + 1) % 3)])}];
  std::vector<std::array<int, 2>> folds;
  for (const auto& t : s.triangles)
    for (int k = 0; k < 3; ++k) {
      const int u = t[std::size_t(k)], v = t[std::size_t((k + 1) % 3)];
      auto it = uses.find({std::min(u, v), std::max(u, v)});
      if (it != uses.end() && it->second >= 2) {
        folds.push_back({u, v});
        uses.erase(it);  // once per edge
      }
    }
  return folds;
}

// The signed angle between the normals of two triangles in space that share the edge
// u-v, in degrees: `first` runs along u -> v, `second` the other way. Positive when the
// second bends away from the side the first's normal points to (a mountain fold seen from
// that side), negative when it bends towards it (a valley fold).
double FoldAngle(const UnrollTriangle& first, const UnrollTriangle& second, int ku) {
  auto normal = [](const UnrollTriangle& t) {
    const double* a = t.xyz[0];
    const double* b = t.xyz[1];
    const double* c = t.xyz[2];
    const double e[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, f[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    return std::array<double, 3>{e[1] * f[2] - e[2] * f[1], e[2] * f[0] - e[0] * f[2], e[0] * f[1] - e[1] * f[0]};
  };
  const auto n1 = normal(first), n2 = normal(second);
  const double* u = first.xyz[ku];
  const double* v = first.xyz[(ku + 1) % 3];
  const double e[3] = {v[0] - u[0], v[1] - u[1], v[2] - u[2]};
  const double c[3] = {n1[1] * n2[2] - n1[2] * n2[1], n1[2] * n2[0] - n1[0] * n2[2], n1[0] * n2[1] - n1[1] * n2[0]};
  const double sine = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
  const double cosine = n1[0] * n2[0] + n1[1] * n2[1] + n1[2] * n2[2];
  const double angle = std::atan2(sine, cosine) * (180 / 3.14159265358979323846);
  const double side = c[0] * e[0] + c[1] * e[1] + c[2] * e[2];
  return side < 0 ? -angle : angle;
}

// The convex hull, anticlockwise (monotone chain).
std::vector<FlatPoint> Hull(std::vector<FlatPoint> p) {
  std::sort(p.begin(), p.end(), [](FlatPoint a, FlatPoint b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  if (p.size() < 3) return p;
  std::vector<FlatPoint> h(2 * p.size());
  std::size_t k = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  for (std::size_t i = p.size() - 1, t = k + 1; i-- > 0;) {
    while (k >= t && Cross(h[k - 2], h[k - 1], p[i]) <= 0) --k;
    h[k++] = p[i];
  }
  h.resize(k - 1);
  return h;
}

}  // namespace

void AlignAlongX(FlatStrip& s) {
  if (s.points.empty()) return;
  const std::vector<FlatPoint> hull = Hull(s.points);
  double bestAngle = 0, bestHeight = 1e300;
  for (std::size_t i = 0; i < hull.size() && hull.size() >= 2; ++i) {
    const FlatPoint a = hull[i], b = hull[(i + 1) % hull.size()];
    const double angle = std::atan2(b.y - a.y, b.x - a.x);
    const double c = std::cos(angle), sn = std::sin(angle);
    double lo = 1e300, hi = -1e300;
    for (const FlatPoint& q : hull) {
      const double y = -sn * q.x + c * q.y;
      lo = std::min(lo, y);
      hi = std::max(hi, y);
    }
    if (hi - lo < bestHeight - 1e-12 * std::max(1.0, bestHeight)) {
      bestHeight = hi - lo;
      bestAngle = angle;
    }
  }
  const double c = std::cos(bestAngle), sn = std::sin(bestAngle);
  for (FlatPoint& q : s.points) q = {c * q.x + sn * q.y, -sn * q.x + c * q.y};
  const auto [x0, x1, y0, y1] = BoxOf(s.points);
  // A half turn (not a mirror image) puts the strip's start on the left.
  if (s.points.front().x > 0.5 * (x0 + x1)) {
    for (FlatPoint& q : s.points) q = {x0 + x1 - q.x, y0 + y1 - q.y};
  }
  for (FlatPoint& q : s.points) q = {q.x - x0, q.y - y0};
  s.length = x1 - x0;
  s.width = y1 - y0;
}

void ScaleFlatStrip(FlatStrip& s, double factor) {
  for (FlatPoint& q : s.points) q = {q.x * factor, q.y * factor};
  s.length *= factor;
  s.width *= factor;
}

double FlatArea(const FlatStrip& s) {
  double area = 0;
  for (const auto& t : s.triangles)
    area += 0.5 * std::fabs(Cross(s.points[std::size_t(t[0])], s.points[std::size_t(t[1])], s.points[std::size_t(t[2])]));
  return area;
}

FlatStrip PartOfStrip(const FlatStrip& s, std::size_t first, std::size_t end) {
  FlatStrip part;
  part.tag = s.tag;
  std::unordered_map<int, int> local;  // point of the strip -> point of the part
  end = std::min(end, s.triangles.size());
  for (std::size_t t = first; t < end; ++t) {
    std::array<int, 3> c;
    for (std::size_t k = 0; k < 3; ++k) {
      const int p = s.triangles[t][k];
      auto it = local.find(p);
      if (it == local.end()) {
        it = local.emplace(p, int(part.points.size())).first;
        part.points.push_back(s.points[std::size_t(p)]);
        part.vertexNumbers.push_back(s.vertexNumbers[std::size_t(p)]);
      }
      c[k] = it->second;
    }
    part.triangles.push_back(c);
  }
  std::map<std::pair<int, int>, double> angles;  // the strip's folds by their points
  for (std::size_t f = 0; f < s.folds.size(); ++f)
    angles[{std::min(s.folds[f][0], s.folds[f][1]), std::max(s.folds[f][0], s.folds[f][1])}] =
        f < s.foldAngles.size() ? s.foldAngles[f] : 0.0;
  std::vector<int> back(part.points.size());
  for (const auto& [from, to] : local) back[std::size_t(to)] = from;
  part.folds = FoldsOf(part);
  for (const auto& f : part.folds) {
    const int a = back[std::size_t(f[0])], b = back[std::size_t(f[1])];
    auto it = angles.find({std::min(a, b), std::max(a, b)});
    part.foldAngles.push_back(it != angles.end() ? it->second : 0.0);
  }
  part.outline = OutlineOf(part);
  part.overlapsItself = s.overlapsItself && OverlapsItself(part);
  if (!part.points.empty()) {
    const auto [x0, x1, y0, y1] = BoxOf(part.points);
    part.length = x1 - x0;
    part.width = y1 - y0;
  }
  return part;
}

bool TrianglesOverlap(const FlatPoint a[3], const FlatPoint b[3]) {
  // Separating axes: the edge normals of both triangles. Touching counts as separated,
  // with a tolerance relative to the triangles' size.
  double scale = 0;
  for (int k = 0; k < 3; ++k)
    scale = std::max({scale, std::fabs(a[k].x), std::fabs(a[k].y), std::fabs(b[k].x), std::fabs(b[k].y)});
  const double eps = 1e-9 * std::max(scale, 1e-300);
  const FlatPoint* tris[2] = {a, b};
  for (const FlatPoint* t : tris)
    for (int k = 0; k < 3; ++k) {
      const FlatPoint p = t[k], q = t[(k + 1) % 3];
      double nx = -(q.y - p.y), ny = q.x - p.x;
      const double len = std::sqrt(nx * nx + ny * ny);
      if (!(len > 0)) continue;
      nx /= len;
      ny /= len;
      double amin = 1e300, amax = -1e300, bmin = 1e300, bmax = -1e300;
      for (int i = 0; i < 3; ++i) {
        const double pa = a[i].x * nx + a[i].y * ny, pb = b[i].x * nx + b[i].y * ny;
        amin = std::min(amin, pa);
        amax = std::max(amax, pa);
        bmin = std::min(bmin, pb);
        bmax = std::max(bmax, pb);
      }
      if (amax <= bmin + eps || bmax <= amin + eps) return false;
    }
  return true;
}

FlatStrip UnrollStrip(int tag, const std::vector<UnrollTriangle>& triangles) {
  FlatStrip s;
  s.tag = tag;
  std::unordered_map<int, int> local;  // vertex number -> flat point
  std::vector<bool> placed;
  auto newPoint = [&](int vertex) {
    s.points.push_back({0, 0});
    s.vertexNumbers.push_back(vertex);
    placed.push_back(false);
    return local[vertex] = int(s.points.size()) - 1;
  };
  auto pointOf = [&](int vertex) {
    auto it = local.find(vertex);
    return it != local.end() ? it->second : newPoint(vertex);
  };
  double nextX = 0;  // where a piece that shares no edge with the one before starts
  for (std::size_t t = 0; t < triangles.size(); ++t) {
    const UnrollTriangle& tri = triangles[t];
    std::array<int, 3> c;
    for (int k = 0; k < 3; ++k) c[std::size_t(k)] = pointOf(tri.vertex[k]);
    auto len = [&](int i, int j) { return Distance3(tri.xyz[i], tri.xyz[j]); };
    // The edge shared with the triangle before: two corners already placed.
    int shared = -1;
    for (int k = 0; k < 3 && shared < 0; ++k)
      if (placed[std::size_t(c[std::size_t(k)])] && placed[std::size_t(c[std::size_t((k + 1) % 3)])]) shared = k;
    if (shared < 0) {
      // The first triangle, or a piece that starts afresh: first edge on the x axis. A
      // corner placed before (a piece touching the earlier ones in one point) gets a flat
      // point of its own.
      for (int k = 0; k < 3; ++k)
        if (placed[std::size_t(c[std::size_t(k)])]) c[std::size_t(k)] = newPoint(tri.vertex[k]);
      const FlatPoint p0{nextX, 0}, p1{nextX + len(0, 1), 0};
      s.points[std::size_t(c[0])] = p0;
      s.points[std::size_t(c[1])] = p1;
      s.points[std::size_t(c[2])] = PlaceCorner(p0, p1, len(0, 2), len(1, 2), +1);
      for (int k = 0; k < 3; ++k) placed[std::size_t(c[std::size_t(k)])] = true;
    } else {
      const int ip = shared, iq = (shared + 1) % 3, ir = (shared + 2) % 3;
      const int p = c[std::size_t(ip)], q = c[std::size_t(iq)], r = c[std::size_t(ir)];
      if (!placed[std::size_t(r)]) {
        // Far side of the shared edge from the corner of the triangle before.
        int side = +1;
        if (!s.triangles.empty()) {
          for (int o : s.triangles.back())
            if (o != p && o != q) {
              const double w = Cross(s.points[std::size_t(p)], s.points[std::size_t(q)], s.points[std::size_t(o)]);
              side = w > 0 ? -1 : +1;
            }
        }
        s.points[std::size_t(r)] = PlaceCorner(s.points[std::size_t(p)], s.points[std::size_t(q)], len(ip, ir), len(iq, ir), side);
        placed[std::size_t(r)] = true;
      }
    }
    s.triangles.push_back(c);
    for (int k : c) nextX = std::max(nextX, s.points[std::size_t(k)].x + 1);
  }
  s.folds = FoldsOf(s);
  // Each fold's angle from the two triangles in space that share it.
  std::map<std::pair<int, int>, std::pair<std::size_t, int>> along;  // directed edge -> triangle, corner
  for (std::size_t t = 0; t < s.triangles.size(); ++t)
    for (int k = 0; k < 3; ++k) along[{s.triangles[t][std::size_t(k)], s.triangles[t][std::size_t((k + 1) % 3)]}] = {t, k};
  for (const auto& f : s.folds) {
    auto one = along.find({f[0], f[1]}), other = along.find({f[1], f[0]});
    double angle = 0;
    if (one != along.end() && other != along.end())
      angle = FoldAngle(triangles[one->second.first], triangles[other->second.first], one->second.second);
    s.foldAngles.push_back(angle);
  }
  s.outline = OutlineOf(s);
  s.overlapsItself = OverlapsItself(s);
  if (!s.points.empty()) {
    const auto [x0, x1, y0, y1] = BoxOf(s.points);
    s.length = x1 - x0;
    s.width = y1 - y0;
  }
  return s;
}

FlatPoint PlaceInColumns(const std::vector<FlatPoint>& sizes, double gap, std::vector<FlatPoint>& at) {
  const std::size_t n = sizes.size();
  at.assign(n, FlatPoint{gap, gap});
  if (n == 0) return {0, 0};
  // Columns hold consecutive boxes. For each column count, fill columns up to the least
  // height that fits; keep the count whose page has the smallest longer side.
  auto columnsFor = [&](std::size_t count, double limit, std::vector<std::size_t>& starts) {
    starts.assign(1, 0);
    double h = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double add = (h > 0 ? gap : 0) + sizes[i].y;
      if (h > 0 && h + add > limit) {
        starts.push_back(i);
        h = sizes[i].y;
      } else {
        h += add;
      }
    }
    return starts.size() <= count;
  };
  double total = 0, widest = 0;
  for (const FlatPoint& s : sizes) {
    total += s.y + gap;
    widest = std::max(widest, s.y);
  }
  // A layout with exactly c columns is at least as wide as the c shortest boxes side by
  // side: once that alone is no better than the best page, more columns cannot help.
  std::vector<double> lengths;
  for (const FlatPoint& s : sizes) lengths.push_back(s.x);
  std::sort(lengths.begin(), lengths.end());
  std::vector<std::size_t> best;
  double bestSide = 1e300, shortest = 0;
  for (std::size_t count = 1; count <= n; ++count) {
    shortest += lengths[count - 1] + gap;
    if (shortest + gap >= bestSide) break;
    double lo = widest, hi = total;  // least column height that fits into `count` columns
    std::vector<std::size_t> starts;
    for (int it = 0; it < 60; ++it) {
      const double mid = 0.5 * (lo + hi);
      (columnsFor(count, mid, starts) ? hi : lo) = mid;
    }
    columnsFor(count, hi, starts);
    double pageW = 0, pageH = 0;
    for (std::size_t c = 0; c < starts.size(); ++c) {
      const std::size_t end = c + 1 < starts.size() ? starts[c + 1] : n;
      double colW = 0, colH = 0;
      for (std::size_t i = starts[c]; i < end; ++i) {
        colW = std::max(colW, sizes[i].x);
        colH += sizes[i].y + gap;
      }
      pageW += colW + gap;
      pageH = std::max(pageH, colH);
    }
    const double side = std::max(pageW + gap, pageH + gap);
    if (side < bestSide * (1 - 1e-9)) {
      bestSide = side;
      best = starts;
    }
  }
  double x = gap, pageW = 0, pageH = 0;
  for (std::size_t c = 0; c < best.size(); ++c) {
    const std::size_t end = c + 1 < best.size() ? best[c + 1] : n;
    double y = gap, colW = 0;
    for (std::size_t i = best[c]; i < end; ++i) {
      at[i] = {x, y};
      y += sizes[i].y + gap;
      colW = std::max(colW, sizes[i].x);
    }
    pageH = std::max(pageH, y);
    x += colW + gap;
    pageW = x;
  }
  return {pageW, pageH};
}

FlatPoint LayoutStrips(std::vector<FlatStrip>& strips, double gap) {
  std::vector<FlatPoint> sizes, at;
  for (FlatStrip& s : strips) {
    AlignAlongX(s);
    sizes.push_back({s.length, s.width});
  }
  const FlatPoint page = PlaceInColumns(sizes, gap, at);
  for (std::size_t i = 0; i < strips.size(); ++i) {
    FlatStrip& s = strips[i];
    for (FlatPoint& q : s.points) q = {at[i].x + q.x, at[i].y + s.width - q.y};
  }
  return page;
}

std::string MFileOfStrips(const std::vector<FlatStrip>& strips) {
  std::string out;
  int nextVertex = 0;
  std::vector<int> firstOf;
  for (const FlatStrip& s : strips) {
    firstOf.push_back(nextVertex);
    for (std::size_t i = 0; i < s.points.size(); ++i)
      // Page y runs downwards; the mesh keeps y upwards so that it shows as on the page.
      out += fmt::format("Vertex {} {:.8f} {:.8f} {:.8f} {{wid = {}}}\n", ++nextVertex, s.points[i].x, -s.points[i].y + 0.0, 0.0,
                         s.vertexNumbers[i]);
  }
  int face = 0;
  for (std::size_t k = 0; k < strips.size(); ++k)
    for (const auto& t : strips[k].triangles)
      out += fmt::format("Face {} {} {} {} {{tag = {}}}\n", ++face, firstOf[k] + t[0] + 1, firstOf[k] + t[1] + 1,
                         firstOf[k] + t[2] + 1, strips[k].tag);
  return out;
}
