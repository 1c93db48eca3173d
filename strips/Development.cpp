#include "Development.h"

#include <algorithm>
#include <chrono>
#include <string>

#include <fmt/format.h>

#include "EvenRulings.h"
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
    // With even rulings, a strip folded more sharply than the limit is split too.
    std::size_t steepest = 0;
    double fold = 0;
    if (options.evenRulings && threshold >= current)
      for (std::size_t k = 0; k < d.strips.size(); ++k)
        if (const double f = LargestFold(d.strips[k]); f > fold) fold = f, steepest = k;
    const bool folded = fold > kEvenFoldLimit;
    if (threshold >= current && !folded) break;
    if (d.passes >= options.maxPasses) {
      if (threshold >= current)
        ConsoleLine(console.err,
             "Ribbonize: the refinement stopped after {} passes with a fold of {:.1f} degrees still above {:g}; "
             "the mesh file holds the strips as they are\n",
             d.passes, fold, kEvenFoldLimit);
      else
        ConsoleLine(console.err,
             "Ribbonize: the refinement stopped after {} passes with the error {:g} still above the threshold {:g}; "
             "the mesh file holds the strips as they are\n",
             d.passes, current, threshold);
      d.passCapReached = true;
      break;
    }
    const std::size_t w = threshold >= current ? steepest : WorstStrip(d.strips);
    auto curve = MakeHalfWayCurve(surface, *curves[w], *curves[w + 1], options.speed.halfWayBySolver);
    PointList points = ResampleCurve(*curve, tolerance, options.speed.search);
    if (options.evenRulings)
      SpreadEvenly(*curve, points, {{curves[w].get(), &d.points[w]}, {curves[w + 1].get(), &d.points[w + 1]}});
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
    for (const StripMeasure& m : BuildStrips(two, surface, threads)) {
      d.bridge += m.bridge;
      d.energy += m.energy;
    }
    ++d.passes;
  }
}

/// Even rulings, once refined: every curve spread against its neighbours as they are now,
/// the new points numbered, and every strip beside a curve that gained points built
/// again. False when no curve gained points (or a strip would be too large).
bool SpreadAndRebuild(Development& d, const CurveList& curves, const CPara_Surf& surface,
                      const DevelopmentOptions& options, int threads) {
  const std::size_t n = curves.size();
  std::vector<PointList> spread = d.points;
  RunParallel(n, threads, [&](std::size_t i) {
    std::vector<NeighbourCurve> beside;
    if (i > 0) beside.push_back({curves[i - 1].get(), &d.points[i - 1]});
    if (i + 1 < n) beside.push_back({curves[i + 1].get(), &d.points[i + 1]});
    SpreadEvenly(*curves[i], spread[i], beside);
  });
  std::vector<char> grew(n, 0);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    grew[i] = spread[i].size() != d.points[i].size();
    any = any || grew[i];
  }
  if (!any) return false;
  for (std::size_t w = 0; w + 1 < n; ++w)
    if ((grew[w] || grew[w + 1]) && TooLarge(spread[w], spread[w + 1], options.maxRulings)) return false;
  for (std::size_t i = 0; i < n; ++i)
    for (StripPoint& p : spread[i])
      if (p.vertex == 0) {
        const ParamPoint q = CurveParamsAt(*curves[i], p.s);
        p.u = q.u;
        p.v = q.v;
        p.vertex = ++d.nextVertex;
      }
  d.points = std::move(spread);
  std::vector<StripJob> jobs;
  for (std::size_t w = 0; w + 1 < n; ++w)
    if (grew[w] || grew[w + 1]) {
      d.strips[w].triangles.clear();
      jobs.push_back({&d.points[w], &d.points[w + 1], int(w), &d.strips[w]});
    }
  for (const StripMeasure& m : BuildStrips(jobs, surface, threads)) {
    d.bridge += m.bridge;
    d.energy += m.energy;
  }
  return true;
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
  if (options.evenRulings) {
    // Each curve against its neighbours as the tolerance sampled them.
    std::vector<PointList> spread = d.points;
    RunParallel(count, threads, [&](std::size_t i) {
      std::vector<NeighbourCurve> beside;
      if (i > 0) beside.push_back({curves[i - 1].get(), &d.points[i - 1]});
      if (i + 1 < count) beside.push_back({curves[i + 1].get(), &d.points[i + 1]});
      SpreadEvenly(*curves[i], spread[i], beside);
    });
    d.points = std::move(spread);
  }
  for (std::size_t i = 0; i < count; ++i) Number(*curves[i], d.points[i], &d.nextVertex);
  t.resampling += SecondsSince(t0);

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
  for (const StripMeasure& m : BuildStrips(jobs, surface, threads)) {
    d.bridge += m.bridge;
    d.energy += m.energy;
  }
  t.strips += SecondsSince(t0);
  ConsoleLine(console.err, "Total length: {:g}\n", d.bridge);
  ConsoleLine(console.err, "Total bending energy: {:g}\n", d.energy);

  t0 = std::chrono::steady_clock::now();
  Refine(d, curves, surface, tolerance, options, console, threads);
  // Even rulings: the curves the refinement added make their neighbours look sparse; spread
  // those too and refine again, a few rounds at most.
  for (int round = 0; options.evenRulings && round < 3 && !d.tooLarge && !d.passCapReached; ++round) {
    if (!SpreadAndRebuild(d, curves, surface, options, threads)) break;
    Refine(d, curves, surface, tolerance, options, console, threads);
  }
  t.refinement += SecondsSince(t0);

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
