#include "BSplineSurface.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "Problem.h"

namespace {

bool Finite(const SpacePoint& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

SplineCheck CheckKnots(const double* K, int d, int count, int direction) {
  const int last = d + count;  // index of the last knot used
  for (int i = 0; i <= last; ++i)
    if (!std::isfinite(K[i])) return {SplineDefect::KnotNotFinite, direction, i};
  for (int i = 1; i <= last; ++i)
    if (K[i] < K[i - 1]) return {SplineDefect::KnotsDecrease, direction, i};
  if (K[0] != K[d]) return {SplineDefect::KnotsNotClamped, direction, d};
  if (K[count] != K[last]) return {SplineDefect::KnotsNotClamped, direction, count};
  if (!(K[0] < K[last])) return {SplineDefect::EmptyDomain, direction, last};
  // Runs of equal knots: at the ends at most d + 1, inside at most d.
  for (int i = 0; i <= last;) {
    int j = i;
    while (j + 1 <= last && K[j + 1] == K[i]) ++j;
    const int run = j - i + 1;
    const bool end = i == 0 || j == last;
    if (run > d + 1 || (!end && run > d))
      return {end ? SplineDefect::EndKnotRepeated : SplineDefect::InteriorKnotRepeated, direction, i, run};
    i = j + 1;
  }
  return {};
}

}  // namespace

std::string DescribeSplineCheck(const SplineCheck& c) {
  const char* dir = c.direction == 0 ? "u" : "v";
  const std::string index = std::to_string(c.index);
  switch (c.defect) {
    case SplineDefect::None: return "the surface data is sound";
    case SplineDefect::DegreeBelowOne: return std::string("the ") + dir + " degree is below 1";
    case SplineDefect::TooFewControlPoints:
      return std::string("there are fewer than degree + 1 control points in ") + dir;
    case SplineDefect::TooManyControlPoints: return "the control net is too large";
    case SplineDefect::KnotNotFinite: return std::string(dir) + " knot " + index + " is not a finite number";
    case SplineDefect::KnotsDecrease:
      return std::string("the ") + dir + " knots decrease at knot " + index + " (counted from 0)";
    case SplineDefect::KnotsNotClamped:
      return std::string("the ") + dir +
             " knots are not clamped: the first degree + 1 and the last degree + 1 knots must be equal";
    case SplineDefect::EmptyDomain: return std::string("the ") + dir + " knots span no interval";
    case SplineDefect::EndKnotRepeated:
      return std::string("the ") + dir + " knot " + index + " (counted from 0) is repeated " + std::to_string(c.count) +
             " times at an end of the knots, more than degree + 1";
    case SplineDefect::InteriorKnotRepeated:
      return std::string("the interior ") + dir + " knot " + index + " (counted from 0) is repeated " +
             std::to_string(c.count) + " times, more than the degree";
    case SplineDefect::ControlPointNotFinite:
      return "control point " + index + " (counted from 0) is not finite";
  }
  return "unknown defect";
}

SplineCheck CB_Spline_Surface::Check(const SpacePoint* net, int p, int q, int countU, int countV,
                                     const double* knotsU, const double* knotsV) {
  if (p < 1) return {SplineDefect::DegreeBelowOne, 0, -1};
  if (q < 1) return {SplineDefect::DegreeBelowOne, 1, -1};
  if (countU < p + 1) return {SplineDefect::TooFewControlPoints, 0, -1};
  if (countV < q + 1) return {SplineDefect::TooFewControlPoints, 1, -1};
  if (p > INT_MAX / 4 - countU || q > INT_MAX / 4 - countV || (long long)countU * countV > INT_MAX / 4)
    return {SplineDefect::TooManyControlPoints, -1, -1};
  SplineCheck c = CheckKnots(knotsU, p, countU, 0);
  if (c.defect != SplineDefect::None) return c;
  c = CheckKnots(knotsV, q, countV, 1);
  if (c.defect != SplineDefect::None) return c;
  const long total = long(countU) * countV;
  for (long i = 0; i < total; ++i)
    if (!Finite(net[i])) return {SplineDefect::ControlPointNotFinite, -1, i};
  return {};
}

std::unique_ptr<CB_Spline_Surface> CB_Spline_Surface::Create(const SpacePoint* net, int p, int q, int countU,
                                                             int countV, const double* knotsU,
                                                             const double* knotsV, SplineCheck* check) {
  const SplineCheck c = Check(net, p, q, countU, countV, knotsU, knotsV);
  if (check) *check = c;
  if (c.defect != SplineDefect::None) return nullptr;

  std::unique_ptr<CB_Spline_Surface> s(new CB_Spline_Surface());
  s->p = p;
  s->q = q;
  s->n = countU - 1;
  s->m = countV - 1;
  s->r = p + s->n + 1;
  s->s = q + s->m + 1;
  s->P.assign(net, net + std::size_t(countU) * std::size_t(countV));
  s->U.assign(knotsU, knotsU + s->r + 1);
  s->V.assign(knotsV, knotsV + s->s + 1);
  s->domain[0] = s->U[0];
  s->domain[1] = s->U[s->r];
  s->domain[2] = s->V[0];
  s->domain[3] = s->V[s->s];

  s->Choose_Routines();
  s->Prepare_Motion_Bound();
  s->Tessellate();
  return s;
}

int CB_Spline_Surface::Find_Span(const double* K, int d, int L, double t) {
  if (t == K[L + 1]) return L;
  int low = d, high = L + 1;
  int mid = (low + high) / 2;
  while (t < K[mid] || t >= K[mid + 1]) {
    if (t < K[mid]) high = mid;
    else low = mid;
    mid = (low + high) / 2;
  }
  return mid;
}

namespace {

// The evaluation routines in one form for every degree: D > 0 fixes the degree at compile
// time (so the loops unroll), D == 0 takes it at run time. Both do the same arithmetic
// in the same order. Every call keeps its working storage on its own stack (degrees up
// to kStackDegree) or heap, so evaluations may run concurrently.
constexpr int kStackDegree = 15;

template <int D>
inline void BasisCore(int i, double t, int d, const double* K, double* N, double* left, double* right) {
  if constexpr (D > 0) d = D;
  N[0] = 1.0;
#pragma GCC unroll 16
  for (int j = 1; j <= d; ++j) {
    left[j] = t - K[i + 1 - j];
    right[j] = K[i + j] - t;
    double saved = 0.0;
#pragma GCC unroll 16
    for (int k = 0; k < j; ++k) {
      const double temp = N[k] / (right[k + 1] + left[j - k]);
      N[k] = saved + right[k + 1] * temp;
      saved = left[j - k] * temp;
    }
    N[j] = saved;
  }
}

// ndu has (d + 1)^2 entries, left and right d + 1, a 2 (d + 1). Dfix > 0 fixes the
// highest order at compile time.
template <int D, int Dfix = 0>
inline void DersCore(int i, double t, int d, int Dmax, const double* K, double* ders, double* ndu, double* left,
                     double* right, double* a) {
  if constexpr (D > 0) d = D;
  if constexpr (Dfix > 0) Dmax = Dfix;
  const int w = d + 1;
  ndu[0] = 1.0;
#pragma GCC unroll 16
  for (int j = 1; j <= d; ++j) {
    left[j] = t - K[i + 1 - j];
    right[j] = K[i + j] - t;
    double saved = 0.0;
#pragma GCC unroll 16
    for (int k = 0; k < j; ++k) {
      ndu[j * w + k] = right[k + 1] + left[j - k];  // knot differences, lower triangle
      const double temp = ndu[k * w + j - 1] / ndu[j * w + k];
      ndu[k * w + j] = saved + right[k + 1] * temp;  // basis values, upper triangle
      saved = left[j - k] * temp;
    }
    ndu[j * w + j] = saved;
  }
#pragma GCC unroll 16
  for (int j = 0; j <= d; ++j) ders[j] = ndu[j * w + d];

  if constexpr (D > 0 && Dfix == 1) {
    // The first derivatives only: the loop below for k = 1, where its coefficients start
    // at 1 and its inner loop is empty, written out (the same operations).
#pragma GCC unroll 16
    for (int rr = 0; rr <= D; ++rr) {
      double sum = 0.0;
      if (rr >= 1) sum = (1.0 / ndu[D * w + rr - 1]) * ndu[(rr - 1) * w + D - 1];
      if (rr <= D - 1) sum += (-1.0 / ndu[D * w + rr]) * ndu[rr * w + D - 1];
      ders[w + rr] = sum;
    }
    const double factor = D;
#pragma GCC unroll 16
    for (int j = 0; j <= D; ++j) ders[w + j] *= factor;
    return;
  }
  for (int rr = 0; rr <= d; ++rr) {
    int s1 = 0, s2 = 1;
    a[0] = 1.0;
    for (int k = 1; k <= Dmax; ++k) {
      double sum = 0.0;
      const int rk = rr - k, pk = d - k;
      if (rr >= k) {
        a[s2 * w] = a[s1 * w] / ndu[(pk + 1) * w + rk];
        sum = a[s2 * w] * ndu[rk * w + pk];
      }
      const int j1 = rk >= -1 ? 1 : -rk;
      const int j2 = rr - 1 <= pk ? k - 1 : d - rr;
      for (int j = j1; j <= j2; ++j) {
        a[s2 * w + j] = (a[s1 * w + j] - a[s1 * w + j - 1]) / ndu[(pk + 1) * w + rk + j];
        sum += a[s2 * w + j] * ndu[(rk + j) * w + pk];
      }
      if (rr <= pk) {
        a[s2 * w + k] = -a[s1 * w + k - 1] / ndu[(pk + 1) * w + rr];
        sum += a[s2 * w + k] * ndu[rr * w + pk];
      }
      ders[k * w + rr] = sum;
      std::swap(s1, s2);
    }
  }
  double factor = d;
  for (int k = 1; k <= Dmax; ++k) {
    for (int j = 0; j <= d; ++j) ders[k * w + j] *= factor;
    factor *= d - k;
  }
}

// Two doubles in one register, added and multiplied lane by lane (each lane exactly as
// the same operation on one double).
typedef double Pair __attribute__((vector_size(16)));
inline Pair XY(const SpacePoint& p) {
  Pair r;
  std::memcpy(&r, &p.x, sizeof r);
  return r;
}

// Working storage of the routines for one direction: on the stack for degrees up to
// kStackDegree (or exactly D), on the heap for any degree.
template <int D>
struct StackBasis {
  static constexpr int W = D > 0 ? D + 1 : kStackDegree + 1;
  explicit StackBasis(int /*degree*/) {}
  double N[W], left[W], right[W];
  double ders[3 * W], ndu[W * W], a[2 * W];
  double temp[3 * W];
};

struct HeapBasis {
  explicit HeapBasis(int degree)
      : w(std::size_t(degree) + 1), storage(w * (11 + w)), N(storage.data()), left(N + w), right(left + w),
        ders(right + w), ndu(ders + 3 * w), a(ndu + w * w), temp(a + 2 * w) {}
  std::size_t w;
  std::vector<double> storage;
  double *N, *left, *right, *ders, *ndu, *a, *temp;
};

// P, Q > 0 fix the degrees; Storage is where the working arrays live.
template <int P, int Q, class StorageU = StackBasis<P>, class StorageV = StackBasis<Q>>
SpacePoint EvaluateCore(const CB_Spline_Surface& s, double u, double v) {
  const int p = P > 0 ? P : s.p, q = Q > 0 ? Q : s.q;
  StorageU bu(p);
  StorageV bv(q);
  const int us = CB_Spline_Surface::Find_Span(s.U.data(), p, s.n, u);
  BasisCore<P>(us, u, p, s.U.data(), bu.N, bu.left, bu.right);
  const int vs = CB_Spline_Surface::Find_Span(s.V.data(), q, s.m, v);
  BasisCore<Q>(vs, v, q, s.V.data(), bv.N, bv.left, bv.right);
  const double* Nu = bu.N;
  const double* Nv = bv.N;
  double* temp = bv.temp;
#pragma GCC unroll 16
  for (int l = 0; l <= q; ++l) {
    double tx = 0, ty = 0, tz = 0;
#pragma GCC unroll 16
    for (int k = 0; k <= p; ++k) {
      const SpacePoint& c = s.Control(us - p + k, vs - q + l);
      tx += Nu[k] * c.x;
      ty += Nu[k] * c.y;
      tz += Nu[k] * c.z;
    }
    temp[3 * l] = tx, temp[3 * l + 1] = ty, temp[3 * l + 2] = tz;
  }
  SpacePoint S;
#pragma GCC unroll 16
  for (int l = 0; l <= q; ++l) {
    S.x += Nv[l] * temp[3 * l];
    S.y += Nv[l] * temp[3 * l + 1];
    S.z += Nv[l] * temp[3 * l + 2];
  }
  return S;
}

// O > 0 fixes the order (1 or 2) at compile time.
template <int P, int Q, int O, class StorageU, class StorageV>
inline void DerivativesOfOrder(const CB_Spline_Surface& s, double u, double v, int order, SpacePoint SKL[3][3]) {
  if constexpr (O > 0) order = O;
  const int p = P > 0 ? P : s.p, q = Q > 0 ? Q : s.q;
  const int du = std::min(order, p), dv = std::min(order, q);
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l) SKL[k][l] = SpacePoint{};
  StorageU bu(p);
  StorageV bv(q);
  const int us = CB_Spline_Surface::Find_Span(s.U.data(), p, s.n, u);
  if (du == 1) DersCore<P, 1>(us, u, p, du, s.U.data(), bu.ders, bu.ndu, bu.left, bu.right, bu.a);
  else if (du == 2) DersCore<P, 2>(us, u, p, du, s.U.data(), bu.ders, bu.ndu, bu.left, bu.right, bu.a);
  else DersCore<P>(us, u, p, du, s.U.data(), bu.ders, bu.ndu, bu.left, bu.right, bu.a);
  const int vs = CB_Spline_Surface::Find_Span(s.V.data(), q, s.m, v);
  if (dv == 1) DersCore<Q, 1>(vs, v, q, dv, s.V.data(), bv.ders, bv.ndu, bv.left, bv.right, bv.a);
  else if (dv == 2) DersCore<Q, 2>(vs, v, q, dv, s.V.data(), bv.ders, bv.ndu, bv.left, bv.right, bv.a);
  else DersCore<Q>(vs, v, q, dv, s.V.data(), bv.ders, bv.ndu, bv.left, bv.right, bv.a);
  const double* Nu = bu.ders;
  const double* Nv = bv.ders;
  if constexpr (P > 0 && Q > 0 && O > 0) {
    // The same sums with the degrees and the order fixed: every sum over i runs from 0
    // up, as below, with the control points read row by row.
    // x and y side by side in one register (each lane computed as alone), z apart.
    constexpr int DU = std::min(O, P), DV = std::min(O, Q);
    Pair tempXY[DU + 1][Q + 1] = {};
    double tempZ[DU + 1][Q + 1] = {};
    const std::size_t stride = std::size_t(s.m + 1);
    const SpacePoint* row = s.P.data() + std::size_t(us - P) * stride + std::size_t(vs - Q);
#pragma GCC unroll 16
    for (int i = 0; i <= P; ++i, row += stride)
#pragma GCC unroll 16
      for (int j = 0; j <= Q; ++j) {
        const Pair cxy = XY(row[j]);
        const double cz = row[j].z;
#pragma GCC unroll 4
        for (int k = 0; k <= DU; ++k) {
          const double b = Nu[k * (P + 1) + i];
          tempXY[k][j] += b * cxy;
          tempZ[k][j] += b * cz;
        }
      }
#pragma GCC unroll 4
    for (int k = 0; k <= DU; ++k)
      for (int l = 0; l <= std::min(O - k, DV); ++l) {
        Pair sumXY = {0, 0};
        double sumZ = 0;
#pragma GCC unroll 16
        for (int j = 0; j <= Q; ++j) {
          const double b = Nv[l * (Q + 1) + j];
          sumXY += b * tempXY[k][j];
          sumZ += b * tempZ[k][j];
        }
        SKL[k][l] = SpacePoint{sumXY[0], sumXY[1], sumZ};
      }
    return;
  }
  double* temp = bv.temp;
  const int wu = p + 1, wv = q + 1;
  for (int k = 0; k <= du; ++k) {
    for (int j = 0; j <= q; ++j) {
      double tx = 0, ty = 0, tz = 0;
      for (int i = 0; i <= p; ++i) {
        const SpacePoint& c = s.Control(us - p + i, vs - q + j);
        const double b = Nu[k * wu + i];
        tx += b * c.x;
        ty += b * c.y;
        tz += b * c.z;
      }
      temp[3 * j] = tx, temp[3 * j + 1] = ty, temp[3 * j + 2] = tz;
    }
    for (int l = 0; l <= std::min(order - k, dv); ++l) {
      SpacePoint sum;
      for (int j = 0; j <= q; ++j) {
        const double b = Nv[l * wv + j];
        sum.x += b * temp[3 * j];
        sum.y += b * temp[3 * j + 1];
        sum.z += b * temp[3 * j + 2];
      }
      SKL[k][l] = sum;
    }
  }
}

template <int P, int Q, class StorageU = StackBasis<P>, class StorageV = StackBasis<Q>>
void DerivativesCore(const CB_Spline_Surface& s, double u, double v, int order, SpacePoint SKL[3][3]) {
  if (order == 1) DerivativesOfOrder<P, Q, 1, StorageU, StorageV>(s, u, v, order, SKL);
  else if (order == 2) DerivativesOfOrder<P, Q, 2, StorageU, StorageV>(s, u, v, order, SKL);
  else DerivativesOfOrder<P, Q, 0, StorageU, StorageV>(s, u, v, order, SKL);
}

}  // namespace

