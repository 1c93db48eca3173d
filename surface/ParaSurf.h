// The abstract parametric surface of Ribbonize and its preview mesh.
#pragma once

#include <cmath>
#include <cstdint>
#include <list>
#include <vector>

#include "SpacePoint.h"

/// A point of the parameter plane.
struct ParamPoint {
  double u = 0;
  double v = 0;
};

/// Bounds of a surface S over a box of its parameter plane, for p, p' in the box and any
/// direction d:
/// - rate:  |S(p) - S(p')| <= rate |p - p'| (the exact surface);
/// - bend:  |D^2 S(p)[d, d]| <= bend |d|^2, or infinite where S is not continuously
///          differentiable in the box (a knot of full multiplicity);
/// - slack: |Evaluate(p) - S(p)| + |Evaluate(p') - S(p')| (the rounding of two points);
/// - slope: |(dS(p) - dS_computed(p)) d| <= slope |d| for the partials of
///          Evaluate_Partials.
/// Along a chain of boxes the rates add up and the slack counts once.
struct SurfaceMotion {
  double rate = 0;
  double bend = HUGE_VAL;
  double slack = 0;
  double slope = 0;
};

/// A vertex of the preview mesh.
class CVertex {
 public:
  virtual ~CVertex() = default;
  double x = 0, y = 0, z = 0;
};

/// A face of the preview mesh: `count` corners, their vertex numbers in `verts`.
class CFace {
 public:
  virtual ~CFace() = default;
  std::int16_t count = 0;
  std::vector<std::int32_t> verts;
};

/// A coarse quadrilateral mesh of the surface, rebuilt by `Tessellate`.
struct CPreviewMesh {
  int vertexCount = 0;
  std::vector<CVertex> vertices;
  int faceCount = 0;
  std::vector<CFace> faces;
};

/// A surface S(u, v) over the closed rectangle domain[0..1] x domain[2..3].
///
/// The segment fields and the two curve lists are working storage for the geodesic
/// solver: `Set_Segment` stores the ends of the next solve, `CSurf_Geodesic::Export`
/// clears and refills the lists. The const operations (`Evaluate`, `Christoffel`,
/// `Evaluate_Partials`) change nothing and may run on several threads at once; a derived
/// surface keeps it so.
class CPara_Surf {
 public:
  virtual ~CPara_Surf() = default;

  /// Rebuilds the preview mesh. The bare surface has none.
  virtual void Tessellate() {}
  /// The point S(u, v); parameters outside the domain are clamped into it.
  virtual SpacePoint Evaluate(double u, double v) const;
  /// Fills out[8] with the Christoffel symbols of the second kind in the order
  /// G1_11, G1_12, G1_21, G1_22, G2_11, G2_12, G2_21, G2_22 and returns true; returns
  /// false and leaves out untouched when (u, v) lies outside the domain.
  virtual bool Christoffel(double u, double v, double out[8]) const;
  /// d[0] = S, d[1] = dS/du, d[2] = dS/dv at (u, v); false (d untouched) outside the
  /// domain. The bare surface differentiates `Evaluate` numerically; a concrete surface
  /// gives the exact partials.
  virtual bool Evaluate_Partials(double u, double v, SpacePoint d[3]) const;
  /// Bounds of the surface over the box [u0, u1] x [v0, v1] (taken into the domain), for
  /// the curve searches: see SurfaceMotion. False when the surface cannot tell (the bare
  /// surface cannot).
  virtual bool Motion_Bound(double u0, double u1, double v0, double v1, SurfaceMotion* bound) const;

  void Set_Segment(ParamPoint start, ParamPoint end) {
    segmentStart = start;
    segmentEnd = end;
  }
  /// True when (u, v) lies in the closed domain (the boundary counts as inside).
  bool In_Domain(double u, double v) const {
    return u >= domain[0] && u <= domain[1] && v >= domain[2] && v <= domain[3];
  }
  /// Moves (u, v) into the closed domain.
  ParamPoint Clamp_To_Domain(double u, double v) const;

  ParamPoint segmentStart;
  ParamPoint segmentEnd;
  double domain[4] = {0, 0, 0, 0};  // u_min, u_max, v_min, v_max
  CPreviewMesh preview;
  std::list<SpacePoint> curvePoints;  // the last exported curve, in space
  std::list<ParamPoint> curveParams;  // the same curve, in the parameter plane
};
