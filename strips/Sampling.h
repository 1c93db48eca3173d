// Queries on a sampled curve by its curve parameter s, and the resampling of a curve by
// the tolerance: each next point is where the curve has left the tangent line of the
// point before by the tolerance.
#pragma once

#include <vector>

#include "Curves.h"

/// One point of a resampled curve.
struct StripPoint {
  long vertex = 0;  // 1-based mesh vertex number, given by the development run
  double s = 0;
  double x = 0, y = 0, z = 0;
  double u = 0, v = 0;  // set by the development run
};

using PointList = std::vector<StripPoint>;

/// The last sample's s.
double CurveLength(const SurfaceCurve& curve);
/// The point at s (clamped to the curve): the first sample's stored point at its start,
/// otherwise S at the parameters interpolated between the two samples around s.
SpacePoint CurvePointAt(const SurfaceCurve& curve, double s);
/// The parameters at s, interpolated as in CurvePointAt.
ParamPoint CurveParamsAt(const SurfaceCurve& curve, double s);
/// d(x, y, z)/ds at s from the stored samples (not normalised).
SpacePoint CurveTangentAt(const SurfaceCurve& curve, double s);

/// How the points of a curve can move along it, piece by piece (piece i runs from sample
/// i - 1 to sample i), from the surface's Motion_Bound: what the bounded march of the
/// searches needs to prove that a trial cannot stop it.
struct CurveMotion {
  bool valid = false;  // the surface gave bounds for every piece
  /// Per piece (entry 0 unused): bounds of |dQ/ds| and |d2Q/ds2| (infinite where only
  /// the first holds), dQ/ds at the piece's start as computed, and a bound of that
  /// velocity's error per unit of s.
  std::vector<double> rate, bend, slope;
  std::vector<SpacePoint> velocity;
  double slack = 0;  // the rounding of the two points compared
};
CurveMotion MotionOf(const SurfaceCurve& curve);

/// The next point after `current` (towards the end) at which the curve is `tolerance`
/// away from the tangent line at `current`; found = false when the curve ends first (the
/// result is then the end). The march tries points about a ten-thousandth of the curve
/// apart and leaves out the trials that `motion` (the curve's MotionOf) proves to lie
/// closer to the tangent line than the tolerance (less a small fraction, as the march
/// tests), which changes no result. Without a valid motion it makes every trial: that is
/// the reference the bounded march is checked against, and what it falls back to on a
/// surface that gives no bounds.
StripPoint FindNextPoint(const StripPoint& current, const SurfaceCurve& curve, double tolerance, bool* found,
                         const CurveMotion* motion);
/// The same towards the start.
StripPoint FindPreviousPoint(const StripPoint& current, const SurfaceCurve& curve, double tolerance, bool* found,
                             const CurveMotion* motion);

/// How the resampling searches march.
enum class SearchMethod {
  /// With the curve's motion bound (see FindNextPoint).
  Bounded,
  /// The reference that the bounded march is checked against (tests and benchmarks):
  /// every trial made.
  EveryTrialReference,
};

/// The resampled curve: a forward pass from the start, then a backward pass that moves
/// every inner point half-way to where the search from its successor puts it. Vertex
/// numbers and u, v are left 0. Both methods give the same points.
PointList ResampleCurve(const SurfaceCurve& curve, double tolerance, SearchMethod method = SearchMethod::Bounded);