void CB_Spline_Surface::Choose_Routines() {
  auto pick = [this]<int P, int Q>() {
    m_evaluate = EvaluateCore<P, Q>;
    m_derivatives = DerivativesCore<P, Q>;
  };
  if (p == 3 && q == 3) pick.template operator()<3, 3>();
  else if (p == 3 && q == 1) pick.template operator()<3, 1>();
  else if (p == 1 && q == 3) pick.template operator()<1, 3>();
  else if (p == 1 && q == 1) pick.template operator()<1, 1>();
  else if (p == 2 && q == 2) pick.template operator()<2, 2>();
  else if (p <= kStackDegree && q <= kStackDegree) pick.template operator()<0, 0>();
  else {
    m_evaluate = EvaluateCore<0, 0, HeapBasis, HeapBasis>;
    m_derivatives = DerivativesCore<0, 0, HeapBasis, HeapBasis>;
  }
}

void CB_Spline_Surface::Basis_Funs(int i, double t, int d, const double* K, double* N) {
  std::vector<double> left(std::size_t(d) + 1), right(std::size_t(d) + 1);
  BasisCore<0>(i, t, d, K, N, left.data(), right.data());
}

void CB_Spline_Surface::Ders_Basis_Funs(int i, double t, int d, int D, const double* K, double* ders) {
  const std::size_t w = std::size_t(d) + 1;
  std::vector<double> ndu(w * w), left(w), right(w), a(2 * w);
  DersCore<0>(i, t, d, D, K, ders, ndu.data(), left.data(), right.data(), a.data());
}

