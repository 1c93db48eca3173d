#include "SurfGeodesic.h"

#include <chrono>
#include <cmath>
#include <cstring>

#include "Problem.h"

int Geodesic_Refine = 250;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool AllFinite(const double* x, int n) {
  for (int i = 0; i < n; ++i)
    if (!std::isfinite(x[i])) return false;
  return true;
}

// The rows of the four end conditions (u and v of the first and of the last point stay
// where they are) in a system of n unknowns.
template <class Set>
void EndRows(int n, double* F, bool jacobian, Set set) {
  F[0] = 0;
  F[1] = 0;
  F[n - 2] = 0;
  F[n - 1] = 0;
  if (jacobian) {
    set(0, 0, 1);
    set(1, 1, 1);
    set(n - 2, n - 4, 1);
    set(n - 1, n - 3, 1);
  }
}

// The largest residual, its rows made comparable and free of the units: the rows of the
// positions (u_k+1 - u_k - H (alpha_k + alpha_k+1)) are parameters, those of the tangents
// parameters per length, so these are multiplied by `chord`, a length of the curve.
double LargestMagnitude(const double* F, int n, double chord) {
  double largest = 0;
  for (int i = 0; i < n; ++i) largest = std::fmax(largest, std::fabs(F[i]) * ((i - 2) % 4 >= 2 ? chord : 1.0));
  return largest;
}

// The rows of segment k (row base r = 4k + 2) from the two points' unknowns a and b,
// their symbols g0, g1 and the chord length h: the residuals F[r .. r + 3] and the
// Jacobian entries, handed to set(row, column, value). h and the symbols count as
// constants.
template <class Set>
void SegmentRows(int k, const double* a, const double* b, const double* g0, const double* g1, double h, double* F,
                 bool jacobian, Set set) {
  const double H = 0.5 * h;
  auto Q = [](const double* g, const double* x) {
    return g[0] * x[2] * x[2] + 2 * g[1] * x[2] * x[3] + g[3] * x[3] * x[3];
  };
  const int r = 4 * k + 2, c0 = 4 * k, c1 = 4 * k + 4;
  F[r] = b[0] - a[0] - H * (a[2] + b[2]);
  F[r + 1] = b[1] - a[1] - H * (a[3] + b[3]);
  F[r + 2] = H * (Q(g1, b) + Q(g0, a)) + (b[2] - a[2]);
  F[r + 3] = H * (Q(g1 + 4, b) + Q(g0 + 4, a)) + (b[3] - a[3]);
  if (!jacobian) return;

  set(r, c0, -1);
  set(r, c0 + 2, -H);
  set(r, c1, 1);
  set(r, c1 + 2, -H);

  set(r + 1, c0 + 1, -1);
  set(r + 1, c0 + 3, -H);
  set(r + 1, c1 + 1, 1);
  set(r + 1, c1 + 3, -H);

  set(r + 2, c0 + 2, h * (g0[0] * a[2] + g0[1] * a[3]) - 1);
  set(r + 2, c0 + 3, h * (g0[1] * a[2] + g0[3] * a[3]));
  set(r + 2, c1 + 2, h * (g1[0] * b[2] + g1[1] * b[3]) + 1);
  set(r + 2, c1 + 3, h * (g1[1] * b[2] + g1[3] * b[3]));

  set(r + 3, c0 + 2, h * (g0[4] * a[2] + g0[5] * a[3]));
  set(r + 3, c0 + 3, h * (g0[5] * a[2] + g0[7] * a[3]) - 1);
  set(r + 3, c1 + 2, h * (g1[4] * b[2] + g1[5] * b[3]));
  set(r + 3, c1 + 3, h * (g1[5] * b[2] + g1[7] * b[3]) + 1);
}

// The Jacobian's band: every row touches columns from 3 before to 4 after its own.
constexpr int kBelow = 3, kAbove = 4;

}  // namespace

double CSurf_Geodesic::Polyline_Length(const double* Y) const {
  std::vector<SpacePoint> points;
  return Polyline_Length_Keeping(Y, points);
}

