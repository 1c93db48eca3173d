// Even rulings for sheets that bend but do not fold: a curve resampled by the tolerance
// alone can keep as few as two points (a straight boundary line), and the strip beside it
// then fans out from them in long, sharply folded triangles. Spreading points along such
// a curve lets the rulings run across the strip side by side instead.
#pragma once

#include <utility>
#include <vector>

#include "Sampling.h"
#include "Strip.h"

/// A curve beside the one being spread, with its resampled points.
using NeighbourCurve = std::pair<const SurfaceCurve*, const PointList*>;

/// Adds points to the resampled `points` of `curve` (vertex numbers and u, v not yet
/// given; the first and last point stay) until no two consecutive points lie farther
/// apart in space than (1) the curve's length shared out among as many gaps as each
/// neighbour has, and (2) half the distance from the curve to its nearest neighbour. New
/// points divide a gap into equal steps of the curve parameter. So the curve is
/// sampled at least as densely as its neighbours, and the triangles of a strip are no
/// longer than the strip is wide. At most `maxPoints` points.
void SpreadEvenly(const SurfaceCurve& curve, PointList& points, const std::vector<NeighbourCurve>& neighbours,
                  std::size_t maxPoints = 4096);

/// With even rulings the refinement also splits a strip while two of its triangles meet
/// at more than this angle (degrees).
constexpr double kEvenFoldLimit = 10;

/// The largest angle (degrees) between the normals of two triangles of the strip that
/// share an edge (consecutive triangles share their ruling); 0 for fewer than two.
double LargestFold(const Strip& strip);
