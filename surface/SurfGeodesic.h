// Discrete geodesics on a parametric surface: a polyline of parameter points improved by
// damped Newton steps on the trapezoidal discretisation of the geodesic equations.
#pragma once

#include <list>
#include <vector>

#include "DenseLU.h"
#include "ParaSurf.h"

/// Process-wide setting: when positive, `Init_Segment` and `Init_Points` refine the curve
/// they set up. Initially 250.
extern int Geodesic_Refine;

/// Where the time of the Newton steps went (seconds), for the benchmarks; counted from
/// the last initialisation.
struct GeodesicTimes {
  int steps = 0;            // Newton steps taken
  int acceptedSteps = 0;    // steps that shortened the curve
  double assemble = 0;      // residual and Jacobian
  double factor = 0;        // LU factorisation
  double solve = 0;         // forward and back substitution
  double trials = 0;        // the damped trials
};

class CSurf_Geodesic {
 public:
  explicit CSurf_Geodesic(CPara_Surf* surface) : surface(surface) {}

  /// N = 100 points on the straight parameter line from the surface's segment start to
  /// its segment end; refined when `Geodesic_Refine` > 0.
  void Init_Segment();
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
  /// The largest magnitude among the residuals of the discrete equations at X.
  double Residual_Norm() const;

  static constexpr int kStallSteps = 3;
  static constexpr double kResidualGain = 0.01;

  CPara_Surf* surface;
  int N = 0;
  double length = 0;
  std::vector<double> X;  // (u, v, alpha, beta) per point
  GeodesicTimes times;

 private:
  // Fills the residual F (4N) and, when J is not null, the Jacobian (4N x 4N, zeroed by
  // the caller); returns the largest |F|.
  double Assemble(double* F, double* J) const;

  std::vector<double> m_J, m_F, m_Y;
  DenseLU m_lu;
};
