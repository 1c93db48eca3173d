// Triangle strips between two resampled curves, with rulings chosen for least bending
// energy among the edges of the local convex hull.
#pragma once

#include <cstdint>
#include <vector>

#include "ParaSurf.h"
#include "Parallel.h"
#include "Sampling.h"

struct StripTriangle {
  int strip = 0;
  StripPoint corner[3];
  double error = 0;  // largest distance of the flat triangle from the surface
};

struct Strip {
  std::vector<StripTriangle> triangles;
  double bridge = 0;  // figures of the last build (reported by --verbose)
  double energy = 0;
};

/// The two figures of a strip: the summed length and bending energy of its interior
/// rulings; and what the build computed that is not a finite number, if anything (the
/// strip is then not to be used).
struct StripMeasure {
  double bridge = 0;
  double energy = 0;
  const char* notFinite = nullptr;  // e.g. "the bending energy of a ruling"
};

/// How far from a plane the neighbours of a ruling may lie and still count as lying on
/// it: 4e-6 of the run's tolerance, so that the test scales with the unit of the
/// coordinates.
inline double HullSlack(double tolerance) { return 4e-6 * tolerance; }

/// Energies per candidate ruling (i, j) and configuration k (0..3), 1e30 where the
/// configuration does not exist.
struct EnergyTable {
  int m = 0, n = 0;
  std::vector<double> e;  // ((i * n) + j) * 4 + k
  double& at(int i, int j, int k) { return e[(std::size_t(i) * std::size_t(n) + std::size_t(j)) * 4 + std::size_t(k)]; }
  double at(int i, int j, int k) const {
    return e[(std::size_t(i) * std::size_t(n) + std::size_t(j)) * 4 + std::size_t(k)];
  }
};

/// The largest distance from a point of one list to the nearest point of the other.
double HausdorffDistance(const PointList& A, const PointList& B);

/// True when the segment PQ is an edge of the convex hull of itself and the neighbours:
/// some neighbour N makes a plane P, Q, N with all other neighbours on one side of it (or
/// within `slack` of it). Fewer than three neighbours always give true.
bool IsHullRuling(const SpacePoint* neighbours, int count, const SpacePoint& P, const SpacePoint& Q, double slack);

/// How much of a strip's tables and errors is computed: only what can decide the strip
/// (the energies of the admissible rulings, the points of a triangle that can hold its
/// largest distance), or every entry as described: the reference the other is checked
/// against. Both give the same strip, figures and errors.
enum class StripWork { WhatDecides, EveryEntryReference };

/// The bending energy of the ruling P-Q between the triangles towards p and towards q;
/// 1e30 where q lies on the ruling's line or p - P is along it.
double BendingEnergy(const SpacePoint& P, const SpacePoint& Q, const SpacePoint& p, const SpacePoint& q);

/// The four entries of ruling (i, j) of BuildBendingEnergyTable (1e30 where a
/// configuration does not exist, 0 for ruling (0, 0)), the same values as BendingEnergy
/// gives, with the parts the configurations share computed once.
void RulingEnergies(const PointList& A, const PointList& B, int i, int j, double out[4]);

/// m * n flags, row by row: the ruling (i, j) is admissible when it is no longer than
/// twice the Hausdorff distance of the two lists and an edge of the convex hull of itself
/// and its neighbours (up to four points on either side on both curves), with the slack
/// of the tolerance.
std::vector<std::uint8_t> RulingAdmissibility(const PointList& A, const PointList& B, double tolerance,
                                              int threads = 1);

EnergyTable BuildBendingEnergyTable(const PointList& A, const PointList& B);

