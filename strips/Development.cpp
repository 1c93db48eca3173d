#include "Development.h"

#include <algorithm>
#include <chrono>
#include <cmath>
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
bool AddFigures(Development& d, const StripMeasure* measures, std::size_t count, std::size_t first,
                const Console& console) {
  for (std::size_t k = 0; k < count; ++k)
    if (measures[k].notFinite) {
      StopAtNotFinite(d, fmt::format("{} in strip {}", measures[k].notFinite, first + k), console);
      return false;
    }
  for (std::size_t k = 0; k < count; ++k) {
    d.bridge += measures[k].bridge;
    d.energy += measures[k].energy;
  }
  return true;
}

/// The split of the strip between curves w and w + 1, prepared: the half-way curve, its
/// points (u and v set, numbered -1, -2, ... until the split is made), and the two strips
/// beside it with their figures and errors. It depends on those two curves and their
/// points only, which stay as they are until this strip is split, so the splits of
/// several strips can be prepared at once, ahead of their turn.
struct Split {
  std::unique_ptr<SurfaceCurve> curve;
  PointList points;
  bool pointsFinite = true;
  bool tooLarge = false;
  Strip strips[2];
  StripMeasure measures[2];
  double errors[2] = {0, 0};
};

/// Splits prepared at once, per thread: a converging refinement splits every strip whose
/// error is above the threshold sooner or later, so preparing more than one per thread
/// wastes little and keeps every thread busy to the end of the batch.
constexpr std::size_t kBatchPerThread = 4;

/// Prepares the splits of the strips `which` (each between curves w and w + 1). With at
/// least as many splits as threads, each split is prepared whole on one thread; with
/// fewer, their half-way curves and points on a thread each, then the strips beside them
/// all together, their work shared out finely (see BuildStrips). The half-way curve
/// through the solver changes the surface's state, so that way is only taken for one
/// split at a time, at its turn.
void PrepareSplits(const std::vector<std::size_t>& which, const Development& d, const CurveList& curves,
                   CPara_Surf& surface, double tolerance, const DevelopmentOptions& options, int threads,
                   std::vector<std::unique_ptr<Split>>& prepared) {
  if (which.size() >= std::size_t(threads) && threads > 1) {
    // Enough splits to keep every thread busy: each split whole on one thread, with no
    // waiting between its steps.
    RunParallel(which.size(), threads, [&](std::size_t k) {
      PrepareSplits({which[k]}, d, curves, surface, tolerance, options, 1, prepared);
    });
    return;
  }
  std::vector<std::unique_ptr<Split>> splits(which.size());
  RunParallel(which.size(), threads, [&](std::size_t k) {
    const std::size_t w = which[k];
    auto s = std::make_unique<Split>();
    s->curve = options.speed.halfWayBySolver ? MakeHalfWayCurve(surface, *curves[w], *curves[w + 1], true)
                                             : HalfWayCurve(surface, *curves[w], *curves[w + 1]);
    s->points = ResampleCurve(*s->curve, tolerance, options.speed.search);
    if (options.evenRulings)
      SpreadEvenly(*s->curve, s->points, {{curves[w].get(), &d.points[w]}, {curves[w + 1].get(), &d.points[w + 1]}});
    if (!AllFinite(s->points)) s->pointsFinite = false;
    else if (TooLarge(d.points[w], s->points, options.maxRulings) ||
             TooLarge(s->points, d.points[w + 1], options.maxRulings))
      s->tooLarge = true;
    long provisional = 0;
    for (StripPoint& p : s->points) {
      const ParamPoint q = CurveParamsAt(*s->curve, p.s);
      p.u = q.u;
      p.v = q.v;
      p.vertex = -++provisional;
    }
    splits[k] = std::move(s);
  });
  // The two strips beside each new curve, in this order.
  std::vector<StripJob> jobs;
  std::vector<std::size_t> of;  // the split of each pair of jobs
  for (std::size_t k = 0; k < which.size(); ++k) {
    Split& s = *splits[k];
    if (!s.pointsFinite || s.tooLarge) continue;
    const std::size_t w = which[k];
    jobs.push_back({&d.points[w], &s.points, int(w), &s.strips[0]});
    jobs.push_back({&s.points, &d.points[w + 1], int(w + 1), &s.strips[1]});
    of.push_back(k);
  }
  const std::vector<StripMeasure> m = BuildStrips(jobs, surface, tolerance, threads, options.speed.strips);
  for (std::size_t pair = 0; pair < of.size(); ++pair) {
    Split& s = *splits[of[pair]];
    for (std::size_t k = 0; k < 2; ++k) {
      s.measures[k] = m[2 * pair + k];
      s.errors[k] = StripError(s.strips[k]);
    }
  }
  for (std::size_t k = 0; k < which.size(); ++k) prepared[which[k]] = std::move(splits[k]);
}