void CSurf_Geodesic::Scale_Tangents_To_Metric() {
  for (int i = 0; i < N; ++i) {
    double* x = &X[std::size_t(4 * i)];
    SpacePoint d[3];
    if (!surface->Evaluate_Partials(x[0], x[1], d)) continue;
    const double E = Dot(d[1], d[1]), F = Dot(d[1], d[2]), G = Dot(d[2], d[2]);
    // |Su x Sv|^2 = EG - F^2; relative to EG it is the squared sine of the angle between
    // the partials.
    if (!(E * G - F * F > 1e-12 * E * G)) continue;
    const double speed2 = E * x[2] * x[2] + 2 * F * x[2] * x[3] + G * x[3] * x[3];
    if (!(speed2 > 0) || !std::isfinite(speed2)) continue;
    const double speed = std::sqrt(speed2);
    x[2] /= speed;
    x[3] /= speed;
  }
}

void CSurf_Geodesic::Refine() {
  for (int i = 0; i < N; ++i)
    if (!surface->In_Domain(X[std::size_t(4 * i)], X[std::size_t(4 * i + 1)])) return;
  // The damped steps accept any trial that shortens the polyline. Once the discrete
  // equations hold as well as these steps can make them, a polyline through the same
  // curve still gets shorter when its points bunch (its chords cut more of the curve), so
  // the steps would go on drifting the points along the curve for hundreds of steps while
  // the curve itself gets no nearer a geodesic. The refinement therefore also ends when
  // kStallSteps accepted steps in a row have not lowered the largest residual by 1%.
  auto timedResidual = [this] {
    const auto t0 = Clock::now();
    const double r = Residual_Norm();
    times.residual += Seconds(t0, Clock::now());
    return r;
  };
  double best = timedResidual();
  int stalled = 0;
  while (Newton_Step() < 0) {
    const double r = timedResidual();
    if (r < best * (1 - kResidualGain)) {
      best = r;
      stalled = 0;
    } else if (++stalled >= kStallSteps) {
      break;
    }
  }
}

void CSurf_Geodesic::Init_Segment() { Init_Segment(surface->segmentStart, surface->segmentEnd); }

void CSurf_Geodesic::Init_Segment(ParamPoint a, ParamPoint b) {
  X.clear();
  m_points.clear();
  times = GeodesicTimes{};
  N = 100;
  X.assign(std::size_t(4 * N), 0.0);
  const double du = b.u - a.u, dv = b.v - a.v;
  const double l = std::sqrt(du * du + dv * dv);
  const double tu = l > 0 ? du / l : 0.0, tv = l > 0 ? dv / l : 0.0;
  for (int i = 0; i < N; ++i) {
    double* x = &X[std::size_t(4 * i)];
    x[0] = a.u + (du / (N - 1)) * i;
    x[1] = a.v + (dv / (N - 1)) * i;
    x[2] = tu;
    x[3] = tv;
  }
  X[0] = a.u;
  X[1] = a.v;
  X[std::size_t(4 * (N - 1))] = b.u;
  X[std::size_t(4 * (N - 1) + 1)] = b.v;
  Scale_Tangents_To_Metric();
  length = Polyline_Length(X.data());
  // A segment of no length has nothing to shorten (and its tangents no direction).
  if (Geodesic_Refine > 0 && l > 0) Refine();
}

void CSurf_Geodesic::Init_Points(int count, const ParamPoint* points) {
  X.clear();
  m_points.clear();
  times = GeodesicTimes{};
  N = count;
  length = 0;
  if (count < 3) {  // too few points for a curve: the solver holds none
    N = 0;
    return;
  }
  X.assign(std::size_t(4) * std::size_t(N), 0.0);
  for (int i = 0; i < N; ++i) {
    const ParamPoint& next = points[i + 1 < N ? i + 1 : i];
    const ParamPoint& prev = points[i > 0 ? i - 1 : i];
    double du = next.u - prev.u, dv = next.v - prev.v;
    const double len = std::sqrt(du * du + dv * dv);
    double* x = &X[std::size_t(4 * i)];
    x[0] = points[i].u;
    x[1] = points[i].v;
    if (len >= 1e-16) {
      du /= len;
      dv /= len;
    }
    x[2] = du;
    x[3] = dv;
  }
  // Only the normalised tangents take the metric's scale; a difference below 1e-16 stays
  // as it is.
  std::vector<double> raw(X);
  Scale_Tangents_To_Metric();
  for (int i = 0; i < N; ++i) {
    const ParamPoint& next = points[i + 1 < N ? i + 1 : i];
    const ParamPoint& prev = points[i > 0 ? i - 1 : i];
    const double du = next.u - prev.u, dv = next.v - prev.v;
    if (std::sqrt(du * du + dv * dv) < 1e-16) {
      X[std::size_t(4 * i + 2)] = raw[std::size_t(4 * i + 2)];
      X[std::size_t(4 * i + 3)] = raw[std::size_t(4 * i + 3)];
    }
  }
  length = Polyline_Length(X.data());
  if (Geodesic_Refine > 0) Refine();
}