/// The path of FindMinimumEnergySteps from as few entries of its table as decide it: the
/// admissible rulings and those no longer than `reach` (twice the Hausdorff distance,
/// beyond which none is admissible) get their entries, every other (inadmissible) ruling
/// the penalty alone, which its entries (the penalty added to an energy of at least 0)
/// never fall below. When the
/// least-energy path of that table passes a ruling without its entries, they are added
/// and the path found again; once it passes only rulings with their entries, its cost is
/// that of the whole table and no other path costs less, and every choice on the way back
/// is the whole table's (see LeastEnergySteps). `notFinite` is set when an entry computed
/// is not finite.
std::vector<std::uint8_t> DecidingEnergySteps(const PointList& A, const PointList& B,
                                              const std::vector<std::uint8_t>& admissible, double reach,
                                              bool* notFinite);

/// The least-energy path of rulings from (0, 0) to (m - 1, n - 1): m + n - 2 steps, 1 =
/// along the first curve, 0 = along the second. `admissible` has m * n flags, row by row.
std::vector<std::uint8_t> FindMinimumEnergySteps(const PointList& A, const PointList& B,
                                                 const std::vector<std::uint8_t>& admissible);

/// The dynamic programme of FindMinimumEnergySteps on a table that already holds the
/// penalties. Ties go to the step along the second curve inside the table, and to the
/// last step along the first curve at the end. Whatever the table holds (NaN and
/// infinite entries included), the result has m - 1 steps along the first curve and
/// n - 1 along the second.
///
/// With a table R whose entries are at most those of a table F, the path found in R is
/// F's path when every entry it adds up is the same in F: its cost is the same in both,
/// no path costs less in F than in R, and at each ruling of the path the cost it came
/// with is the same in both while the other way in is no cheaper in F than in R, so each
/// choice (ties included) is the same.
std::vector<std::uint8_t> LeastEnergySteps(const EnergyTable& E);

/// The penalty of an inadmissible ruling.
constexpr double kInadmissiblePenalty = 10000;

StripMeasure MeasureStrip(const PointList& A, const PointList& B, const std::vector<std::uint8_t>& steps);

/// Largest distance from the surface of 21 points spread over the triangle, each found by
/// projecting the point onto the surface (Gauss-Newton from the interpolated parameters,
/// kept inside the domain). Not finite when a distance is not. With WhatDecides, the
/// inner points come first and a point is projected only until a distance on the way
/// (never less than its projected one) is no larger than the largest so far: the same
/// result. (BuildStrips, strip by strip, also reuses the distances the previous triangle
/// found at exactly the same points of their shared edge.)
double TriangleError(const StripTriangle& triangle, const CPara_Surf& surface,
                     StripWork work = StripWork::WhatDecides);

/// The distance from X to the surface, projected from (u, v) as in TriangleError; not
/// finite when the arithmetic could not carry it. As soon as a distance found on the way
/// is at most `enough`, that distance is returned (the projected one is no larger), and
/// *complete (when given) is set to false.
double DistanceToSurface(const SpacePoint& X, double u, double v, const CPara_Surf& surface,
                         double enough = -HUGE_VAL, bool* complete = nullptr);

/// Fills the (empty) strip between the two point lists for the run's tolerance and
/// returns its figures. With several threads, the rulings' tests and the triangles'
/// errors are shared out among them (each writes its own entry, so the strip is the
/// same).
StripMeasure BuildStrip(const PointList& A, const PointList& B, int stripNumber, const CPara_Surf& surface,
                        double tolerance, Strip& strip, int threads = 1, StripWork work = StripWork::WhatDecides);

/// One strip for BuildStrips: between the lists `first` and `second`, numbered `number`.
struct StripJob {
  const PointList* first = nullptr;
  const PointList* second = nullptr;
  int number = 0;
  Strip* strip = nullptr;
};

/// BuildStrip for several strips at once, the work of all of them shared out together;
/// the figures in the order of the jobs.
std::vector<StripMeasure> BuildStrips(const std::vector<StripJob>& jobs, const CPara_Surf& surface, double tolerance,
                                      int threads = 1, StripWork work = StripWork::WhatDecides);
