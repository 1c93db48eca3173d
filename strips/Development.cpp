#include "Development.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "StripMesh.h"

namespace {

void Number(const SurfaceCurve& curve, PointList& points, long* nextVertex) {
  for (StripPoint& p : points) {
    const ParamPoint q = CurveParamsAt(curve, p.s);
    p.u = q.u;
    p.v = q.v;
    p.vertex = ++*nextVertex;
  }
}

bool TooLarge(const PointList& a, const PointList& b, long long limit) {
  return (long long)a.size() * (long long)b.size() > limit;
}

void ReportTooLarge(const Console& console, std::size_t w, const PointList& a, const PointList& b,
                    const DevelopmentOptions& options, double tolerance) {
  ConsoleLine(console.err,
       "Ribbonize: the strip between curves {} and {} would need {} x {} candidate rulings, more than {}: the "
       "tolerance {:g} is too small for this surface\n",
       w, w + 1, a.size(), b.size(), options.maxRulings, tolerance);
}

/// True when every figure of the resampled points is a finite number.
bool AllFinite(const PointList& points) {
  for (const StripPoint& p : points)
    if (!(std::isfinite(p.s) && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z))) return false;
  return true;
}

/// Records and reports the first figure of the run that is not a finite number.
void StopAtNotFinite(Development& d, const std::string& what, const Console& console) {
  d.notFinite = what;
  ConsoleLine(console.err,
              "Ribbonize: {} is not a finite number: the surface's numbers are beyond what the computation can carry; "
              "the run stops and writes no mesh file\n",
              what);
}

/// Adds the figures of freshly built strips (numbered from `first`) to the totals; false
/// (after reporting it) when one of them is not finite.
bool AddFigures(Development& d, const std::vector<StripMeasure>& measures, std::size_t first, const Console& console) {
  for (std::size_t k = 0; k < measures.size(); ++k)
    if (measures[k].notFinite) {
      StopAtNotFinite(d, fmt::format("{} in strip {}", measures[k].notFinite, first + k), console);
      return false;
    }
  for (const StripMeasure& m : measures) {
    d.bridge += m.bridge;
    d.energy += m.energy;
  }
  return true;
}

/// The refinement: while a triangle lies farther than twice the tolerance from the
/// surface, the curve half-way between the two curves of the worst strip is added, and
/// the two strips beside it are built; at most options.maxPasses times.
void Refine(Development& d, CurveList& curves, CPara_Surf& surface, double tolerance, const DevelopmentOptions& options,
            const Console& console, int threads) {
  const double threshold = 2 * tolerance;
  while (true) {
    double current = 0;
    for (const Strip& s : d.strips) current = std::max(current, StripError(s));
    ConsoleLine(console.out, "Current error: {:g} / {:g}\n", current, threshold);
    if (threshold >= current) break;
    if (d.passes >= options.maxPasses) {
      ConsoleLine(console.err,
           "Ribbonize: the refinement stopped after {} passes with the error {:g} still above the threshold {:g}; "
           "the mesh file holds the strips as they are\n",
           d.passes, current, threshold);
      d.passCapReached = true;
      break;
    }
    const std::size_t w = WorstStrip(d.strips);
    auto curve = MakeHalfWayCurve(surface, *curves[w], *curves[w + 1], options.speed.halfWayBySolver);
    PointList points = ResampleCurve(*curve, tolerance, options.speed.search);
    if (!AllFinite(points)) {
      StopAtNotFinite(d, fmt::format("a point of the curve half-way between curves {} and {}", w, w + 1), console);
      return;
    }
    if (TooLarge(d.points[w], points, options.maxRulings) || TooLarge(points, d.points[w + 1], options.maxRulings)) {
      ReportTooLarge(console, w, d.points[w], points, options, tolerance);
      d.tooLarge = true;
      return;
    }
    Number(*curve, points, &d.nextVertex);
    curves.insert(curves.begin() + std::ptrdiff_t(w + 1), std::move(curve));
    d.points.insert(d.points.begin() + std::ptrdiff_t(w + 1), std::move(points));
    d.strips.insert(d.strips.begin() + std::ptrdiff_t(w + 1), Strip{});
    d.strips[w].triangles.clear();
    // The two strips beside the new curve, in this order.
    const std::vector<StripJob> two = {{&d.points[w], &d.points[w + 1], int(w), &d.strips[w]},
                                       {&d.points[w + 1], &d.points[w + 2], int(w + 1), &d.strips[w + 1]}};
    if (!AddFigures(d, BuildStrips(two, surface, tolerance, threads), w, console)) return;
    ++d.passes;
  }
}

