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

/// The next point after `current` (towards the end) at which the curve is `tolerance`
/// away from the tangent line at `current`; found = false when the curve ends first (the
/// result is then the end).
StripPoint FindNextPoint(const StripPoint& current, const SurfaceCurve& curve, double tolerance, bool* found);
/// The same towards the start.
StripPoint FindPreviousPoint(const StripPoint& current, const SurfaceCurve& curve, double tolerance, bool* found);

/// The resampled curve: a forward pass from the start, then a backward pass that moves
/// every inner point half-way to where the search from its successor puts it. Vertex
/// numbers and u, v are left 0.
PointList ResampleCurve(const SurfaceCurve& curve, double tolerance);
