// Small surfaces with known geometry, and a recorder for the problem messages.
#pragma once

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BSplineSurface.h"
#include "Problem.h"
#include "SurfGeodesic.h"

namespace fixtures {

inline std::unique_ptr<CB_Spline_Surface> Make(const std::vector<SpacePoint>& net, int p, int q, int countU,
                                               int countV, const std::vector<double>& U,
                                               const std::vector<double>& V) {
  SplineCheck check;
  auto s = CB_Spline_Surface::Create(net.data(), p, q, countU, countV, U.data(), V.data(), &check);
  EXPECT_TRUE(s) << DescribeSplineCheck(check);
  return s;
}

/// Degree 1 x 1: the parallelogram with corners (0,0,0), (4,1,0), (1,3,0), (5,4,0),
/// domain [0, 2] x [1, 3]. Its parametrisation is affine and not orthogonal.
inline std::unique_ptr<CB_Spline_Surface> FlatParallelogram() {
  return Make({{0, 0, 0}, {1, 3, 0}, {4, 1, 0}, {5, 4, 0}}, 1, 1, 2, 2, {0, 0, 2, 2}, {1, 1, 3, 3});
}

/// A cubic Bezier profile x(u), z(u) with the given control points, extruded linearly
/// along y from 0 to `width` (v in [0, 1]): a developable surface.
inline std::unique_ptr<CB_Spline_Surface> BezierExtrusion(const double px[4], const double pz[4], double width) {
  std::vector<SpacePoint> net;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 2; ++j) net.push_back({px[i], width * j, pz[i]});
  return Make(net, 3, 1, 4, 2, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 1, 1});
}

/// A doubly curved bicubic surface over [0, 3] x [0, 3] with 6 x 6 control points on a
/// 10 x 10 square, heights scaled by `heights`.
inline std::unique_ptr<CB_Spline_Surface> DesignSurface(double heights) {
  std::vector<SpacePoint> net;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j)
      net.push_back({i * 2.0, j * 2.0,
                     heights * (std::sin(i * 1.1) * std::cos(j * 0.9) + 0.3 * (i - 2.5) * (j - 2.5) / 6.0)});
  const std::vector<double> K = {0, 0, 0, 0, 1, 2, 3, 3, 3, 3};
  return Make(net, 3, 3, 6, 6, K, K);
}

/// Cubic Bernstein polynomials and their first two derivatives at t.
inline void Bernstein3(double t, double b[4], double d1[4], double d2[4]) {
  const double s = 1 - t;
  b[0] = s * s * s, b[1] = 3 * t * s * s, b[2] = 3 * t * t * s, b[3] = t * t * t;
  d1[0] = -3 * s * s, d1[1] = 3 - 12 * t + 9 * t * t, d1[2] = 6 * t - 9 * t * t, d1[3] = 3 * t * t;
  d2[0] = 6 - 6 * t, d2[1] = -12 + 18 * t, d2[2] = 6 - 18 * t, d2[3] = 6 * t;
}

/// Records the problem messages while it lives, and restores the default handler and
/// Geodesic_Refine afterwards.
class ProblemRecorder {
 public:
  ProblemRecorder() {
    Messages().clear();
    SetProblemHandler([](const Problem& p) { Messages().push_back(p.text); });
  }
  ~ProblemRecorder() {
    SetProblemHandler(nullptr);
    Geodesic_Refine = m_refine;
  }
  static std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
  }

 private:
  int m_refine = Geodesic_Refine;
};

}  // namespace fixtures
