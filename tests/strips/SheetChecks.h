// Helpers for the cut sheet tests: a whole run through the library, and checks on flat
// geometry written independently of the code under test.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "CutSheets.h"
#include "StripsFixtures.h"

namespace sheetchecks {

using namespace fixtures;

/// A run of Ribbonize's library on an example, kept with everything the checks need.
struct Job {
  SplineData data;
  std::unique_ptr<CB_Spline_Surface> surface;
  CurveList curves;
  Development d;
  std::map<long, SpacePoint> space;  // vertex number -> point
  bool ok = false;
};

inline std::unique_ptr<Job> RunJob(const std::string& example, bool evenRulings = false) {
  auto job = std::make_unique<Job>();
  std::string message;
  if (ReadSplineFile(ExamplePath(example).c_str(), job->data, &job->surface, &message) != SplineRead::Ok) {
    ADD_FAILURE() << example << ": " << message;
    return job;
  }
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  const Console console{out, err};
  job->curves = MakeCurves(*job->surface, job->data, console);
  DevelopmentOptions options;
  options.evenRulings = evenRulings;
  job->d = RunStripDevelopment(job->curves, *job->surface, nullptr, job->data.tolerance, options, console);
  std::fclose(out);
  std::fclose(err);
  for (const PointList& list : job->d.points)
    for (const StripPoint& p : list) job->space[p.vertex] = SpacePoint{p.x, p.y, p.z};
  job->ok = !job->d.passCapReached && !job->d.tooLarge && !job->d.strips.empty();
  return job;
}

inline Sheets Lay(const Job& job, double mm, const SheetOptions& options) {
  return LayOutSheets(FlatStripsOf(job.d), SeamsOf(job.d), mm, options);
}

inline double Cross2(FlatPoint o, FlatPoint a, FlatPoint b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

/// The winding number of the closed polygon round p (0 outside).
inline int Winding(const std::vector<FlatPoint>& poly, FlatPoint p) {
  int w = 0;
  for (std::size_t i = 0; i < poly.size(); ++i) {
    const FlatPoint a = poly[i], b = poly[(i + 1) % poly.size()];
    if (a.y <= p.y) {
      if (b.y > p.y && Cross2(a, b, p) > 0) ++w;
    } else if (b.y <= p.y && Cross2(a, b, p) < 0) {
      --w;
    }
  }
  return w;
}

inline double DistanceToSegment(FlatPoint p, FlatPoint a, FlatPoint b) {
  const double dx = b.x - a.x, dy = b.y - a.y, l2 = dx * dx + dy * dy;
  const double t = l2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / l2, 0.0, 1.0) : 0.0;
  return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
}

inline double DistanceToOutline(const std::vector<FlatPoint>& poly, FlatPoint p) {
  double d = HUGE_VAL;
  for (std::size_t i = 0; i < poly.size(); ++i) d = std::min(d, DistanceToSegment(p, poly[i], poly[(i + 1) % poly.size()]));
  return d;
}

/// True when the text's box lies inside the polygon: points all round its edge are
/// inside and off the outline, and no corner of the outline lies in the box.
inline ::testing::AssertionResult TextInside(const SheetText& t, const std::vector<FlatPoint>& poly) {
  if (t.text.empty()) return ::testing::AssertionSuccess();
  const double x0 = t.centre.x - 0.5 * t.width, x1 = t.centre.x + 0.5 * t.width;
  const double y0 = t.centre.y - 0.5 * t.size, y1 = t.centre.y + 0.5 * t.size;
  if (!(t.size > 0) || !(t.width > 0)) return ::testing::AssertionFailure() << "empty box for " << t.text;
  constexpr int kSteps = 24;
  for (int k = 0; k <= kSteps; ++k) {
    const double a = double(k) / kSteps;
    for (const FlatPoint q : {FlatPoint{x0 + a * (x1 - x0), y0}, FlatPoint{x0 + a * (x1 - x0), y1},
                              FlatPoint{x0, y0 + a * (y1 - y0)}, FlatPoint{x1, y0 + a * (y1 - y0)}})
      if (Winding(poly, q) == 0 || DistanceToOutline(poly, q) < 1e-9)
        return ::testing::AssertionFailure() << "text " << t.text << " reaches out at (" << q.x << ", " << q.y << ")";
  }
  for (const FlatPoint& c : poly)
    if (c.x > x0 && c.x < x1 && c.y > y0 && c.y < y1)
      return ::testing::AssertionFailure() << "a corner of the outline lies in the box of " << t.text;
  return ::testing::AssertionSuccess();
}

/// The piece's outline polygon (its flat points along the outline).
inline std::vector<FlatPoint> OutlineOf(const Piece& p) {
  std::vector<FlatPoint> poly;
  for (int i : p.flat.outline) poly.push_back(p.flat.points[std::size_t(i)]);
  return poly;
}

/// The point of the surface's strip mesh at the flat point q of the piece: q in barycentric
/// coordinates of the flat triangle holding it, applied to the triangle's corners in space.
inline bool SpaceAt(const Job& job, const Piece& p, FlatPoint q, SpacePoint* out) {
  const FlatStrip& f = p.flat;
  for (const auto& t : f.triangles) {
    const FlatPoint a = f.points[std::size_t(t[0])], b = f.points[std::size_t(t[1])], c = f.points[std::size_t(t[2])];
    const double area = Cross2(a, b, c);
    if (!(std::fabs(area) > 0)) continue;
    const double wa = Cross2(q, b, c) / area, wb = Cross2(a, q, c) / area, wc = Cross2(a, b, q) / area;
    const double slack = -1e-9;
    if (wa < slack || wb < slack || wc < slack) continue;
    const SpacePoint A = job.space.at(f.vertexNumbers[std::size_t(t[0])]);
    const SpacePoint B = job.space.at(f.vertexNumbers[std::size_t(t[1])]);
    const SpacePoint C = job.space.at(f.vertexNumbers[std::size_t(t[2])]);
    *out = {wa * A.x + wb * B.x + wc * C.x, wa * A.y + wb * B.y + wc * C.y, wa * A.z + wb * B.z + wc * C.z};
    return true;
  }
  return false;
}

/// The triangles of a flat piece as corner triples.
inline std::vector<std::array<FlatPoint, 3>> TrianglesOf(const Piece& p) {
  std::vector<std::array<FlatPoint, 3>> out;
  for (const auto& t : p.flat.triangles)
    out.push_back({p.flat.points[std::size_t(t[0])], p.flat.points[std::size_t(t[1])], p.flat.points[std::size_t(t[2])]});
  // Each tab as a fan from its first outer corner (its base runs nearly straight).
  for (const SheetTab& tab : p.tabs) {
    for (std::size_t k = 0; k + 1 < tab.base.size(); ++k) out.push_back({tab.outer[0], tab.base[k], tab.base[k + 1]});
    out.push_back({tab.outer[0], tab.base.back(), tab.outer[1]});
  }
  return out;
}

}  // namespace sheetchecks