SpacePoint CB_Spline_Surface::Evaluate(double u, double v) const {
  if (u < domain[0]) u = domain[0];
  else if (u > domain[1]) u = domain[1];
  if (v < domain[2]) v = domain[2];
  else if (v > domain[3]) v = domain[3];
  return m_evaluate(*this, u, v);
}

bool CB_Spline_Surface::Eval_Derivatives(double u, double v, SpacePoint SKL[3][3]) const {
  return Derivatives(u, v, 2, SKL);
}

bool CB_Spline_Surface::Derivatives(double u, double v, int order, SpacePoint SKL[3][3]) const {
  if (!In_Domain(u, v)) return false;
  m_derivatives(*this, u, v, order, SKL);
  return true;
}

bool CB_Spline_Surface::Evaluate_Partials(double u, double v, SpacePoint d[3]) const {
  SpacePoint SKL[3][3];
  if (!Derivatives(u, v, 1, SKL)) return false;
  d[0] = SKL[0][0];
  d[1] = SKL[1][0];
  d[2] = SKL[0][1];
  return true;
}

bool CB_Spline_Surface::Christoffel(double u, double v, double out[8]) const {
  SpacePoint SKL[3][3];
  if (!Eval_Derivatives(u, v, SKL)) return false;
  const SpacePoint &Su = SKL[1][0], &Sv = SKL[0][1];
  const SpacePoint &Suu = SKL[2][0], &Suv = SKL[1][1], &Svv = SKL[0][2];

  const double E = Dot(Su, Su), F = Dot(Su, Sv), G = Dot(Sv, Sv);
  const double Eu = 2 * Dot(Suu, Su), Ev = 2 * Dot(Suv, Su);
  const double Fu = Dot(Suu, Sv) + Dot(Su, Suv), Fv = Dot(Suv, Sv) + Dot(Su, Svv);
  const double Gu = 2 * Dot(Suv, Sv), Gv = 2 * Dot(Svv, Sv);

  const double Den = 2.0 * (E * G - F * F);
  // Degenerate when the partials are (nearly) parallel or vanish: 2 |EG - F^2| against
  // 1e-7 E G, which is the squared sine of the angle between them times 2 E G, so the
  // test does not depend on the unit of the coordinates or of the parameters.
  if (!(std::fabs(Den) > 1e-7 * (E * G))) ReportProblem("The denominator 2.0*(E*G-F*F) is zero!", u, v);

  out[0] = (G * Eu - 2 * F * Fu + F * Ev) / Den;
  out[1] = out[2] = (G * Ev - F * Gu) / Den;
  out[3] = (2 * G * Fv - G * Gu - F * Gv) / Den;
  out[4] = (2 * E * Fu - E * Ev - F * Eu) / Den;
  out[5] = out[6] = (E * Gu - F * Ev) / Den;
  out[7] = (E * Gv - 2 * F * Fv + F * Gu) / Den;
  return true;
}

