// The B-spline surface: interpolating corners, clamping, span search, derivatives and
// Christoffel symbols against truths computed without the surface code.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "SurfaceFixtures.h"

using namespace fixtures;

namespace {

// Compares with EXPECT_EQ, so there is no tolerance: use it only where both sides must come out as
// the same doubles, such as a clamped parameter and the domain end it is clamped to.
void ExpectSame(const SpacePoint& a, const SpacePoint& b) {
  EXPECT_EQ(a.x, b.x);
  EXPECT_EQ(a.y, b.y);
  EXPECT_EQ(a.z, b.z);
}

double Norm(const SpacePoint& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
SpacePoint Scale(const SpacePoint& a, double f) { return {a.x * f, a.y * f, a.z * f}; }
SpacePoint Add(const SpacePoint& a, const SpacePoint& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

}  // namespace

// The first and last knots are repeated degree + 1 times, so only one basis function is nonzero at
// each end and the surface passes through the corner control points. The check is exact, so
// rounding in the basis at the domain ends would fail it.
TEST(BSplineSurface, ClampedCornersInterpolateTheNet) {
  auto s = DesignSurface(1.0);
  ExpectSame(s->Evaluate(0, 0), s->Control(0, 0));
  ExpectSame(s->Evaluate(3, 3), s->Control(5, 5));
  ExpectSame(s->Evaluate(3, 0), s->Control(5, 0));
  ExpectSame(s->Evaluate(0, 3), s->Control(0, 5));
  // u = u_max exactly lies in span n, the last non-empty span.
  EXPECT_EQ(5, CB_Spline_Surface::Find_Span(s->U.data(), s->p, s->n, 3.0));
  // With knots {0, 0, 0, 0, 1, 2, 3, 3, 3, 3} the span of t is the index i with K[i] <= t < K[i +
  // 1]: 0.0 gives 3, the last of the four zeros, and 1.0 gives 4, the span that begins at that
  // knot.
  EXPECT_EQ(3, CB_Spline_Surface::Find_Span(s->U.data(), s->p, s->n, 0.0));
  EXPECT_EQ(4, CB_Spline_Surface::Find_Span(s->U.data(), s->p, s->n, 1.0));
}

TEST(BSplineSurface, ParametersOutsideTheDomainAreClamped) {
  auto s = DesignSurface(1.0);
  ExpectSame(s->Evaluate(-1, 1.3), s->Evaluate(0, 1.3));
  ExpectSame(s->Evaluate(2.2, 3 + 5), s->Evaluate(2.2, 3));
  ExpectSame(s->Evaluate(7, -2), s->Evaluate(3, 0));
  EXPECT_TRUE(s->In_Domain(3, 0));
  // The domain is closed and has no tolerance: 3 itself is inside, while the very next double is
  // already outside. Evaluate clamps such a value, In_Domain rejects it.
  EXPECT_FALSE(s->In_Domain(std::nextafter(3.0, 4.0), 1));
}

TEST(BSplineSurface, InteriorDoubleKnotStartsTheNonEmptySpan) {
  // Indices 4 and 5 both hold the knot 1, so span 4 is empty. The search has to return 5 for t =
  // 1, where [1, 2) starts, since span 4 has zero width.
  const double K[] = {0, 0, 0, 0, 1, 1, 2, 2, 2, 2};  // degree 3, last index 5
  EXPECT_EQ(5, CB_Spline_Surface::Find_Span(K, 3, 5, 1.0));
  EXPECT_EQ(3, CB_Spline_Surface::Find_Span(K, 3, 5, 0.999));
  EXPECT_EQ(5, CB_Spline_Surface::Find_Span(K, 3, 5, 2.0));
}

TEST(BSplineSurface, DerivativesMatchCentralDifferencesOfEvaluate) {
  auto s = DesignSurface(1.0);
  // Second differences divide rounding error by h * h, so they need the larger step. Every sample
  // lies at least 0.04 from a knot, far more than either step, so a stencil stays within one
  // polynomial piece and away from the clamped ends.
  const double h1 = 1e-5, h2 = 1e-4;
  const double points[][2] = {{0.37, 0.21}, {1.61, 2.43}, {2.5, 0.5}, {0.9, 1.7}, {2.93, 2.96}};
  for (const auto& pt : points) {
    const double u = pt[0], v = pt[1];
    SCOPED_TRACE(testing::Message() << "at (" << u << ", " << v << ")");
    SpacePoint d[3][3];
    ASSERT_TRUE(s->Eval_Derivatives(u, v, d));
    auto S = [&](double a, double b) { return s->Evaluate(a, b); };
    const SpacePoint Su = Scale(Sub(S(u + h1, v), S(u - h1, v)), 1 / (2 * h1));
    const SpacePoint Sv = Scale(Sub(S(u, v + h1), S(u, v - h1)), 1 / (2 * h1));
    const SpacePoint Suu = Scale(Add(Sub(S(u + h2, v), Scale(S(u, v), 2)), S(u - h2, v)), 1 / (h2 * h2));
    const SpacePoint Svv = Scale(Add(Sub(S(u, v + h2), Scale(S(u, v), 2)), S(u, v - h2)), 1 / (h2 * h2));
    // The mixed derivative takes the four diagonal neighbours, with plus signs where both offsets
    // have the same sign and minus signs where they differ; the spacing is 2 * h2 each way, hence
    // the 4.
    const SpacePoint Suv =
        Scale(Add(Sub(S(u + h2, v + h2), S(u + h2, v - h2)), Sub(S(u - h2, v - h2), S(u - h2, v + h2))),
              1 / (4 * h2 * h2));
    ExpectSame(d[0][0], S(u, v));
    const struct {
      const char* name;
      SpacePoint exact, numeric;
    } rows[] = {{"Su", d[1][0], Su}, {"Sv", d[0][1], Sv}, {"Suu", d[2][0], Suu}, {"Svv", d[0][2], Svv},
                {"Suv", d[1][1], Suv}};
    for (const auto& r : rows) {
      SCOPED_TRACE(r.name);
      // The error below is relative, so a nearly vanishing derivative would make the quotient
      // meaningless; this stops the test instead.
      ASSERT_GT(Norm(r.exact), 1e-3);
      EXPECT_LT(Norm(Sub(r.exact, r.numeric)) / Norm(r.exact), 1e-6);
    }
    // Slot 1 holds Su and slot 2 holds Sv. They must equal the first derivatives from
    // Eval_Derivatives to the last bit, so the two routines may not drift apart even in rounding.
    SpacePoint partials[3];
    ASSERT_TRUE(s->Evaluate_Partials(u, v, partials));
    ExpectSame(partials[1], d[1][0]);
    ExpectSame(partials[2], d[0][1]);
  }
}

namespace {

// The k-th derivative of every basis function N_i,d at t by the textbook recursions
// (Cox-de Boor for the values, the derivative of a B-spline as a difference of two of
// degree d - 1); an empty knot interval contributes nothing.
std::vector<double> TextbookBasis(const std::vector<double>& K, int d, double t, int k) {
  // A knot vector of m entries carries m - d - 1 basis functions of degree d: 10 knots of degree 3
  // give 6.
  const std::size_t count = K.size() - std::size_t(d) - 1;
  std::vector<double> N(count, 0.0);
  // This return also ends the recursion: a call with d = 0 and k > 0 stops here, so d - 1 never
  // goes below zero.
  if (k > d) return N;  // pieces of degree d have no k-th derivative
  if (k > 0) {
    // One degree lower there is one basis function more, so lower has count + 1 entries and
    // lower[i + 1] is valid for the last i.
    const std::vector<double> lower = TextbookBasis(K, d - 1, t, k - 1);
    for (std::size_t i = 0; i < count; ++i) {
      const double a = K[i + std::size_t(d)] - K[i], b = K[i + std::size_t(d) + 1] - K[i + 1];
      N[i] = d * ((a > 0 ? lower[i] / a : 0) - (b > 0 ? lower[i + 1] / b : 0));
    }
    return N;
  }
  std::vector<double> level(K.size() - 1);
  // The intervals are half open, so a t on an interior knot belongs to the span on its right, the
  // same choice as Find_Span makes. At the last knot every entry would be 0, so callers must keep
  // t below it.
  for (std::size_t i = 0; i + 1 < K.size(); ++i) level[i] = K[i] <= t && t < K[i + 1] ? 1 : 0;
  for (int e = 1; e <= d; ++e)
    for (std::size_t i = 0; i + std::size_t(e) + 1 < K.size(); ++i) {
      const double a = K[i + std::size_t(e)] - K[i], b = K[i + std::size_t(e) + 1] - K[i + 1];
      // Updating in place works because i ascends: level[i + 1] still holds the value of degree e
      // - 1. For K = {0, 0, 1, 1}, d = 1, t = 0.25, level goes from {0, 1, 0} to 0.75 and 0.25 in
      // its first two entries.
      level[i] = (a > 0 ? (t - K[i]) / a * level[i] : 0) + (b > 0 ? (K[i + std::size_t(e) + 1] - t) / b * level[i + 1] : 0);
    }
  // Each pass fills one entry fewer, so the entries of level past count are left over from lower
  // degrees and must not be copied.
  std::copy(level.begin(), level.begin() + std::ptrdiff_t(count), N.begin());
  return N;
}

// Clamped knots for `count` control points of degree d over [0, spans] with the
// interior knots 1, 2, ... spans - 1.
std::vector<double> Clamped(int d, int count) {
  // Needs count > d. For d = 3 and count = 6 there are 3 spans: three zeros, then 0, 1, 2, 3, then
  // three more 3s, which makes the required count + d + 1 = 10 knots with each end repeated four
  // times.
  const int spans = count - d;
  std::vector<double> K(std::size_t(d), 0.0);
  for (int i = 0; i <= spans; ++i) K.push_back(i);
  K.insert(K.end(), std::size_t(d), double(spans));
  return K;
}

}  // namespace

TEST(BSplineSurface, EveryDegreeGivesTheTextbookSumsAndTheirDerivatives) {
  // Unrolled degrees, degrees taken at run time with working storage on the stack, and
  // degrees beyond it with storage on the heap.
  const struct {
    int p, q, countU, countV;
  } rows[] = {{3, 3, 6, 5}, {1, 3, 3, 4}, {2, 2, 5, 5}, {5, 4, 8, 6}, {15, 2, 17, 3}, {16, 2, 18, 4}, {17, 17, 19, 18}};
  for (const auto& r : rows) {
    SCOPED_TRACE(testing::Message() << "degrees " << r.p << " x " << r.q);
    std::vector<SpacePoint> net;
    for (int i = 0; i < r.countU; ++i)
      for (int j = 0; j < r.countV; ++j) net.push_back({i + 0.3 * j, j - 0.2 * i, std::sin(1.3 * i) * std::cos(0.7 * j)});
    const std::vector<double> U = Clamped(r.p, r.countU), V = Clamped(r.q, r.countV);
    auto s = Make(net, r.p, r.q, r.countU, r.countV, U, V);
    ASSERT_TRUE(s);
    for (const double f : {0.13, 0.5, 0.77}) {
      // Both parameters stay strictly inside the domain, as TextbookBasis requires. For the rows
      // with two spans in u, f = 0.5 gives u = 1, exactly on a knot; with degree 1 the first
      // derivative jumps there, so both sides must take the span to its right.
      const double u = f * U.back(), v = (1 - f * 0.9) * V.back();
      SpacePoint d[3][3];
      ASSERT_TRUE(s->Eval_Derivatives(u, v, d));
      for (int k = 0; k <= 2; ++k)
        for (int l = 0; k + l <= 2; ++l) {
          SCOPED_TRACE(testing::Message() << "at " << u << ", " << v << ": derivative " << k << ", " << l);
          const std::vector<double> Nu = TextbookBasis(U, r.p, u, k), Nv = TextbookBasis(V, r.q, v, l);
          SpacePoint sum;
          // Derivatives of basis functions change sign and cancel in the sum, so the rounding
          // error follows the sum of the magnitudes and not the size of the result. Starting at 1
          // keeps the tolerance from shrinking to nothing when all terms are tiny or zero.
          double scale = 1;
          for (int i = 0; i < r.countU; ++i)
            for (int j = 0; j < r.countV; ++j) {
              const double b = Nu[std::size_t(i)] * Nv[std::size_t(j)];
              const SpacePoint& c = s->Control(i, j);
              sum = Add(sum, Scale(c, b));
              scale += std::fabs(b) * Norm(c);
            }
          EXPECT_LT(Norm(Sub(d[k][l], sum)), 1e-12 * scale) << Norm(Sub(d[k][l], sum)) / scale;
          if (k + l == 0) ExpectSame(d[0][0], s->Evaluate(u, v));
        }
    }
  }
}

TEST(BSplineSurface, DegreeOneDirectionHasNoSecondDerivative) {
  const double px[] = {0, 1, 2.5, 3}, pz[] = {0, 1, -1, 0.5};
  auto s = BezierExtrusion(px, pz, 2.0);
  SpacePoint d[3][3];
  ASSERT_TRUE(s->Eval_Derivatives(0.4, 0.6, d));
  // The surface is linear in v, so Svv must be exactly zero and not just small. Sv.y is the
  // control point distance 2 over a knot interval of 1.
  EXPECT_EQ(0.0, Norm(d[0][2]));
  EXPECT_EQ(2.0, d[0][1].y);
}

TEST(Christoffel, AffinePlaneHasNoSymbols) {
  // The parallelogram, and a bicubic plane whose control points are an affine image of
  // the Greville abscissae: both parametrisations are affine, so every symbol is zero.
  std::vector<SpacePoint> net;
  // Each abscissa is the mean of three consecutive inner knots, as in (0 + 0 + 1) / 3 = 1/3.
  // Control points placed affinely over them make the bicubic surface reproduce that affine map.
  const double greville[] = {0, 1.0 / 3, 2.0 / 3, 1};
  for (double a : greville)
    for (double b : greville) net.push_back({2 * a + 0.7 * b, 0.4 * a + 3 * b, a - 0.5 * b});
  auto bicubic = Make(net, 3, 3, 4, 4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1});
  auto flat = FlatParallelogram();
  const struct {
    const char* name;
    const CB_Spline_Surface* s;
    double u, v;
  } rows[] = {{"parallelogram", flat.get(), 0.3, 1.8}, {"parallelogram corner", flat.get(), 2, 3},
              {"bicubic plane", bicubic.get(), 0.3, 0.7}, {"bicubic plane edge", bicubic.get(), 1, 0.2}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    double g[8];
    // Two of the rows lie on the domain boundary, which counts as inside, so the call must succeed
    // there too.
    ASSERT_TRUE(r.s->Christoffel(r.u, r.v, g));
    for (double x : g) EXPECT_NEAR(0.0, x, 1e-12);
  }
}

TEST(Christoffel, GraphOfAFunctionMatchesTheTextbookFormula) {
  // z = f(x, y) over x = u, y = v: G^1_ij = f_x f_ij / W, G^2_ij = f_y f_ij / W with
  // W = 1 + f_x^2 + f_y^2. f and its derivatives come from the Bernstein form directly.
  const double heights[4][4] = {{0.2, -0.4, 0.9, 0.1}, {1.3, 0.5, -0.7, 0.4}, {-0.6, 1.1, 0.8, -1.2},
                                {0.3, -0.9, 0.2, 0.7}};
  std::vector<SpacePoint> net;
  // Evenly spaced x and y give x = u and y = v exactly in theory, because 0, 1/3, 2/3, 1 are the
  // Greville abscissae of a cubic Bezier. Only then does the graph formula apply, with the heights
  // acting as Bernstein coefficients of f.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) net.push_back({i / 3.0, j / 3.0, heights[i][j]});
  auto s = Make(net, 3, 3, 4, 4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1});
  const double points[][2] = {{0.1, 0.2}, {0.5, 0.5}, {0.83, 0.31}, {1, 0}, {0.0, 0.77}};
  for (const auto& pt : points) {
    SCOPED_TRACE(testing::Message() << "at (" << pt[0] << ", " << pt[1] << ")");
    double bu[4], du[4], ddu[4], bv[4], dv[4], ddv[4];
    Bernstein3(pt[0], bu, du, ddu);
    Bernstein3(pt[1], bv, dv, ddv);
    double fx = 0, fy = 0, fxx = 0, fxy = 0, fyy = 0;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        fx += du[i] * bv[j] * heights[i][j];
        fy += bu[i] * dv[j] * heights[i][j];
        fxx += ddu[i] * bv[j] * heights[i][j];
        fxy += du[i] * dv[j] * heights[i][j];
        fyy += bu[i] * ddv[j] * heights[i][j];
      }
    const double W = 1 + fx * fx + fy * fy;
    // The layout is G^1 for 11, 12, 21, 22 and then G^2 in the same order, so the symmetric mixed
    // symbol appears twice in each half.
    const double expected[8] = {fx * fxx / W, fx * fxy / W, fx * fxy / W, fx * fyy / W,
                                fy * fxx / W, fy * fxy / W, fy * fxy / W, fy * fyy / W};
    double g[8];
    ASSERT_TRUE(s->Christoffel(pt[0], pt[1], g));
    for (int k = 0; k < 8; ++k) EXPECT_NEAR(expected[k], g[k], 1e-12 * (1 + std::fabs(expected[k]))) << k;
  }
}

