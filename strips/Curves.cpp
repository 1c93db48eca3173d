/*
 * Builds sampled curves on a parametric surface: straight in (u, v), geodesic, or half-way between
 * two others. Each sample holds a parameter pair, its point in space and the length so far in the
 * parameter plane, which ComputeParameterLengths fills in last. Some makers only read the surface,
 * while MakeGeodesicCurve, LeaveAsHalfWay and MakeHalfWayCurve also change its segment, its
 * exported lists and Geodesic_Refine. A curve keeps a plain pointer to its surface, so the surface
 * must outlive it.
 */
#include "Curves.h"

#include <algorithm>
#include <cmath>

#include "SurfGeodesic.h"

const char* CurveKindName(CurveKind kind) {
  switch (kind) {
    case CurveKind::Straight: return "straight";
    case CurveKind::Geodesic: return "geodesic";
    case CurveKind::HalfWay: return "half-way";
  }
  return "?";
}

// Sums the steps in (u, v), not in space: the parameters (0,0), (3,4), (3,5) give s = 0, 5, 6.
// Call it again after changing the samples.
void ComputeParameterLengths(SurfaceCurve& curve) {
  std::vector<CurveSample>& c = curve.samples;
  if (c.empty()) return;
  c[0].s = 0;
  for (std::size_t i = 1; i < c.size(); ++i) {
    const double du = c[i].u - c[i - 1].u, dv = c[i].v - c[i - 1].v;
    c[i].s = c[i - 1].s + std::sqrt(du * du + dv * dv);
  }
}

std::unique_ptr<SurfaceCurve> MakeStraightCurve(const CPara_Surf& surface, ParamPoint start, ParamPoint end) {
  auto curve = std::make_unique<SurfaceCurve>();
  curve->surface = &surface;
  curve->kind = CurveKind::Straight;
  curve->samples.resize(100);
  for (int k = 0; k < 100; ++k) {
    // Dividing by 99 puts sample 0 at t = 0 and sample 99 at t = 1, so both ends are included.
    const double t = k / 99.0;
    CurveSample& c = curve->samples[std::size_t(k)];
    // A coordinate that does not change stays exactly as given (the blend can round).
    c.u = start.u == end.u ? start.u : (1 - t) * start.u + t * end.u;
    c.v = start.v == end.v ? start.v : (1 - t) * start.v + t * end.v;
    const SpacePoint p = surface.Evaluate(c.u, c.v);
    c.x = p.x, c.y = p.y, c.z = p.z;
  }
  ComputeParameterLengths(*curve);
  return curve;
}

std::unique_ptr<SurfaceCurve> MakeCurveFromLists(const CPara_Surf& surface, const std::list<SpacePoint>& points,
                                                 const std::list<ParamPoint>& params, CurveKind kind) {
  auto curve = std::make_unique<SurfaceCurve>();
  curve->surface = &surface;
  curve->kind = kind;
  auto p = points.begin();
  auto q = params.begin();
  // Pairs the lists by position and stops at the shorter one: 5 points with 4 parameter pairs give
  // 4 samples.
  for (; p != points.end() && q != params.end(); ++p, ++q)
    curve->samples.push_back(CurveSample{p->x, p->y, p->z, q->u, q->v, 0});
  ComputeParameterLengths(*curve);
  return curve;
}

std::unique_ptr<SurfaceCurve> MakeCurveFromExport(const CPara_Surf& surface, CurveKind kind) {
  return MakeCurveFromLists(surface, surface.curvePoints, surface.curveParams, kind);
}

// Writes the result into the caller's lists and sets neither the segment nor Geodesic_Refine
// itself. `steps` may be null.
std::unique_ptr<SurfaceCurve> SolveGeodesicCurve(CPara_Surf& surface, ParamPoint start, ParamPoint end,
                                                 GeodesicSolver solver, std::list<SpacePoint>& points,
                                                 std::list<ParamPoint>& params, int* steps) {
  CSurf_Geodesic geodesic(&surface);
  geodesic.solver = solver;
  geodesic.Init_Segment(start, end);
  geodesic.Export(points, params);
  if (steps) *steps = geodesic.times.steps;
  return MakeCurveFromLists(surface, points, params, CurveKind::Geodesic);
}

std::unique_ptr<SurfaceCurve> MakeGeodesicCurve(CPara_Surf& surface, ParamPoint start, ParamPoint end, int* steps,
                                                GeodesicSolver solver) {
  // The segment is set first, because the solve below starts from the ends the surface holds.
  surface.Set_Segment(start, end);
  Geodesic_Refine = 2500;
  return SolveGeodesicCurve(surface, surface.segmentStart, surface.segmentEnd, solver, surface.curvePoints,
                            surface.curveParams, steps);
}