void CB_Spline_Surface::Tessellate() {
  preview.vertices.clear();
  preview.faces.clear();
  const double du = (domain[1] - domain[0]) / 11, dv = (domain[3] - domain[2]) / 7;
  preview.vertexCount = 96;
  preview.vertices.resize(96);
  for (int j = 0; j <= 7; ++j)
    for (int i = 0; i <= 11; ++i) {
      const SpacePoint s = Evaluate(domain[0] + i * du, domain[2] + j * dv);
      CVertex& vx = preview.vertices[std::size_t(12 * j + i)];
      vx.x = s.x;
      vx.y = s.y;
      vx.z = s.z;
    }
  preview.faceCount = 77;
  preview.faces.resize(77);
  for (int j = 0; j <= 6; ++j)
    for (int i = 0; i <= 10; ++i) {
      CFace& f = preview.faces[std::size_t(11 * j + i)];
      f.count = 4;
      f.verts = {12 * j + i, 12 * j + i + 1, 12 * (j + 1) + i + 1, 12 * (j + 1) + i};
    }
}

void CB_Spline_Surface::Prepare_Motion_Bound() {
  // The derivative of a B-spline of degree d over knots K with control points c_i is one
  // of degree d - 1 with control points d (c_i+1 - c_i) / (K_i+d+1 - K_i+1).
  const int cu = n + 1, cv = m + 1;  // control points along u and v
  auto diffU = [&](const std::vector<SpacePoint>& c, int rows, int cols, int d, int shift) {
    std::vector<SpacePoint> out(std::size_t(std::max(0, rows - 1)) * std::size_t(cols));
    for (int i = 0; i + 1 < rows; ++i) {
      const double span = U[std::size_t(i + d + 1 + shift)] - U[std::size_t(i + 1 + shift)];
      for (int j = 0; j < cols && span > 0; ++j) {
        const SpacePoint& a = c[std::size_t(i) * std::size_t(cols) + std::size_t(j)];
        const SpacePoint& b = c[std::size_t(i + 1) * std::size_t(cols) + std::size_t(j)];
        out[std::size_t(i) * std::size_t(cols) + std::size_t(j)] = {d * (b.x - a.x) / span, d * (b.y - a.y) / span,
                                                                     d * (b.z - a.z) / span};
      }
    }
    return out;
  };
  auto diffV = [&](const std::vector<SpacePoint>& c, int rows, int cols, int d, int shift) {
    std::vector<SpacePoint> out(std::size_t(rows) * std::size_t(std::max(0, cols - 1)));
    for (int j = 0; j + 1 < cols; ++j) {
      const double span = V[std::size_t(j + d + 1 + shift)] - V[std::size_t(j + 1 + shift)];
      for (int i = 0; i < rows && span > 0; ++i) {
        const SpacePoint& a = c[std::size_t(i) * std::size_t(cols) + std::size_t(j)];
        const SpacePoint& b = c[std::size_t(i) * std::size_t(cols) + std::size_t(j + 1)];
        out[std::size_t(i) * std::size_t(cols - 1) + std::size_t(j)] = {d * (b.x - a.x) / span, d * (b.y - a.y) / span,
                                                                         d * (b.z - a.z) / span};
      }
    }
    return out;
  };
  auto lengths = [](const std::vector<SpacePoint>& c) {
    std::vector<double> out(c.size());
    for (std::size_t k = 0; k < c.size(); ++k) out[k] = std::sqrt(Dot(c[k], c[k]));
    return out;
  };
  const std::vector<SpacePoint> Su = diffU(P, cu, cv, p, 0), Sv = diffV(P, cu, cv, q, 0);
  m_du = lengths(Su);
  m_dv = lengths(Sv);
  // S_uu from S_u (degree p - 1 over U[1 ..]), S_uv from S_u along v, S_vv from S_v.
  m_duu = lengths(diffU(Su, cu - 1, cv, p - 1, 1));
  m_duv = lengths(diffV(Su, cu - 1, cv, q, 0));
  m_dvv = lengths(diffV(Sv, cu, cv - 1, q - 1, 1));

  auto kinks = [](const std::vector<double>& K, int d, int count) {
    std::vector<double> out;
    for (int i = d + 1; i < count;) {  // the interior knots K[d + 1 .. count - 1]
      int j = i;
      while (j + 1 < count && K[std::size_t(j + 1)] == K[std::size_t(i)]) ++j;
      if (j - i + 1 >= d) out.push_back(K[std::size_t(i)]);
      i = j + 1;
    }
    return out;
  };
  m_kinksU = kinks(U, p, n + 1);
  m_kinksV = kinks(V, q, m + 1);

  // Evaluate sums (p + 1) (q + 1) products of basis values (each at most 1, together 1)
  // and control coordinates; its rounding error is far below this. The partials sum
  // products with the derivative control points.
  double largest = 0;
  for (const SpacePoint& c : P) largest = std::max({largest, std::fabs(c.x), std::fabs(c.y), std::fabs(c.z)});
  m_evalSlack = 1e-11 * double(p + 2) * double(q + 2) * (1 + largest);
  double steepest = 0;
  for (double d : m_du) steepest = std::max(steepest, d);
  for (double d : m_dv) steepest = std::max(steepest, d);
  m_slopeSlack = 1e-10 * double(p + 2) * double(q + 2) * (1 + steepest + largest);
}