/// The lowest so far of the figure the passes drive down, and the passes and strips when
/// it was reached.
struct Progress {
  double lowest = HUGE_VAL;
  int pass = 0;
  long strips = 0;
  bool folding = false;  // the lowest is of the fold (even rulings), not of the error
  /// Takes this pass's figure: of the fold when `foldingNow`, else of the error.
  void Note(double driving, bool foldingNow, int passes, long stripCount) {
    if (foldingNow != folding) lowest = HUGE_VAL, folding = foldingNow;
    if (driving < lowest) lowest = driving, pass = passes, strips = stripCount;
  }
};

/// Says why the refinement stops and sets the flag that records it.
void StopRefinement(const Console& console, bool* flag, const std::string& why, const std::string& still) {
  ConsoleLine(console.err, "Ribbonize: the refinement stopped {} {}; the mesh file holds the strips as they are\n", why,
              still);
  *flag = true;
}

/// True, after stopping the refinement, when a limit of the options stops it before this
/// pass: the passes, the strips, or no progress. `still` says what is still above its limit.
bool LimitReached(Development& d, const DevelopmentOptions& options, const Progress& progress,
                  const std::string& still, const Console& console) {
  if (d.passes >= options.maxPasses) {
    StopRefinement(console, &d.passCapReached, fmt::format("after {} passes", d.passes), still);
    return true;
  }
  if (long(d.strips.size()) >= options.maxStrips) {
    StopRefinement(console, &d.stripCapReached, fmt::format("at {} strips (the most allowed)", d.strips.size()), still);
    return true;
  }
  // No progress: as many passes as would split every strip there was twice (and at
  // least stallPasses) without the figure falling below its lowest.
  if (d.passes - progress.pass >= std::max<long>(options.stallPasses, 2 * progress.strips)) {
    StopRefinement(console, &d.stalled,
                   fmt::format("after {} passes without the {} falling below {:g} (the surface cannot be covered "
                               "within the tolerance there)",
                               d.passes - progress.pass, progress.folding ? "fold" : "error", progress.lowest),
                   still);
    return true;
  }
  return false;
}

/// The strips whose splits to prepare at once: strip w and, while the error drives (not
/// `folding`), the worst of the strips above the threshold not yet prepared, up to
/// `batch` in all.
std::vector<std::size_t> SplitsToPrepare(std::size_t w, bool folding, const std::vector<double>& errors,
                                         double threshold, std::size_t batch,
                                         const std::vector<std::unique_ptr<Split>>& prepared) {
  std::vector<std::size_t> next;
  if (!folding)
    for (std::size_t k = 0; k < errors.size(); ++k)
      if (k != w && !prepared[k] && errors[k] > threshold) next.push_back(k);
  const std::size_t more = std::min(next.size(), batch - 1);
  std::partial_sort(next.begin(), next.begin() + std::ptrdiff_t(more), next.end(), [&](std::size_t a, std::size_t b) {
    return errors[a] > errors[b] || (errors[a] == errors[b] && a < b);
  });
  next.resize(more);
  next.insert(next.begin(), w);
  return next;
}

/// Makes the prepared split of strip w: the new curve's points get the next vertex
/// numbers (in the strips' corners too), and the curve with its points and the two
/// strips beside it take their places.
void MakeSplit(Development& d, CurveList& curves, std::vector<double>& errors,
               std::vector<std::unique_ptr<Split>>& prepared, std::size_t w, Split& split) {
  const long base = d.nextVertex;
  for (StripPoint& p : split.points) p.vertex = base - p.vertex;
  for (Strip& s : split.strips)
    for (StripTriangle& t : s.triangles)
      for (StripPoint& c : t.corner)
        if (c.vertex < 0) c.vertex = base - c.vertex;
  d.nextVertex = base + long(split.points.size());
  for (int k = 0; k < 2; ++k)
    for (StripTriangle& t : split.strips[k].triangles) t.strip = int(w) + k;
  curves.insert(curves.begin() + std::ptrdiff_t(w + 1), std::move(split.curve));
  d.points.insert(d.points.begin() + std::ptrdiff_t(w + 1), std::move(split.points));
  d.strips[w] = std::move(split.strips[0]);
  d.strips.insert(d.strips.begin() + std::ptrdiff_t(w + 1), std::move(split.strips[1]));
  errors[w] = split.errors[0];
  errors.insert(errors.begin() + std::ptrdiff_t(w + 1), split.errors[1]);
  prepared.insert(prepared.begin() + std::ptrdiff_t(w + 1), nullptr);
}