TEST(Christoffel, OutsideTheDomainWritesNothing) {
  ProblemRecorder recorder;
  auto s = DesignSurface(1.0);
  double g[8];
  EXPECT_TRUE(s->Christoffel(3.0, 1.5, g));
  // The marker value shows whether a refused call touched the array; all eight entries must still
  // be 42 after the three refusals.
  for (double& x : g) x = 42;
  EXPECT_FALSE(s->Christoffel(std::nextafter(3.0, 4.0), 1.5, g));
  EXPECT_FALSE(s->Christoffel(1.0, -1e-9, g));
  // Every ordered comparison with NaN is false, so a domain test written as "below the minimum or
  // above the maximum" would let it through. It has to be refused like any outside value, and
  // without a problem message.
  EXPECT_FALSE(s->Christoffel(std::numeric_limits<double>::quiet_NaN(), 1.0, g));
  for (double x : g) EXPECT_EQ(42, x);
  EXPECT_TRUE(recorder.Messages().empty());
}

TEST(Christoffel, DegenerateMetricIsReportedAndTheComputationGoesOn) {
  ProblemRecorder recorder;
  // All control points of the row i = 0 coincide: along u = 0 the partial Sv vanishes.
  std::vector<SpacePoint> net;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) net.push_back({double(i), i * (j - 1.5), 0.2 * i * j});
  auto s = Make(net, 3, 3, 4, 4, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1});
  double g[8];
  // With Sv = 0 both F and G vanish, so E*G - F*F is 0. The call still returns true and reports
  // the condition once through the handler; the regular point further down must add no second
  // message.
  EXPECT_TRUE(s->Christoffel(0.0, 0.5, g));
  ASSERT_EQ(1u, recorder.Messages().size());
  EXPECT_EQ("The denominator 2.0*(E*G-F*F) is zero!", recorder.Messages()[0]);
  EXPECT_TRUE(s->Christoffel(0.5, 0.5, g));
  EXPECT_EQ(1u, recorder.Messages().size());
}