/// The --verbose lines: one per curve and one per strip.
void ReportCurvesAndStrips(const CurveList& curves, const Development& d, const Console& console) {
  for (std::size_t i = 0; i < curves.size(); ++i)
    ConsoleLine(console.err, "curve {}: {} length {:.9f} points {}\n", i, CurveKindName(curves[i]->kind),
         SpaceLength(*curves[i]), d.points[i].size());
  for (std::size_t k = 0; k < d.strips.size(); ++k)
    ConsoleLine(console.err, "strip {}: triangles {} error {:.9g} bridge {:.9g} energy {:.9g}\n", k,
         d.strips[k].triangles.size(), StripError(d.strips[k]), d.strips[k].bridge, d.strips[k].energy);
}

}  // namespace

double StripError(const Strip& strip) {
  double e = 0;
  for (const StripTriangle& t : strip.triangles) e = std::max(e, t.error);
  return e;
}

std::size_t WorstStrip(const std::vector<Strip>& strips) {
  std::size_t w = 0;
  double best = 0;
  for (std::size_t k = 0; k < strips.size(); ++k) {
    const double e = StripError(strips[k]);
    if (e > best) best = e, w = k;
  }
  return w;
}

Development RunStripDevelopment(CurveList& curves, CPara_Surf& surface, const char* outputPath, double tolerance,
                                const DevelopmentOptions& options, const Console& console, DevelopmentTimes* times) {
  Development d;
  DevelopmentTimes local;
  DevelopmentTimes& t = times ? *times : local;
  const std::size_t count = curves.size();

  const int threads = options.speed.Threads();
  const SearchMethod search = options.speed.search;

  auto t0 = std::chrono::steady_clock::now();
  d.points.resize(count);
  RunParallel(count, threads, [&](std::size_t i) { d.points[i] = ResampleCurve(*curves[i], tolerance, search); });
  for (std::size_t i = 0; i < count; ++i) Number(*curves[i], d.points[i], &d.nextVertex);
  t.resampling += SecondsSince(t0);
  for (std::size_t i = 0; i < count; ++i)
    if (!AllFinite(d.points[i])) {
      StopAtNotFinite(d, fmt::format("a resampled point of curve {}", i), console);
      return d;
    }

  for (std::size_t w = 0; w + 1 < count; ++w)
    if (TooLarge(d.points[w], d.points[w + 1], options.maxRulings)) {
      ReportTooLarge(console, w, d.points[w], d.points[w + 1], options, tolerance);
      d.tooLarge = true;
      return d;
    }
  t0 = std::chrono::steady_clock::now();
  d.strips.resize(count > 0 ? count - 1 : 0);
  std::vector<StripJob> jobs;
  for (std::size_t w = 0; w + 1 < count; ++w) jobs.push_back({&d.points[w], &d.points[w + 1], int(w), &d.strips[w]});
  if (!AddFigures(d, BuildStrips(jobs, surface, tolerance, threads), 0, console)) return d;
  t.strips += SecondsSince(t0);
  ConsoleLine(console.err, "Total length: {:g}\n", d.bridge);
  ConsoleLine(console.err, "Total bending energy: {:g}\n", d.energy);

  t0 = std::chrono::steady_clock::now();
  Refine(d, curves, surface, tolerance, options, console, threads);
  t.refinement += SecondsSince(t0);
  if (!d.notFinite.empty()) return d;

  ConsoleLine(console.err, "#. strips: {}\n", long(curves.size()) - 1);
  if (outputPath) {
    t0 = std::chrono::steady_clock::now();
    std::string reason;
    if (!WriteStripMesh(outputPath, d.points, d.strips, &reason)) {
      ConsoleLine(console.err, "Ribbonize: cannot write the mesh file {}: {}\n", outputPath, reason);
      d.writeFailed = true;
    }
    t.output += SecondsSince(t0);
  }
  ConsoleLine(console.err, "Total Bridge Distance = {:.6f}, Total Bending Energy = {:.6f}\n", d.bridge, d.energy);

  if (options.verbose) ReportCurvesAndStrips(curves, d, console);
  return d;
}
