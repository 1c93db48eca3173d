// The non-rational tensor-product B-spline surface.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ParaSurf.h"

/// What is wrong with the data offered for a B-spline surface.
enum class SplineDefect {
  None,
  DegreeBelowOne,       // degree < 1
  TooFewControlPoints,  // fewer than degree + 1 control points in a direction
  TooManyControlPoints, // the net would not fit the index types
  KnotNotFinite,        // a knot that is infinite or not a number
  KnotsDecrease,        // knot[index] < knot[index - 1]
  KnotsNotClamped,      // the first or the last degree + 1 knots are not all equal
  EmptyDomain,          // first knot == last knot
  EndKnotRepeated,      // the first or the last knot more than degree + 1 times (an empty basis function)
  InteriorKnotRepeated, // an interior knot more than degree times (the surface falls apart there)
  ControlPointNotFinite,
};

/// A defect and where it is: direction 0 = u, 1 = v (for control points: none, -1);
/// index: the knot (for repeated knots the first of them) or the flat control-point index
/// concerned, -1 when none; count: how often a repeated knot occurs.
struct SplineCheck {
  SplineDefect defect = SplineDefect::None;
  int direction = -1;
  long index = -1;
  long count = 0;
};

/// A sentence describing the check's result, e.g. "the u knots decrease at knot 5".
std::string DescribeSplineCheck(const SplineCheck& check);

class CB_Spline_Surface : public CPara_Surf {
 public:
  /// Checks the data of a surface: degrees p, q >= 1; countU >= p + 1 and countV >= q + 1
  /// control points; the first p + countU + 1 u knots (q + countV + 1 v knots) finite,
  /// non-decreasing, clamped (first and last degree + 1 equal), spanning an interval,
  /// with the end knots no more than degree + 1 times and interior knots no more than
  /// degree times (otherwise a basis function would divide 0 by 0, or the surface would
  /// fall apart at a knot); a finite net. The knot arrays must hold at least that many
  /// values.
  static SplineCheck Check(const SpacePoint* net, int p, int q, int countU, int countV,
                           const double* knotsU, const double* knotsV);

  /// Builds the surface from a flat net of countU * countV points, v index fastest (the
  /// point (i, j) is net[i * countV + j]), and the knot vectors, of which the first
  /// p + countU + 1 and q + countV + 1 values are used. Returns null, with the reason in
  /// `check` when given, for data that `Check` refuses.
  static std::unique_ptr<CB_Spline_Surface> Create(const SpacePoint* net, int p, int q, int countU, int countV,
                                                   const double* knotsU, const double* knotsV,
                                                   SplineCheck* check = nullptr);

  void Tessellate() override;
  SpacePoint Evaluate(double u, double v) const override;
  bool Christoffel(double u, double v, double out[8]) const override;
  bool Evaluate_Partials(double u, double v, SpacePoint d[3]) const override;
  /// From the control points of the derivative surfaces, whose convex hulls hold the
  /// first and second partial derivatives: the largest of them over the spans the box
  /// touches.
  bool Motion_Bound(double u0, double u1, double v0, double v1, SurfaceMotion* bound) const override;
  /// Bounds of the partial derivatives over the whole domain (from the control points of
  /// the derivative surfaces): the largest |S_u|, |S_v| and the largest |S_uu|, |S_uv|,
  /// |S_vv|. Infinite where a knot span is too small for the arithmetic.
  double Steepest_First_Partial() const;
  double Steepest_Second_Partial() const;

  /// The span index i with K[i] <= t < K[i + 1], or L when t == K[L + 1]; requires a
  /// clamped K and K[d] <= t <= K[L + 1].
  static int Find_Span(const double* K, int d, int L, double t);
  /// The d + 1 non-zero basis functions at t in span i (N has d + 1 entries).
  static void Basis_Funs(int i, double t, int d, const double* K, double* N);
  /// ders[k * (d + 1) + j]: the k-th derivative (k = 0..D, D <= d) of the j-th non-zero
  /// basis function at t in span i.
  static void Ders_Basis_Funs(int i, double t, int d, int D, const double* K, double* ders);
  /// SKL[k][l] = d^(k+l) S / du^k dv^l for k + l <= 2 (entries with k + l > 2 are
  /// zeroed). False outside the closed domain (SKL untouched).
  bool Eval_Derivatives(double u, double v, SpacePoint SKL[3][3]) const;

  std::vector<SpacePoint> P;  // (n + 1) x (m + 1), P[i * (m + 1) + j]
  int p = 0, q = 0;           // degrees in u and v
  int m = 0, n = 0;           // last control-point index along v and along u
  int r = 0, s = 0;           // last knot index in u (p + n + 1) and in v (q + m + 1)
  std::vector<double> U, V;   // r + 1 and s + 1 knots

  const SpacePoint& Control(int i, int j) const { return P[std::size_t(i) * std::size_t(m + 1) + std::size_t(j)]; }

 private:
  CB_Spline_Surface() = default;
  // SKL up to the given total order (1 or 2); the other entries are zeroed.
  bool Derivatives(double u, double v, int order, SpacePoint SKL[3][3]) const;
  // Picks the evaluation routines for the degrees (unrolled for the common ones).
  void Choose_Routines();
  // Fills the squared lengths of the derivative surfaces' control points.
  void Prepare_Motion_Bound();

  // Lengths of the control points of S_u (n x (m + 1), v index fastest), S_v ((n + 1) x m),
  // S_uu ((n - 1) x (m + 1)), S_uv (n x m) and S_vv ((n + 1) x (m - 1)); 0 where a knot
  // interval of the derivative is empty.
  std::vector<double> m_du, m_dv, m_duu, m_duv, m_dvv;
  // Interior knots at which the surface is only continuous (multiplicity >= degree).
  std::vector<double> m_kinksU, m_kinksV;
  double m_evalSlack = 0;   // bound of the rounding error of Evaluate
  double m_slopeSlack = 0;  // of Evaluate_Partials

  SpacePoint (*m_evaluate)(const CB_Spline_Surface&, double, double) = nullptr;
  void (*m_derivatives)(const CB_Spline_Surface&, double, double, int, SpacePoint[3][3]) = nullptr;
};