TEST(BSplineSurface, ConstructionRefusesUnsoundData) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    int p, countU;
    std::vector<double> U;
    SplineDefect defect;
    // The position of the offending knot or control point, or -1 where the defect belongs to no
    // single entry, as with a bad degree or count.
    long index;
  };
  // Each U holds countU + p + 1 knots. In "decreasing" the index is 4 because 0.5 follows 0.7; in
  // "not clamped at the end" it is 4 because 0.9 is the first of the last three knots, which
  // should all be equal. For repeated knots it is the start of the run.
  const Case cases[] = {
      {"sound", 2, 3, {0, 0, 0, 1, 1, 1}, SplineDefect::None, -1},
      {"degree 0", 0, 3, {0, 1, 2, 3}, SplineDefect::DegreeBelowOne, -1},
      {"too few points", 3, 3, {0, 0, 0, 0, 1, 1, 1}, SplineDefect::TooFewControlPoints, -1},
      {"decreasing", 2, 4, {0, 0, 0, 0.7, 0.5, 1, 1}, SplineDefect::KnotsDecrease, 4},
      {"not clamped at the start", 2, 3, {0, 0, 0.1, 1, 1, 1}, SplineDefect::KnotsNotClamped, 2},
      {"not clamped at the end", 2, 4, {0, 0, 0, 0.5, 0.9, 1, 1}, SplineDefect::KnotsNotClamped, 4},
      {"no interval", 1, 2, {1, 1, 1, 1}, SplineDefect::EmptyDomain, 3},
      {"not a number", 1, 2, {0, 0, nan, 1}, SplineDefect::KnotNotFinite, 2},
      // A basis function over an empty span would divide 0 by 0; a knot of more than the
      // degree inside tears the surface apart.
      {"first knot degree + 2 times", 2, 4, {0, 0, 0, 0, 1, 1, 1}, SplineDefect::EndKnotRepeated, 0},
      {"last knot degree + 2 times", 2, 4, {0, 0, 0, 1, 1, 1, 1}, SplineDefect::EndKnotRepeated, 3},
      {"interior knot degree + 1 times", 2, 6, {0, 0, 0, 1, 1, 1, 2, 2, 2}, SplineDefect::InteriorKnotRepeated, 3},
      {"interior knot degree times", 2, 6, {0, 0, 0, 0.5, 1, 1, 2, 2, 2}, SplineDefect::None, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The v direction is fixed at degree 1 with two points, so the net needs countU * 2 entries.
    // All of them are finite, which leaves the U data as the only possible defect.
    std::vector<SpacePoint> net(std::size_t(std::max(c.countU, 1)) * 2);
    for (std::size_t k = 0; k < net.size(); ++k) net[k] = {double(k), double(k % 2), 0};
    const double V[] = {0, 0, 1, 1};
    SplineCheck check;
    auto s = CB_Spline_Surface::Create(net.data(), c.p, 1, c.countU, 2, c.U.data(), V, &check);
    EXPECT_EQ(c.defect, check.defect) << DescribeSplineCheck(check);
    EXPECT_EQ(c.defect == SplineDefect::None, s != nullptr);
    if (c.defect != SplineDefect::None) {
      EXPECT_EQ(c.index, check.index);
      EXPECT_FALSE(DescribeSplineCheck(check).empty());
    }
  }
  // The net is checked too, and the v direction is named as such.
  std::vector<SpacePoint> net = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, nan}};
  const double K[] = {0, 0, 1, 1}, bad[] = {0, 0.5, 1, 1};
  SplineCheck check;
  EXPECT_FALSE(CB_Spline_Surface::Create(net.data(), 1, 1, 2, 2, K, K, &check));
  EXPECT_EQ(SplineDefect::ControlPointNotFinite, check.defect);
  // The index counts through the flat net, where v runs fastest: point (1, 1) is 1 * 2 + 1 = 3.
  EXPECT_EQ(3, check.index);
  // Removing the NaN leaves the v knots as the only defect, so the next check cannot stop at the
  // net.
  net[3].z = 0;
  EXPECT_FALSE(CB_Spline_Surface::Create(net.data(), 1, 1, 2, 2, K, bad, &check));
  EXPECT_EQ(SplineDefect::KnotsNotClamped, check.defect);
  EXPECT_EQ(1, check.direction);
  EXPECT_EQ("the v knots are not clamped: the first degree + 1 and the last degree + 1 knots must be equal",
            DescribeSplineCheck(check));
}