/// The refinement: while a triangle lies farther than twice the tolerance from the
/// surface, the curve half-way between the two curves of the worst strip is added and
/// the two strips beside it are built, until a limit of the options stops it: the passes,
/// the strips, or a refinement that makes no progress (see DevelopmentOptions).
///
/// The passes are made one after the other, as described; the splits they make are
/// prepared ahead, in batches of the worst strips (a few per thread) at once (see Split
/// and PrepareSplits). A pass whose split was prepared only makes it: the same strips,
/// numbers and figures in the same order as without preparing ahead.
void Refine(Development& d, CurveList& curves, CPara_Surf& surface, double tolerance, const DevelopmentOptions& options,
            const Console& console, int threads) {
  const double threshold = 2 * tolerance;
  std::vector<double> errors;
  for (const Strip& s : d.strips) errors.push_back(StripError(s));
  std::vector<std::unique_ptr<Split>> prepared(d.strips.size());
  const std::size_t batch = options.speed.halfWayBySolver ? 1 : std::size_t(std::max(1, threads)) * kBatchPerThread;
  Progress progress;
  while (true) {
    // The worst strip: the first with the greatest error.
    std::size_t w = 0;
    double current = 0;
    for (std::size_t k = 0; k < errors.size(); ++k)
      if (errors[k] > current) current = errors[k], w = k;
    ConsoleLine(console.out, "Current error: {:g} / {:g}\n", current, threshold);
    // With even rulings, once the error is within the threshold, a strip folded more
    // sharply than the limit is split too (the most sharply folded first).
    std::size_t steepest = 0;
    double fold = 0;
    if (options.evenRulings && threshold >= current)
      for (std::size_t k = 0; k < d.strips.size(); ++k)
        if (const double f = LargestFold(d.strips[k]); f > fold) fold = f, steepest = k;
    const bool folding = threshold >= current;
    if (folding && !(fold > kEvenFoldLimit)) break;
    // The figure the passes drive down, and its lowest so far.
    progress.Note(folding ? fold : current, folding, d.passes, long(d.strips.size()));
    const std::string still = folding ? fmt::format("with a fold of {:.1f} degrees still above {:g}", fold, kEvenFoldLimit)
                                      : fmt::format("with the error {:g} still above the threshold {:g}", current,
                                                    threshold);
    if (LimitReached(d, options, progress, still, console)) break;
    if (folding) w = steepest;
    if (!prepared[w])
      PrepareSplits(SplitsToPrepare(w, folding, errors, threshold, batch, prepared), d, curves, surface, tolerance,
                    options, threads, prepared);
    std::unique_ptr<Split> split = std::move(prepared[w]);
    if (!options.speed.halfWayBySolver) LeaveAsHalfWay(surface, *split->curve);
    if (!split->pointsFinite) {
      StopAtNotFinite(d, fmt::format("a point of the curve half-way between curves {} and {}", w, w + 1), console);
      return;
    }
    if (split->tooLarge) {
      ReportTooLarge(console, w, d.points[w], split->points, options, tolerance);
      d.tooLarge = true;
      return;
    }
    MakeSplit(d, curves, errors, prepared, w, *split);
    if (!AddFigures(d, split->measures, 2, w, console)) return;
    ++d.passes;
  }
}

/// Even rulings, once refined: every curve spread against its neighbours as they are now,
/// the new points numbered, and every strip beside a curve that gained points built
/// again. False when no curve gained points (or a strip would be too large).
bool SpreadAndRebuild(Development& d, const CurveList& curves, const CPara_Surf& surface, double tolerance,
                      const DevelopmentOptions& options, const Console& console, int threads) {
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
  const std::vector<StripMeasure> measures = BuildStrips(jobs, surface, tolerance, threads, options.speed.strips);
  return AddFigures(d, measures.data(), measures.size(), 0, console);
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
  const std::vector<StripMeasure> measures = BuildStrips(jobs, surface, tolerance, threads, options.speed.strips);
  if (!AddFigures(d, measures.data(), measures.size(), 0, console)) return d;
  t.strips += SecondsSince(t0);
  ConsoleLine(console.err, "Total length: {:g}\n", d.bridge);
  ConsoleLine(console.err, "Total bending energy: {:g}\n", d.energy);

  t0 = std::chrono::steady_clock::now();
  Refine(d, curves, surface, tolerance, options, console, threads);
  // Even rulings: the curves the refinement added make their neighbours look sparse; spread
  // those too and refine again, a few rounds at most.
  for (int round = 0; options.evenRulings && round < 3 && !d.tooLarge && !d.passCapReached && !d.stripCapReached &&
                      !d.stalled && d.notFinite.empty();
       ++round) {
    if (!SpreadAndRebuild(d, curves, surface, tolerance, options, console, threads) || !d.notFinite.empty()) break;
    Refine(d, curves, surface, tolerance, options, console, threads);
  }
  t.refinement += SecondsSince(t0);
  if (!d.notFinite.empty()) return d;

  ConsoleLine(console.err, "#. strips: {}\n", long(curves.size()) - 1);
  if (outputPath) {
    t0 = std::chrono::steady_clock::now();
    std::string reason;
    if (!WriteStripMesh(outputPath, d.points, d.strips, &reason, threads)) {
      ConsoleLine(console.err, "Ribbonize: cannot write the mesh file {}: {}\n", outputPath, reason);
      d.writeFailed = true;
    }
    t.output += SecondsSince(t0);
  }
  ConsoleLine(console.err, "Total Bridge Distance = {:.6f}, Total Bending Energy = {:.6f}\n", d.bridge, d.energy);

  if (options.verbose) ReportCurvesAndStrips(curves, d, console);
  return d;
}
