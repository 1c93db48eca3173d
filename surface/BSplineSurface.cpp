#include "BSplineSurface.h"

#include <algorithm>
#include <climits>
#include <cmath>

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
  return {};
}

double Dot(const SpacePoint& a, const SpacePoint& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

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

  const std::size_t w = std::size_t(std::max(p, q)) + 1;
  s->m_left.assign(w, 0.0);
  s->m_right.assign(w, 0.0);
  s->m_ndu.assign(w * w, 0.0);
  s->m_a.assign(2 * w, 0.0);
  s->m_dersU.assign(3 * (std::size_t(p) + 1), 0.0);
  s->m_dersV.assign(3 * (std::size_t(q) + 1), 0.0);
  s->m_Nu.assign(std::size_t(p) + 1, 0.0);
  s->m_Nv.assign(std::size_t(q) + 1, 0.0);
  s->m_temp.assign(std::size_t(q) + 1, SpacePoint{});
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

void CB_Spline_Surface::Basis_Funs(int i, double t, int d, const double* K, double* N) const {
  double* left = m_left.data();
  double* right = m_right.data();
  N[0] = 1.0;
  for (int j = 1; j <= d; ++j) {
    left[j] = t - K[i + 1 - j];
    right[j] = K[i + j] - t;
    double saved = 0.0;
    for (int k = 0; k < j; ++k) {
      const double temp = N[k] / (right[k + 1] + left[j - k]);
      N[k] = saved + right[k + 1] * temp;
      saved = left[j - k] * temp;
    }
    N[j] = saved;
  }
}

void CB_Spline_Surface::Ders_Basis_Funs(int i, double t, int d, int D, const double* K, double* ders) const {
  const int w = d + 1;
  double* ndu = m_ndu.data();
  double* left = m_left.data();
  double* right = m_right.data();
  double* a = m_a.data();
  ndu[0] = 1.0;
  for (int j = 1; j <= d; ++j) {
    left[j] = t - K[i + 1 - j];
    right[j] = K[i + j] - t;
    double saved = 0.0;
    for (int k = 0; k < j; ++k) {
      ndu[j * w + k] = right[k + 1] + left[j - k];  // knot differences, lower triangle
      const double temp = ndu[k * w + j - 1] / ndu[j * w + k];
      ndu[k * w + j] = saved + right[k + 1] * temp;  // basis values, upper triangle
      saved = left[j - k] * temp;
    }
    ndu[j * w + j] = saved;
  }
  for (int j = 0; j <= d; ++j) ders[j] = ndu[j * w + d];

  for (int rr = 0; rr <= d; ++rr) {
    int s1 = 0, s2 = 1;
    a[0] = 1.0;
    for (int k = 1; k <= D; ++k) {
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
  for (int k = 1; k <= D; ++k) {
    for (int j = 0; j <= d; ++j) ders[k * w + j] *= factor;
    factor *= d - k;
  }
}

SpacePoint CB_Spline_Surface::Evaluate(double u, double v) const {
  if (u < domain[0]) u = domain[0];
  else if (u > domain[1]) u = domain[1];
  if (v < domain[2]) v = domain[2];
  else if (v > domain[3]) v = domain[3];

  const int us = Find_Span(U.data(), p, n, u);
  double* Nu = m_Nu.data();
  Basis_Funs(us, u, p, U.data(), Nu);
  const int vs = Find_Span(V.data(), q, m, v);
  double* Nv = m_Nv.data();
  Basis_Funs(vs, v, q, V.data(), Nv);

  SpacePoint* temp = m_temp.data();
  for (int l = 0; l <= q; ++l) {
    SpacePoint t;
    for (int k = 0; k <= p; ++k) {
      const SpacePoint& c = Control(us - p + k, vs - q + l);
      t.x += Nu[k] * c.x;
      t.y += Nu[k] * c.y;
      t.z += Nu[k] * c.z;
    }
    temp[l] = t;
  }
  SpacePoint S;
  for (int l = 0; l <= q; ++l) {
    S.x += Nv[l] * temp[l].x;
    S.y += Nv[l] * temp[l].y;
    S.z += Nv[l] * temp[l].z;
  }
  return S;
}

bool CB_Spline_Surface::Eval_Derivatives(double u, double v, SpacePoint SKL[3][3]) const {
  return Derivatives(u, v, 2, SKL);
}

bool CB_Spline_Surface::Derivatives(double u, double v, int order, SpacePoint SKL[3][3]) const {
  if (!In_Domain(u, v)) return false;
  const int du = std::min(order, p), dv = std::min(order, q);
  for (int k = 0; k < 3; ++k)
    for (int l = 0; l < 3; ++l) SKL[k][l] = SpacePoint{};

  const int us = Find_Span(U.data(), p, n, u);
  double* Nu = m_dersU.data();
  Ders_Basis_Funs(us, u, p, du, U.data(), Nu);
  const int vs = Find_Span(V.data(), q, m, v);
  double* Nv = m_dersV.data();
  Ders_Basis_Funs(vs, v, q, dv, V.data(), Nv);

  SpacePoint* temp = m_temp.data();
  const int wu = p + 1, wv = q + 1;
  for (int k = 0; k <= du; ++k) {
    for (int j = 0; j <= q; ++j) {
      SpacePoint t;
      for (int i = 0; i <= p; ++i) {
        const SpacePoint& c = Control(us - p + i, vs - q + j);
        const double b = Nu[k * wu + i];
        t.x += b * c.x;
        t.y += b * c.y;
        t.z += b * c.z;
      }
      temp[j] = t;
    }
    for (int l = 0; l <= std::min(order - k, dv); ++l) {
      SpacePoint sum;
      for (int j = 0; j <= q; ++j) {
        const double b = Nv[l * wv + j];
        sum.x += b * temp[j].x;
        sum.y += b * temp[j].y;
        sum.z += b * temp[j].z;
      }
      SKL[k][l] = sum;
    }
  }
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
  if (std::fabs(Den) < 1e-7) ReportProblem("The denominator 2.0*(E*G-F*F) is zero!");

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