double CSurf_Geodesic::Assemble_Reference(double* F, double* J) const {
  const int n = 4 * N;
  const std::size_t W = std::size_t(n);
  auto set = [&](int row, int col, double value) { J[std::size_t(row) * W + std::size_t(col)] = value; };
  EndRows(n, F, J != nullptr, set);
  for (int k = 0; k + 1 < N; ++k) {
    const double* a = &X[std::size_t(4 * k)];      // u_k, v_k, alpha_k, beta_k
    const double* b = &X[std::size_t(4 * k + 4)];  // point k + 1
    double g1[8] = {0, 0, 0, 0, 0, 0, 0, 0}, g0[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    surface->Christoffel(b[0], b[1], g1);
    surface->Christoffel(a[0], a[1], g0);
    const double h = Distance(surface->Evaluate(b[0], b[1]), surface->Evaluate(a[0], a[1]));
    SegmentRows(k, a, b, g0, g1, h, F, J != nullptr, set);
  }
  return LargestMagnitude(F, n, N > 1 ? length / (N - 1) : 0.0);
}

void CSurf_Geodesic::Update_Point_Data(bool symbols) const {
  m_points.resize(std::size_t(N));
  for (int i = 0; i < N; ++i) {
    const double u = X[std::size_t(4 * i)], v = X[std::size_t(4 * i + 1)];
    PointData& p = m_points[std::size_t(i)];
    if (!p.haveS || !SameBits(p.su, u) || !SameBits(p.sv, v)) {
      p.S = surface->Evaluate(u, v);
      p.su = u, p.sv = v, p.haveS = true;
    }
    if (symbols && (!p.haveGamma || !SameBits(p.gu, u) || !SameBits(p.gv, v))) {
      std::fill(p.gamma, p.gamma + 8, 0.0);
      ProblemCapture capture;
      surface->Christoffel(u, v, p.gamma);
      p.problems = std::move(capture.problems);
      p.gu = u, p.gv = v, p.haveGamma = true;
    }
  }
}

double CSurf_Geodesic::Assemble_Banded(double* F, BandedLU* J) const {
  const int n = 4 * N;
  Update_Point_Data(true);
  auto set = [&](int row, int col, double value) { J->At(row, col) = value; };
  EndRows(n, F, J != nullptr, set);
  for (int k = 0; k + 1 < N; ++k) {
    const PointData& pa = m_points[std::size_t(k)];
    const PointData& pb = m_points[std::size_t(k + 1)];
    // The problems the two Christoffel calls of the reference would report, in its order.
    ReportProblems(pb.problems);
    ReportProblems(pa.problems);
    const double h = Distance(pb.S, pa.S);
    SegmentRows(k, &X[std::size_t(4 * k)], &X[std::size_t(4 * k + 4)], pa.gamma, pb.gamma, h, F, J != nullptr, set);
  }
  return LargestMagnitude(F, n, N > 1 ? length / (N - 1) : 0.0);
}

double CSurf_Geodesic::Polyline_Length_Keeping(const double* Y, std::vector<SpacePoint>& points) const {
  points.resize(std::size_t(N));
  if (N <= 1) {
    if (N == 1) points[0] = surface->Evaluate(Y[0], Y[1]);
    return 0.0;
  }
  double sum = 0.0;
  points[0] = surface->Evaluate(Y[0], Y[1]);
  for (int i = 0; i + 1 < N; ++i) {
    points[std::size_t(i + 1)] = surface->Evaluate(Y[4 * (i + 1)], Y[4 * (i + 1) + 1]);
    sum += Distance(points[std::size_t(i)], points[std::size_t(i + 1)]);
  }
  return sum;
}

double CSurf_Geodesic::Residual_Norm() const {
  if (N < 2) return 0.0;
  std::vector<double> F(std::size_t(4 * N), 0.0);
  if (solver == GeodesicSolver::Banded) return Assemble_Banded(F.data(), nullptr);
  return Assemble_Reference(F.data(), nullptr);
}

bool CSurf_Geodesic::Factor_Newton_System() {
  const int n = 4 * N;
  m_F.assign(std::size_t(n), 0.0);
  double* F = m_F.data();
  const auto t0 = Clock::now();
  if (solver == GeodesicSolver::Banded) {
    m_band.Reset(n, kBelow, kAbove);
    Assemble_Banded(F, &m_band);
  } else {
    m_J.assign(std::size_t(n) * std::size_t(n), 0.0);
    Assemble_Reference(F, m_J.data());
  }
  for (int i = 0; i < n; ++i) F[i] = -F[i];
  const auto t1 = Clock::now();
  times.assemble += Seconds(t0, t1);

  if (solver == GeodesicSolver::Banded) {
    // Zeros stay zeros in the band solver only for finite numbers (0 * inf is not 0):
    // with a non-finite entry, or an overflow in the factors, the dense factorisation
    // decides.
    m_dense = !m_band.AllFinite() || !AllFinite(F, n);
    if (!m_dense) {
      m_band.Factor();
      m_dense = !m_band.FactorsFinite();
    }
    if (m_dense) {
      ++times.denseFallbacks;
      m_band.ToDense(m_J);
    }
  } else {
    m_dense = true;
  }
  if (m_dense) m_lu.Factor(m_J.data(), n);
  times.factor += Seconds(t1, Clock::now());
  return !(m_dense ? m_lu.IsSingular() : m_band.IsSingular());
}

double CSurf_Geodesic::Damped_Trials(const double* d) {
  const int n = 4 * N;
  const double L0 = length;
  double result = 0.0;
  m_Y.resize(std::size_t(n));
  double* Y = m_Y.data();
  for (double t = 0.1; t < 1.0; t += 0.1) {
    bool inside = true;
    for (int i = 0; i < n; ++i) Y[i] = X[std::size_t(i)] + t * d[i];
    for (int i = 0; i < N && inside; ++i) inside = surface->In_Domain(Y[4 * i], Y[4 * i + 1]);
    if (!inside) continue;
    const double L = Polyline_Length_Keeping(Y, m_trialPoints);
    if (L < length) {
      X.assign(Y, Y + n);
      length = L;
      result = L - L0;
      m_points.resize(std::size_t(N));
      for (int i = 0; i < N; ++i) {
        PointData& p = m_points[std::size_t(i)];
        p.S = m_trialPoints[std::size_t(i)];
        p.su = Y[4 * i], p.sv = Y[4 * i + 1], p.haveS = true;
      }
    }
  }
  return result;
}

double CSurf_Geodesic::Newton_Step() {
  if (N < 2) return 0.0;
  ++times.steps;
  if (!Factor_Newton_System()) {
    // Where: the point whose unknowns hold the first exact zero on U's diagonal.
    const int n = 4 * N;
    int zero = 0;
    while (zero + 1 < n && (m_dense ? m_lu.Factors()[std::size_t(zero) * std::size_t(n) + std::size_t(zero)]
                                    : m_band.U(zero, zero)) != 0)
      ++zero;
    const int point = zero / 4;
    ReportProblem("The Jacobi matrix is singular!", X[std::size_t(4 * point)], X[std::size_t(4 * point + 1)]);
    return 0.0;
  }
  double* d = m_F.data();
  const auto t0 = Clock::now();
  if (m_dense) m_lu.Solve(d);
  else m_band.Solve(d);  // d now holds the Newton direction
  const auto t1 = Clock::now();
  times.solve += Seconds(t0, t1);
  const double result = Damped_Trials(d);
  times.trials += Seconds(t1, Clock::now());
  if (result < 0) ++times.acceptedSteps;
  return result;
}

void CSurf_Geodesic::Export(std::list<SpacePoint>& points, std::list<ParamPoint>& params) const {
  points.clear();
  params.clear();
  for (int i = 0; i < N; ++i) {
    const double u = X[std::size_t(4 * i)], v = X[std::size_t(4 * i + 1)];
    points.push_back(surface->Evaluate(u, v));
    params.push_back(ParamPoint{u, v});
  }
}
