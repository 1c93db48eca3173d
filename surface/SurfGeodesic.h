// Discrete geodesics on a parametric surface: a polyline of parameter points improved by
// damped Newton steps on the trapezoidal discretisation of the geodesic equations.
#pragma once

#include <list>
#include <string>
#include <vector>

#include "BandedLU.h"
#include "DenseLU.h"
#include "ParaSurf.h"
#include "Problem.h"

/// Process-wide setting: when positive, `Init_Segment` and `Init_Points` refine the curve
/// they set up. Initially 250.
extern int Geodesic_Refine;

/// How a Newton step solves its linear system. Both give the same curve.
enum class GeodesicSolver {
  /// The Jacobian stored as the band it is (each row touches two neighbouring points) and
  /// factorised by BandedLU, which does the dense factorisation's arithmetic without its
  /// structural zeros; each point's symbols and position evaluated once per solution
  /// (problems reported by the surface are handed on as often as the reference reports
  /// them). A Jacobian or factors with a non-finite entry are factorised densely.
  Banded,
  /// The reference that the banded way is checked against (tests and benchmarks): the
  /// Jacobian stored and factorised densely, the symbols and points evaluated afresh
  /// wherever the equations use them.
  DenseReference,
};

/// Where the time of the Newton steps went (seconds), for the benchmarks; counted from
/// the last initialisation.
struct GeodesicTimes {
  int steps = 0;            // Newton steps taken
  int acceptedSteps = 0;    // steps that shortened the curve
  double assemble = 0;      // residual and Jacobian
  double factor = 0;        // LU factorisation
  double solve = 0;         // forward and back substitution
  double trials = 0;        // the damped trials
  double residual = 0;      // the residuals after each step (Refine's stall test)
  int denseFallbacks = 0;   // banded steps factorised densely (non-finite entries)
};

class CSurf_Geodesic {
 public:
  explicit CSurf_Geodesic(CPara_Surf* surface) : surface(surface) {}

  /// N = 100 points on the straight parameter line from the surface's segment start to
  /// its segment end; refined when `Geodesic_Refine` > 0.
  void Init_Segment();
  /// The same between the given ends, leaving the surface's segment fields alone (so that
  /// solvers on one surface can work on several threads at once).
  void Init_Segment(ParamPoint start, ParamPoint end);
  /// The given parameter points, in curve order; with count < 3 the solver holds no
  /// points. Refined when `Geodesic_Refine` > 0.
  void Init_Points(int count, const ParamPoint* points);
  /// One damped Newton step. Returns the change of length (negative when the polyline
  /// became shorter, exactly 0 when no trial was accepted or the Jacobian is singular).
  double Newton_Step();
  /// Length in space of the polyline through the parameter points of Y (laid out like X).
  double Polyline_Length(const double* Y) const;
  /// Clears both lists and fills them with S(u_i, v_i) and (u_i, v_i), i = 0..N - 1.
  void Export(std::list<SpacePoint>& points, std::list<ParamPoint>& params) const;

  /// Scales every point's tangent to unit length in the surface's metric, keeping the
  /// parameter-plane direction where the metric is degenerate.
  void Scale_Tangents_To_Metric();
  /// Runs Newton steps while they shorten the curve, as the initialisations do: until a
  /// step accepts no trial, or until kStallSteps accepted steps in a row have not lowered
  /// `Residual_Norm` by the fraction kResidualGain below its lowest value so far (from
  /// then on the steps only bunch the points). Nothing is done when a point lies outside
  /// the surface's domain.
  void Refine();
  /// The largest magnitude among the residuals of the discrete equations at X, those of
  /// the tangents multiplied by the mean chord length so that the measure does not depend
  /// on the unit of the coordinates.
  double Residual_Norm() const;

  static constexpr int kStallSteps = 3;
  static constexpr double kResidualGain = 0.01;

  CPara_Surf* surface;
  int N = 0;
  double length = 0;
  std::vector<double> X;  // (u, v, alpha, beta) per point
  GeodesicTimes times;
  GeodesicSolver solver = GeodesicSolver::Banded;

 private:
  // The reference's residual F (4N) and, when J is not null, its Jacobian (4N x 4N,
  // zeroed by the caller), with every evaluation made afresh; returns the largest |F|.
  double Assemble_Reference(double* F, double* J) const;
  // The banded way's evaluations at X: S (when `symbols`, also the symbols) of every
  // point whose parameters differ from those they were last evaluated at.
  void Update_Point_Data(bool symbols) const;
  // The same residual and Jacobian from the point data, the Jacobian into its band.
  double Assemble_Banded(double* F, BandedLU* J) const;
  // The Newton system at X by the chosen solver: m_F holds -F and the Jacobian is
  // factorised (densely into m_lu when m_dense). False when it is singular.
  bool Factor_Newton_System();
  // The damped trials X + t d for t from 0.1 in steps of 0.1 while below 1: each one
  // inside the domain that shortens the polyline becomes the solution (its points kept
  // as the point data).
  // Returns the change of length (0 when no trial was accepted).
  double Damped_Trials(const double* d);
  // Length in space of the polyline through the parameter points of Y, keeping the
  // points S(u_i, v_i) in `points`.
  double Polyline_Length_Keeping(const double* Y, std::vector<SpacePoint>& points) const;

  std::vector<double> m_J, m_F, m_Y;
  DenseLU m_lu;
  BandedLU m_band;
  bool m_dense = false;  // the current Newton system is factorised in m_lu
  // Point data of the banded way, each with the parameters it was evaluated at.
  struct PointData {
    double su = 0, sv = 0;  // S was evaluated here
    bool haveS = false;
    SpacePoint S;
    double gu = 0, gv = 0;  // the symbols were evaluated here
    bool haveGamma = false;
    double gamma[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<Problem> problems;  // what Christoffel reported there
  };
  mutable std::vector<PointData> m_points;
  std::vector<SpacePoint> m_trialPoints;
};