// Pairs samples by index, not by length along the curves, and ignores the surplus of the longer
// one: 100 and 80 samples give 80. The pairs (0,2) and (1,4) average to (0.5,3), and the point is
// evaluated there, so it lies on the surface.
std::unique_ptr<SurfaceCurve> HalfWayCurve(const CPara_Surf& surface, const SurfaceCurve& a, const SurfaceCurve& b) {
  const std::size_t R = std::min(a.samples.size(), b.samples.size());
  if (R == 0) return MakeCurveFromExport(surface, CurveKind::HalfWay);
  auto curve = std::make_unique<SurfaceCurve>();
  curve->surface = &surface;
  curve->kind = CurveKind::HalfWay;
  curve->samples.resize(R);
  for (std::size_t k = 0; k < R; ++k) {
    // The averaged parameters, and the point there (what Export gives for them).
    const ParamPoint q{(a.samples[k].u + b.samples[k].u) / 2, (a.samples[k].v + b.samples[k].v) / 2};
    const SpacePoint p = surface.Evaluate(q.u, q.v);
    curve->samples[k] = CurveSample{p.x, p.y, p.z, q.u, q.v, 0};
  }
  ComputeParameterLengths(*curve);
  return curve;
}

// Brings the surface to the state that the solver's route in MakeHalfWayCurve leaves, without
// running the solver. An empty curve changes nothing.
void LeaveAsHalfWay(CPara_Surf& surface, const SurfaceCurve& halfWay) {
  const std::vector<CurveSample>& c = halfWay.samples;
  if (c.empty()) return;
  surface.Set_Segment(ParamPoint{c.front().u, c.front().v}, ParamPoint{c.back().u, c.back().v});
  Geodesic_Refine = 0;
  // Cleared before the size test, so that a short curve leaves the lists empty and not with an
  // earlier curve's points.
  surface.curvePoints.clear();
  surface.curveParams.clear();
  if (c.size() >= 3)  // with fewer points the solver holds none and exports nothing
    for (const CurveSample& s : c) {
      surface.curvePoints.push_back(SpacePoint{s.x, s.y, s.z});
      surface.curveParams.push_back(ParamPoint{s.u, s.v});
    }
}

std::unique_ptr<SurfaceCurve> MakeHalfWayCurve(CPara_Surf& surface, const SurfaceCurve& a, const SurfaceCurve& b,
                                               bool bySolver) {
  const std::size_t R = std::min(a.samples.size(), b.samples.size());
  // With no pair to average, the curve is made from what the surface last exported. This also
  // keeps front() and back() below valid.
  if (R == 0) return MakeCurveFromExport(surface, CurveKind::HalfWay);
  if (!bySolver) {
    auto curve = HalfWayCurve(surface, a, b);
    LeaveAsHalfWay(surface, *curve);
    return curve;
  }
  std::vector<ParamPoint> points(R);
  for (std::size_t k = 0; k < R; ++k)
    points[k] = ParamPoint{(a.samples[k].u + b.samples[k].u) / 2, (a.samples[k].v + b.samples[k].v) / 2};
  surface.Set_Segment(points.front(), points.back());
  Geodesic_Refine = 0;
  CSurf_Geodesic solver(&surface);
  solver.Init_Points(int(R), points.data());
  solver.Export(surface.curvePoints, surface.curveParams);
  auto curve = MakeCurveFromExport(surface, CurveKind::HalfWay);
  // Only the returned curve is filled here; the surface's exported lists stay empty.
  if (curve->samples.empty()) {
    // Fewer than three samples: the solver holds no points, so take the averages as they are.
    for (const ParamPoint& q : points) {
      const SpacePoint p = surface.Evaluate(q.u, q.v);
      curve->samples.push_back(CurveSample{p.x, p.y, p.z, q.u, q.v, 0});
    }
    ComputeParameterLengths(*curve);
  }
  return curve;
}

// Adds up the straight chords between samples in space, unlike `s`: (0,0,0), (3,4,0), (3,4,12)
// give 5 + 12 = 17. Fewer than two samples give 0.
double SpaceLength(const SurfaceCurve& curve) {
  double sum = 0;
  for (std::size_t i = 1; i < curve.samples.size(); ++i) {
    const CurveSample &a = curve.samples[i - 1], &b = curve.samples[i];
    sum += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
  }
  return sum;
}