double CB_Spline_Surface::Steepest_First_Partial() const {
  double big = 0;
  for (const std::vector<double>* c : {&m_du, &m_dv})
    for (double d : *c) big = std::isnan(d) ? HUGE_VAL : std::max(big, d);
  return big;
}

double CB_Spline_Surface::Steepest_Second_Partial() const {
  double big = 0;
  for (const std::vector<double>* c : {&m_duu, &m_duv, &m_dvv})
    for (double d : *c) big = std::isnan(d) ? HUGE_VAL : std::max(big, d);
  return big;
}

bool CB_Spline_Surface::Motion_Bound(double u0, double u1, double v0, double v1, SurfaceMotion* bound) const {
  if (u0 > u1) std::swap(u0, u1);
  if (v0 > v1) std::swap(v0, v1);
  if (!(u0 <= u1) || !(v0 <= v1)) return false;  // not a number
  const ParamPoint lo = Clamp_To_Domain(u0, v0), hi = Clamp_To_Domain(u1, v1);
  // The spans the box touches, one more on either side for parameters on a knot.
  const int ku0 = Find_Span(U.data(), p, n, lo.u) - 1, ku1 = Find_Span(U.data(), p, n, hi.u) + 1;
  const int kv0 = Find_Span(V.data(), q, m, lo.v) - 1, kv1 = Find_Span(V.data(), q, m, hi.v) + 1;
  // In span (k, l) a derivative is a convex combination of its control points with
  // indices from k - p and l - q up to at most k and l.
  auto largest = [&](const std::vector<double>& c, int rows, int cols) {
    double big = 0;
    for (int i = std::max(0, ku0 - p); i <= std::min(rows - 1, ku1); ++i)
      for (int j = std::max(0, kv0 - q); j <= std::min(cols - 1, kv1); ++j)
        big = std::max(big, c[std::size_t(i) * std::size_t(cols) + std::size_t(j)]);
    return big;
  };
  const double su = largest(m_du, n, m + 1), sv = largest(m_dv, n + 1, m);
  // |S_u a + S_v b| <= sqrt(|S_u|^2 + |S_v|^2) for a unit (a, b).
  bound->rate = std::sqrt(su * su + sv * sv) * (1 + 1e-9);
  bound->bend = HUGE_VAL;
  bool smooth = true;
  for (double k : m_kinksU) smooth = smooth && !(k >= lo.u && k <= hi.u);
  for (double k : m_kinksV) smooth = smooth && !(k >= lo.v && k <= hi.v);
  if (smooth) {
    // |S_uu a^2 + 2 S_uv a b + S_vv b^2| <= max(|S_uu|, |S_vv|) + |S_uv| for a unit (a, b).
    const double suu = largest(m_duu, n - 1, m + 1), suv = largest(m_duv, n, m), svv = largest(m_dvv, n + 1, m - 1);
    bound->bend = (std::max(suu, svv) + suv) * (1 + 1e-9);
  }
  bound->slack = 2 * m_evalSlack;
  bound->slope = m_slopeSlack;
  return std::isfinite(bound->rate);
}
