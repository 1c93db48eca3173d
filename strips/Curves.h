// Curves on the surface: the sampled curves that bound the strips, and how the driver and
// the refinement make them.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "ParaSurf.h"
#include "SurfGeodesic.h"

/// One sample of a curve: the point, its surface parameters, and s, the length of the
/// parameter-plane polyline from the first sample.
struct CurveSample {
  double x = 0, y = 0, z = 0;
  double u = 0, v = 0;
  double s = 0;
};

/// How a curve came about (reported by Ribbonize --verbose).
enum class CurveKind { Straight, Geodesic, HalfWay };
const char* CurveKindName(CurveKind kind);

struct SurfaceCurve {
  const CPara_Surf* surface = nullptr;  // not owned
  std::vector<CurveSample> samples;     // at least one
  CurveKind kind = CurveKind::Straight;
};

using CurveList = std::vector<std::unique_ptr<SurfaceCurve>>;

/// Sets s of every sample: 0 for the first, then the running parameter-plane length.
void ComputeParameterLengths(SurfaceCurve& curve);

/// 100 samples on the straight parameter line from start to end (both exactly).
std::unique_ptr<SurfaceCurve> MakeStraightCurve(const CPara_Surf& surface, ParamPoint start, ParamPoint end);

/// A curve with one sample per entry of the surface's two curve lists (as the geodesic
/// solver exports them), in order.
std::unique_ptr<SurfaceCurve> MakeCurveFromExport(const CPara_Surf& surface, CurveKind kind);
/// The same from two given lists.
std::unique_ptr<SurfaceCurve> MakeCurveFromLists(const CPara_Surf& surface, const std::list<SpacePoint>& points,
                                                 const std::list<ParamPoint>& params, CurveKind kind);

/// The refined geodesic of 100 points from start to end: Set_Segment, Geodesic_Refine =
/// 2500, Init_Segment, Export. `steps` (when given) receives the Newton steps taken.
std::unique_ptr<SurfaceCurve> MakeGeodesicCurve(CPara_Surf& surface, ParamPoint start, ParamPoint end,
                                                int* steps = nullptr, GeodesicSolver solver = GeodesicSolver::Banded);

/// The same solve without touching the surface's segment and curve lists (so that several
/// may run at once): Init_Segment between the ends, Export into the given lists. Refines
/// when Geodesic_Refine is positive, as the caller has set it.
std::unique_ptr<SurfaceCurve> SolveGeodesicCurve(CPara_Surf& surface, ParamPoint start, ParamPoint end,
                                                 GeodesicSolver solver, std::list<SpacePoint>& points,
                                                 std::list<ParamPoint>& params, int* steps = nullptr);

/// The curve half-way, in the parameter plane, between two curves with sample for
/// sample averaged parameters, as Geodesic_Refine = 0, Init_Points and Export give it:
/// the averages evaluated on the surface, without the solver (which without refinement
/// only evaluates the surface at the given points and sets up tangents nothing reads).
/// The surface's segment and curve lists and Geodesic_Refine are left as the solver
/// leaves them. `bySolver` takes the way through the solver: the reference that the
/// direct way is checked against; the same curve and the same state afterwards.
std::unique_ptr<SurfaceCurve> MakeHalfWayCurve(CPara_Surf& surface, const SurfaceCurve& a, const SurfaceCurve& b,
                                               bool bySolver = false);

/// The curve MakeHalfWayCurve makes the direct way, without touching the surface's state,
/// so that several can be made at once; LeaveAsHalfWay then sets the state as
/// MakeHalfWayCurve leaves it after making that curve.
std::unique_ptr<SurfaceCurve> HalfWayCurve(const CPara_Surf& surface, const SurfaceCurve& a, const SurfaceCurve& b);
void LeaveAsHalfWay(CPara_Surf& surface, const SurfaceCurve& halfWay);

/// Length in space of the polyline through the samples.
double SpaceLength(const SurfaceCurve& curve);