TEST(BSplineSurface, TessellateMakesTheTwelveByEightGrid) {
  auto s = DesignSurface(1.0);
  ASSERT_EQ(96, s->preview.vertexCount);
  ASSERT_EQ(96u, s->preview.vertices.size());
  ASSERT_EQ(77, s->preview.faceCount);
  ASSERT_EQ(77u, s->preview.faces.size());
  // Vertices are stored with u running fastest, 12 to a row, so this is column 7 of row 5.
  const CVertex& v = s->preview.vertices[12 * 5 + 7];
  // The step is computed first and then multiplied. Writing 21.0 / 11 instead could round
  // differently and break the exact comparison.
  const SpacePoint e = s->Evaluate(0 + 7 * (3.0 / 11), 0 + 5 * (3.0 / 7));
  EXPECT_EQ(e.x, v.x);
  EXPECT_EQ(e.y, v.y);
  EXPECT_EQ(e.z, v.z);
  // There are 11 faces to a row, so this is number 76, the last one. Its corners are 12 * 6 + 10 =
  // 82, then 83, then 95 and 94 in the row above, listed around the quad and not row by row.
  const CFace& f = s->preview.faces[11 * 6 + 10];
  EXPECT_EQ(4, f.count);
  EXPECT_EQ((std::vector<std::int32_t>{82, 83, 95, 94}), f.verts);
  ExpectSame(s->Evaluate(3, 3), SpacePoint{s->preview.vertices[95].x, s->preview.vertices[95].y,
                                           s->preview.vertices[95].z});
}

TEST(ParaSurf, BareSurfaceHasTheBaseBehaviour) {
  CPara_Surf bare;
  ExpectSame(SpacePoint{}, bare.Evaluate(0.5, 0.5));
  // The array starts at 1 so that the zeros below prove the call wrote all eight symbols.
  double g[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  EXPECT_TRUE(bare.Christoffel(3, 4, g));
  for (double x : g) EXPECT_EQ(0.0, x);
}
