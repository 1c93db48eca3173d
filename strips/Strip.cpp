#include "Strip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr double kImpossible = 1e30;
constexpr double kPenalty = kInadmissiblePenalty;

SpacePoint At(const StripPoint& p) { return {p.x, p.y, p.z}; }
double Distance(const StripPoint& a, const StripPoint& b) { return Length(Sub(At(a), At(b))); }

/// The configuration's neighbours p, q of ruling (i, j); false when it does not exist.
bool Neighbours(const PointList& A, const PointList& B, int i, int j, int k, SpacePoint* p, SpacePoint* q) {
  const int m = int(A.size()), n = int(B.size());
  const std::size_t I = std::size_t(i), J = std::size_t(j);
  switch (k) {
    case 0:
      if (!(i > 0 && i < m - 1)) return false;
      *p = At(A[I - 1]), *q = At(A[I + 1]);
      return true;
    case 1:
      if (!(i > 0 && j < n - 1)) return false;
      *p = At(A[I - 1]), *q = At(B[J + 1]);
      return true;
    case 2:
      if (!(i < m - 1 && j > 0)) return false;
      *p = At(A[I + 1]), *q = At(B[J - 1]);
      return true;
    default:
      if (!(j > 0 && j < n - 1)) return false;
      *p = At(B[J - 1]), *q = At(B[J + 1]);
      return true;
  }
}

double RulingEnergy(const PointList& A, const PointList& B, int i, int j, int k) {
  if (i == 0 && j == 0) return 0;
  SpacePoint p, q;
  if (!Neighbours(A, B, i, j, k, &p, &q)) return kImpossible;
  return BendingEnergy(At(A[std::size_t(i)]), At(B[std::size_t(j)]), p, q);
}

}  // namespace

double HausdorffDistance(const PointList& A, const PointList& B) {
  auto directed = [](const PointList& from, const PointList& to) {
    double largest = 0;
    for (const StripPoint& b : from) {
      double nearest = HUGE_VAL;
      for (const StripPoint& a : to) nearest = std::min(nearest, Distance(a, b));
      largest = std::max(largest, nearest);
    }
    return largest;
  };
  return std::max(directed(B, A), directed(A, B));
}

bool IsHullRuling(const SpacePoint* N, int count, const SpacePoint& P, const SpacePoint& Q, double slack) {
  if (count < 3) return true;
  const SpacePoint r = Unit(Sub(Q, P));
  for (int i = 0; i < count; ++i) {
    const SpacePoint w = Unit(Sub(N[i], P));
    SpacePoint normal = Cross(r, w);
    const double len = Length(normal);
    if (len < 1e-8) continue;  // on the line through P and Q: no plane
    normal = SpacePoint{normal.x / len, normal.y / len, normal.z / len};
    int reference = 0;
    bool rejected = false;
    for (int k = 0; k < count && !rejected; ++k) {
      if (k == i) continue;
      const double d = Dot(normal, Sub(N[k], P));
      const int side = d > slack ? 1 : d < -slack ? -1 : 0;
      if (side == 0) continue;
      if (reference == 0) reference = side;
      else if (side != reference) rejected = true;
    }
    if (!rejected) return true;
  }
  return false;
}

double BendingEnergy(const SpacePoint& P, const SpacePoint& Q, const SpacePoint& p, const SpacePoint& q) {
  const double L = Length(Sub(Q, P)), d1 = Length(Sub(P, q)), d2 = Length(Sub(Q, q));
  const double h = (L + d1 + d2) / 2;
  // Heron's formula; rounding can make the product of a flat triangle slightly negative.
  const double area = std::sqrt(std::max(0.0, h * (h - L) * (h - d1) * (h - d2)));
  SpacePoint r = Sub(Q, P);
  if (L > 0) r = SpacePoint{r.x / L, r.y / L, r.z / L};
  const SpacePoint dp = Sub(p, P), dq = Sub(q, P);
  const double ap = Dot(dp, r), aq = Dot(dq, r);
  const SpacePoint pp{dp.x - ap * r.x, dp.y - ap * r.y, dp.z - ap * r.z};
  const SpacePoint pq{dq.x - aq * r.x, dq.y - aq * r.y, dq.z - aq * r.z};
  const double lpp = Length(pp), lpq = Length(pq);
  if (lpp == 0 || lpq == 0) return kImpossible;
  const double diff = Length(Sub(pp, pq));
  double c = (lpq * lpq + lpp * lpp - diff * diff) / (2 * lpq * lpp);
  c = std::clamp(c, -1.0, 1.0);
  return (1 - c * c) * area / (lpq * lpq);
}

namespace {

/// The part of n - P at right angles to the ruling's direction r, and its length, as
/// BendingEnergy computes them.
struct Across {
  SpacePoint v;
  double length = 0;
};

Across AcrossOf(const SpacePoint& n, const SpacePoint& P, const SpacePoint& r) {
  const SpacePoint d = Sub(n, P);
  const double a = Dot(d, r);
  Across x;
  x.v = SpacePoint{d.x - a * r.x, d.y - a * r.y, d.z - a * r.z};
  x.length = Length(x.v);
  return x;
}

/// BendingEnergy's last steps from the parts at right angles of p and q and the area of
/// the triangle P, Q, q.
double EnergyOf(const Across& pp, const Across& pq, double area) {
  if (pp.length == 0 || pq.length == 0) return kImpossible;
  const double diff = Length(Sub(pp.v, pq.v));
  double c = (pq.length * pq.length + pp.length * pp.length - diff * diff) / (2 * pq.length * pp.length);
  c = std::clamp(c, -1.0, 1.0);
  return (1 - c * c) * area / (pq.length * pq.length);
}

/// The area of the triangle P, Q, q by Heron's formula, as BendingEnergy computes it.
double HeronArea(const SpacePoint& P, const SpacePoint& Q, const SpacePoint& q, double L) {
  const double d1 = Length(Sub(P, q)), d2 = Length(Sub(Q, q));
  const double h = (L + d1 + d2) / 2;
  return std::sqrt(std::max(0.0, h * (h - L) * (h - d1) * (h - d2)));
}

}  // namespace

void RulingEnergies(const PointList& A, const PointList& B, int i, int j, double out[4]) {
  const int m = int(A.size()), n = int(B.size());
  if (i == 0 && j == 0) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  const SpacePoint P = At(A[std::size_t(i)]), Q = At(B[std::size_t(j)]);
  const double L = Length(Sub(Q, P));
  SpacePoint r = Sub(Q, P);
  if (L > 0) r = SpacePoint{r.x / L, r.y / L, r.z / L};
  // The neighbours that exist: a(i - 1), a(i + 1), b(j - 1), b(j + 1).
  const bool a0 = i > 0, a1 = i < m - 1, b0 = j > 0, b1 = j < n - 1;
  Across xa0, xa1, xb0, xb1;
  SpacePoint na1, nb0, nb1;
  if (a0) xa0 = AcrossOf(At(A[std::size_t(i - 1)]), P, r);
  if (a1) na1 = At(A[std::size_t(i + 1)]), xa1 = AcrossOf(na1, P, r);
  if (b0) nb0 = At(B[std::size_t(j - 1)]), xb0 = AcrossOf(nb0, P, r);
  if (b1) nb1 = At(B[std::size_t(j + 1)]), xb1 = AcrossOf(nb1, P, r);
  // q is a(i + 1) for configuration 0, b(j + 1) for 1 and 3, b(j - 1) for 2.
  out[0] = a0 && a1 ? EnergyOf(xa0, xa1, HeronArea(P, Q, na1, L)) : kImpossible;
  const double areaB1 = b1 && (a0 || b0) ? HeronArea(P, Q, nb1, L) : 0;
  out[1] = a0 && b1 ? EnergyOf(xa0, xb1, areaB1) : kImpossible;
  out[2] = a1 && b0 ? EnergyOf(xa1, xb0, HeronArea(P, Q, nb0, L)) : kImpossible;
  out[3] = b0 && b1 ? EnergyOf(xb0, xb1, areaB1) : kImpossible;
}

namespace {

// What BuildStrips knows of a ruling from its tests: longer than twice the Hausdorff
// distance (so not admissible), admissible, or within that distance and not admissible.
enum RulingKind : std::uint8_t { kFar = 0, kAdmissible = 1, kNearInadmissible = 2 };

/// DecidingEnergySteps from the kinds of the rulings: the rulings not kFar start with
/// their entries.
std::vector<std::uint8_t> DecidingSteps(const PointList& A, const PointList& B, const std::vector<std::uint8_t>& kinds,
                                        bool* notFinite) {
  constexpr int kAround = 2;
  EnergyTable E;
  E.m = int(A.size());
  E.n = int(B.size());
  const std::size_t n = std::size_t(E.n);
  E.e.assign(std::size_t(E.m) * n * 4, kPenalty);
  std::vector<std::uint8_t> exact(std::size_t(E.m) * n, 0);
  auto compute = [&](int i, int j) {
    exact[std::size_t(i) * n + std::size_t(j)] = 1;
    double* e = &E.at(i, j, 0);
    RulingEnergies(A, B, i, j, e);
    for (int k = 0; k < 4; ++k) {
      if (!std::isfinite(e[k])) *notFinite = true;
      if ((i > 0 || j > 0) && kinds[std::size_t(i) * n + std::size_t(j)] != kAdmissible) e[k] += kPenalty;
    }
  };
  for (int i = 0; i < E.m; ++i)
    for (int j = 0; j < E.n; ++j)
      if ((i == 0 && j == 0) || kinds[std::size_t(i) * n + std::size_t(j)] != kFar) compute(i, j);
  while (true) {
    std::vector<std::uint8_t> steps = LeastEnergySteps(E);
    // The rulings whose entries the path adds up: (0, 0) and each one reached before the
    // last. Where one lacks its entries, so do its neighbours, which the next path would
    // take instead: they get theirs too (kAround on either side), so that few rounds do.
    bool added = false;
    int i = 0, j = 0;
    for (std::size_t s = 0; s + 1 < steps.size(); ++s) {
      (steps[s] == 1 ? i : j)++;
      if (exact[std::size_t(i) * n + std::size_t(j)]) continue;
      for (int a = std::max(0, i - kAround); a <= std::min(E.m - 1, i + kAround); ++a)
        for (int b = std::max(0, j - kAround); b <= std::min(E.n - 1, j + kAround); ++b)
          if (!exact[std::size_t(a) * n + std::size_t(b)]) compute(a, b);
      added = true;
    }
    if (!added) return steps;
  }
}

}  // namespace

std::vector<std::uint8_t> DecidingEnergySteps(const PointList& A, const PointList& B,
                                              const std::vector<std::uint8_t>& admissible, double reach,
                                              bool* notFinite) {
  std::vector<std::uint8_t> kinds(admissible.size());
  for (std::size_t i = 0; i < A.size(); ++i)
    for (std::size_t j = 0; j < B.size(); ++j) {
      const std::size_t r = i * B.size() + j;
      kinds[r] = admissible[r] ? kAdmissible : Distance(A[i], B[j]) > reach ? kFar : kNearInadmissible;
    }
  return DecidingSteps(A, B, kinds, notFinite);
}

EnergyTable BuildBendingEnergyTable(const PointList& A, const PointList& B) {
  EnergyTable t;
  t.m = int(A.size());
  t.n = int(B.size());
  t.e.assign(std::size_t(t.m) * std::size_t(t.n) * 4, kImpossible);
  for (int i = 0; i < t.m; ++i)
    for (int j = 0; j < t.n; ++j)
      for (int k = 0; k < 4; ++k) {
        SpacePoint p, q;
        if (Neighbours(A, B, i, j, k, &p, &q))
          t.at(i, j, k) = BendingEnergy(At(A[std::size_t(i)]), At(B[std::size_t(j)]), p, q);
      }
  if (t.m > 0 && t.n > 0)
    for (int k = 0; k < 4; ++k) t.at(0, 0, k) = 0;
  return t;
}

namespace {

/// Adds the penalty to every entry of the inadmissible rulings other than (0, 0).
void AddPenalties(EnergyTable& E, const std::vector<std::uint8_t>& admissible) {
  for (int i = 0; i < E.m; ++i)
    for (int j = 0; j < E.n; ++j)
      if ((i > 0 || j > 0) && admissible[std::size_t(i) * std::size_t(E.n) + std::size_t(j)] != kAdmissible)
        for (int k = 0; k < 4; ++k) E.at(i, j, k) += kPenalty;
}

}  // namespace

std::vector<std::uint8_t> FindMinimumEnergySteps(const PointList& A, const PointList& B,
                                                 const std::vector<std::uint8_t>& admissible) {
  if (A.empty() || B.empty()) return {};
  EnergyTable E = BuildBendingEnergyTable(A, B);
  AddPenalties(E, admissible);
  return LeastEnergySteps(E);
}

std::vector<std::uint8_t> LeastEnergySteps(const EnergyTable& E) {
  const int m = E.m, n = E.n;
  std::vector<std::uint8_t> steps(std::size_t(std::max(0, m + n - 2)), 0);
  if (m == 0 || n == 0) return steps;

  // The costs of a row need only the row before, so two rows of them are kept; the
  // back-flags of every ruling are kept for the walk, bit 0 for costA, bit 1 for costB.
  const std::size_t N = std::size_t(n);
  std::vector<double> costA(2 * N), costB(2 * N);
  std::vector<std::uint8_t> flags(std::size_t(m) * N, 0);
  double* A0 = costA.data();  // row i - 1
  double* B0 = costB.data();
  double* A1 = A0 + N;  // row i
  double* B1 = B0 + N;
  A0[0] = B0[0] = 0;
  for (int j = 1; j < n; ++j) {
    B0[j] = B0[j - 1] + E.at(0, j - 1, 3);
    A0[j] = kImpossible;
  }
  for (int i = 1; i < m; ++i) {
    A1[0] = A0[0] + E.at(i - 1, 0, 0);
    B1[0] = kImpossible;
    std::uint8_t* f = flags.data() + std::size_t(i) * N;
    f[0] = 1;  // costA came along the first curve; costB's flag is 0
    for (int j = 1; j < n; ++j) {
      std::uint8_t bits = 0;
      const double bb = B1[j - 1] + E.at(i, j - 1, 3);
      const double ab = A1[j - 1] + E.at(i, j - 1, 1);
      if (ab < bb) B1[j] = ab, bits |= 2;
      else B1[j] = bb;
      const double ba = B0[j] + E.at(i - 1, j, 2);
      const double aa = A0[j] + E.at(i - 1, j, 0);
      if (aa < ba) A1[j] = aa, bits |= 1;
      else A1[j] = ba;
      f[j] = bits;
    }
    std::swap(A0, A1);
    std::swap(B0, B1);
  }
  // The walk back (A0, B0 hold the last row). On the first row only steps along the
  // second curve lead back to (0, 0), on the first column only steps along the first:
  // there the flags are not consulted, so that no value in the table (a NaN, an
  // infinity, costs that tie with the impossible ones) can lead the walk out of it.
  int i = m - 1, j = n - 1;
  int f = A0[j] <= B0[j] ? 1 : 0;
  while (i > 0 || j > 0) {
    if (i == 0) f = 0;
    else if (j == 0) f = 1;
    steps[std::size_t(i + j - 1)] = std::uint8_t(f);
    const std::uint8_t bits = flags[std::size_t(i) * N + std::size_t(j)];
    const int flag = f == 1 ? (bits & 1) : (bits >> 1) & 1;
    if (f == 1) --i;
    else --j;
    f = flag;
  }
  return steps;
}

StripMeasure MeasureStrip(const PointList& A, const PointList& B, const std::vector<std::uint8_t>& steps) {
  StripMeasure r;
  const int m = int(A.size()), n = int(B.size());
  if (m + n - 2 <= 1) return r;
  int i = 0, j = 0;
  for (int s = 0; s <= m + n - 4; ++s) {
    if (steps[std::size_t(s)] == 1) ++i;
    else ++j;
    r.bridge += Distance(A[std::size_t(i)], B[std::size_t(j)]);
    const int k = 2 * (steps[std::size_t(s)] == 0 ? 1 : 0) + (steps[std::size_t(s + 1)] == 0 ? 1 : 0);
    const double e = RulingEnergy(A, B, i, j, k);  // as in a fresh table without penalties
    if (!(e > 1e10)) r.energy += e;
  }
  return r;
}

namespace {

/// Bounds of the surface over a box of parameters, for DistanceToSurface to tell, before
/// evaluating the surface at its next iterate, how far that point can lie from X at most.
struct StepBound {
  double u0 = 0, u1 = 0, v0 = 0, v1 = 0;
  SurfaceMotion motion;
  bool Holds(const ParamPoint& p) const { return p.u >= u0 && p.u <= u1 && p.v >= v0 && p.v <= v1; }
};

double Projected(const SpacePoint& X, double u, double v, const CPara_Surf& surface, double enough, bool* complete,
                 const StepBound* bound);

}  // namespace

double DistanceToSurface(const SpacePoint& X, double u, double v, const CPara_Surf& surface, double enough,
                         bool* complete) {
  return Projected(X, u, v, surface, enough, complete, nullptr);
}

namespace {

/// DistanceToSurface; with `bound`, a step to a point inside its box whose distance is
/// certainly no larger than `enough` is not evaluated: that largest distance is returned.
double Projected(const SpacePoint& X, double u, double v, const CPara_Surf& surface, double enough, bool* complete,
                 const StepBound* bound) {
  constexpr int kSteps = 8;
  ParamPoint q = surface.Clamp_To_Domain(u, v);
  double best = HUGE_VAL;
  if (complete) *complete = true;
  for (int iter = 0;; ++iter) {
    SpacePoint d[3];
    if (!surface.Evaluate_Partials(q.u, q.v, d)) break;
    const SpacePoint r = Sub(d[0], X);
    const double distance = Length(r);
    if (!std::isfinite(distance)) return distance;
    best = std::min(best, distance);
    if (iter == kSteps) break;
    if (best <= enough) {
      if (complete) *complete = false;
      break;
    }
    // Gauss-Newton on |S(u, v) - X|^2: solve the 2 x 2 normal equations.
    const double a11 = Dot(d[1], d[1]), a12 = Dot(d[1], d[2]), a22 = Dot(d[2], d[2]);
    const double b1 = -Dot(d[1], r), b2 = -Dot(d[2], r);
    const double det = a11 * a22 - a12 * a12;
    if (!(det > 1e-14 * a11 * a22)) break;  // degenerate metric: no reliable step
    const ParamPoint next = surface.Clamp_To_Domain(q.u + (b1 * a22 - b2 * a12) / det, q.v + (a11 * b2 - a12 * b1) / det);
    const double moved = std::fabs(next.u - q.u) + std::fabs(next.v - q.v);
    if (!(moved > 1e-15 * (1 + std::fabs(q.u) + std::fabs(q.v)))) break;
    if (bound && bound->Holds(q) && bound->Holds(next)) {
      // S(next) - X is the linear step r + S_u du + S_v dv within the rounding of the
      // points and partials and half the second derivative's bound times the step squared.
      const double du = next.u - q.u, dv = next.v - q.v, step = std::sqrt(du * du + dv * dv);
      const SpacePoint linear{r.x + d[1].x * du + d[2].x * dv, r.y + d[1].y * du + d[2].y * dv,
                              r.z + d[1].z * du + d[2].z * dv};
      const SurfaceMotion& m = bound->motion;
      const double most = (Length(linear) + m.slack + m.slope * step + 0.5 * m.bend * step * step) * (1 + 1e-9) +
                          1e-300;
      if (most <= enough) {
        if (complete) *complete = false;
        return most;
      }
    }
    q = next;
  }
  return best;
}

}  // namespace

namespace {

// The 21 points (a / 5, b / 5) in the order described, and the order that tries the
// inner ones first (where a triangle lies farthest from the surface), then the edges',
// then the corners (which lie on the surface).
constexpr std::uint8_t kDescribed[21][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {1, 0},
                                            {1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 0}, {2, 1}, {2, 2},
                                            {2, 3}, {3, 0}, {3, 1}, {3, 2}, {4, 0}, {4, 1}, {5, 0}};
constexpr std::uint8_t kInnerFirst[21][2] = {{2, 2}, {1, 2}, {2, 1}, {1, 1}, {1, 3}, {3, 1}, {0, 2},
                                             {2, 0}, {2, 3}, {0, 3}, {3, 0}, {3, 2}, {0, 1}, {1, 0},
                                             {1, 4}, {0, 4}, {4, 0}, {4, 1}, {0, 0}, {0, 5}, {5, 0}};

/// The distances TriangleError found at a triangle's points, for the next triangle of the
/// strip: the edge from its first to its second corner is an edge of this one.
struct TrianglePoints {
  bool valid = false;
  double key[6][6][5];  // X and (u, v) of point (a, b)
  double value[6][6];
  bool complete[6][6];  // the projected distance; else one no larger than what it was asked to beat
};

bool SameKey(const double a[5], const double b[5]) { return std::memcmp(a, b, 5 * sizeof(double)) == 0; }

/// TriangleError, reusing the distances at the points of its first edge that the
/// strip's previous triangle (`previous`, whose last step ran along the first curve when
/// `previousStep` is 1) computed at exactly the same point; what it computes goes to
/// `mine` (may be null).
double ErrorOfTriangle(const StripTriangle& t, const CPara_Surf& surface, StripWork work,
                       const TrianglePoints* previous, int previousStep, TrianglePoints* mine) {
  const bool prune = work == StripWork::WhatDecides;
  const StripPoint &V1 = t.corner[0], &V2 = t.corner[1], &V3 = t.corner[2];
  if (mine) mine->valid = false;
  auto keyOf = [&](int a, int b, double key[5]) {
    const double al = a / 5.0, be = b / 5.0, ga = 1 - al - be;
    key[0] = al * V1.x + be * V2.x + ga * V3.x;
    key[1] = al * V1.y + be * V2.y + ga * V3.y;
    key[2] = al * V1.z + be * V2.z + ga * V3.z;
    key[3] = al * V1.u + be * V2.u + ga * V3.u;
    key[4] = al * V1.v + be * V2.v + ga * V3.v;
  };
  // The surface's bounds over the triangle's parameters and as much again around them, where
  // the projections' steps go.
  StepBound box;
  const StepBound* bound = nullptr;
  if (prune) {
    const double u0 = std::min({V1.u, V2.u, V3.u}), u1 = std::max({V1.u, V2.u, V3.u});
    const double v0 = std::min({V1.v, V2.v, V3.v}), v1 = std::max({V1.v, V2.v, V3.v});
    const double margin = std::max(u1 - u0, v1 - v0);
    box.u0 = u0 - margin, box.u1 = u1 + margin, box.v0 = v0 - margin, box.v1 = v1 + margin;
    if (surface.Motion_Bound(box.u0, box.u1, box.v0, box.v1, &box.motion) && std::isfinite(box.motion.bend) &&
        std::isfinite(box.motion.slack) && std::isfinite(box.motion.slope))
      bound = &box;
  }
  // The points of the shared edge that the previous triangle projected to the end: their
  // distances come first (an error at least that large is then known before projecting).
  bool done[6][6] = {};
  double error = 0;
  const bool shared = prune && previous && previous->valid;
  if (shared)
    for (int a = 0; a <= 5; ++a) {
      const int pa = previousStep == 1 ? 0 : a, pb = previousStep == 1 ? 5 - a : 0;
      double key[5];
      keyOf(a, 5 - a, key);
      if (!previous->complete[pa][pb] || !SameKey(key, previous->key[pa][pb])) continue;
      const double d = previous->value[pa][pb];
      done[a][5 - a] = true;
      if (mine) {
        std::memcpy(mine->key[a][5 - a], key, sizeof key);
        mine->value[a][5 - a] = d;
        mine->complete[a][5 - a] = true;
      }
      error = std::max(error, d);
    }
  for (const auto& ab : prune ? kInnerFirst : kDescribed) {
    const int a = ab[0], b = ab[1];
    if (done[a][b]) continue;
    double key[5];
    keyOf(a, b, key);
    double d = 0;
    bool complete = true, found = false;
    if (shared && a + b == 5) {
      // The same point of the shared edge in the previous triangle, not projected there
      // as far as it is here.
      const int pa = previousStep == 1 ? 0 : a, pb = previousStep == 1 ? 5 - a : 0;
      if (SameKey(key, previous->key[pa][pb]) && previous->value[pa][pb] <= error) {
        d = previous->value[pa][pb];
        complete = false;
        found = true;
      }
    }
    // A point whose distance is found to be no larger than the error so far cannot raise it.
    if (!found)
      d = Projected(SpacePoint{key[0], key[1], key[2]}, key[3], key[4], surface, prune ? error : -HUGE_VAL, &complete,
                    bound);
    if (!std::isfinite(d)) return d;
    if (mine) {
      std::memcpy(mine->key[a][b], key, sizeof key);
      mine->value[a][b] = d;
      mine->complete[a][b] = complete;
    }
    error = std::max(error, d);
  }
  if (mine) mine->valid = true;
  return error;
}

}  // namespace

double TriangleError(const StripTriangle& t, const CPara_Surf& surface, StripWork work) {
  return ErrorOfTriangle(t, surface, work, nullptr, 0, nullptr);
}

namespace {

/// Row i of the admissibility table (flags for j = 0 .. n - 1), with d the Hausdorff
/// distance of the lists.
void AdmissibilityRow(const PointList& A, const PointList& B, double d, double slack, int i, std::uint8_t* row) {
  const int m = int(A.size()), n = int(B.size());
  SpacePoint neighbours[16];
  for (int j = 0; j < n; ++j) {
    if (Distance(A[std::size_t(i)], B[std::size_t(j)]) > 2 * d) continue;  // kFar
    int count = 0;
    for (int k = std::max(0, i - 4); k <= std::min(m - 1, i + 4); ++k)
      if (k != i) neighbours[count++] = At(A[std::size_t(k)]);
    for (int l = std::max(0, j - 4); l <= std::min(n - 1, j + 4); ++l)
      if (l != j) neighbours[count++] = At(B[std::size_t(l)]);
    row[j] = IsHullRuling(neighbours, count, At(A[std::size_t(i)]), At(B[std::size_t(j)]), slack) ? kAdmissible
                                                                                                   : kNearInadmissible;
  }
}

bool AllFinite(const std::vector<double>& values) {
  for (double e : values)
    if (!std::isfinite(e)) return false;
  return true;
}

/// The rulings' tests of all strips, row by row: per job, which rulings are admissible.
/// A job whose curves lie at a distance that is not finite is marked in its measure.
std::vector<std::vector<std::uint8_t>> TestRulings(const std::vector<StripJob>& jobs, double tolerance, int threads,
                                                   std::vector<StripMeasure>& measures) {
  const std::size_t count = jobs.size();
  std::vector<double> distance(count);
  std::vector<std::vector<std::uint8_t>> admissible(count);
  std::vector<std::pair<std::size_t, std::size_t>> rows;  // (job, row)
  for (std::size_t k = 0; k < count; ++k)
    for (std::size_t i = 0; i < jobs[k].first->size(); ++i) rows.push_back({k, i});
  RunParallel(count, threads, [&](std::size_t k) {
    const StripJob& job = jobs[k];
    distance[k] = HausdorffDistance(*job.first, *job.second);
    admissible[k].assign(job.first->size() * job.second->size(), 0);
  });
  for (std::size_t k = 0; k < count; ++k)
    if (!std::isfinite(distance[k])) measures[k].notFinite = "the distance between the two curves";
  RunParallel(rows.size(), threads, [&](std::size_t r) {
    const auto [k, i] = rows[r];
    AdmissibilityRow(*jobs[k].first, *jobs[k].second, distance[k], HullSlack(tolerance), int(i),
                     admissible[k].data() + i * jobs[k].second->size());
  });
  return admissible;
}

/// The least-energy steps of the strip between A and B (both not empty); a bending
/// energy that is not finite is marked in `measure`, unless something is already.
std::vector<std::uint8_t> StepsOfStrip(const PointList& A, const PointList& B,
                                       const std::vector<std::uint8_t>& admissible, StripWork work,
                                       StripMeasure& measure) {
  if (work == StripWork::WhatDecides) {
    bool notFinite = false;
    std::vector<std::uint8_t> steps = DecidingSteps(A, B, admissible, &notFinite);
    if (!measure.notFinite && notFinite) measure.notFinite = "the bending energy of a ruling";
    return steps;
  }
  EnergyTable E = BuildBendingEnergyTable(A, B);
  if (!measure.notFinite && !AllFinite(E.e)) measure.notFinite = "the bending energy of a ruling";
  AddPenalties(E, admissible);
  return LeastEnergySteps(E);
}

/// The job's strip as the triangles the steps make (1: the next point of A, else of B).
void TrianglesOfSteps(const StripJob& job, const std::vector<std::uint8_t>& steps) {
  const PointList &A = *job.first, &B = *job.second;
  Strip& strip = *job.strip;
  strip.triangles.clear();
  strip.triangles.reserve(steps.size());
  int i = 0, j = 0;
  for (std::uint8_t step : steps) {
    StripTriangle t;
    t.strip = job.number;
    t.corner[0] = A[std::size_t(i)];
    t.corner[1] = B[std::size_t(j)];
    if (step == 1) t.corner[2] = A[std::size_t(++i)];
    else t.corner[2] = B[std::size_t(++j)];
    strip.triangles.push_back(t);
  }
}

/// Every triangle's error: strip by strip where each triangle can reuse what its
/// predecessor found, else all triangles shared out at once.
void SetTriangleErrors(const std::vector<StripJob>& jobs, const std::vector<std::vector<std::uint8_t>>& steps,
                       const CPara_Surf& surface, int threads, StripWork work) {
  const std::size_t count = jobs.size();
  if (work == StripWork::WhatDecides && (threads <= 1 || count >= std::size_t(threads))) {
    // Strip by strip, each triangle reusing what its predecessor found on their shared edge.
    RunParallel(count, threads, [&](std::size_t k) {
      std::vector<StripTriangle>& tris = jobs[k].strip->triangles;
      TrianglePoints points[2];
      for (std::size_t t = 0; t < tris.size(); ++t) {
        const TrianglePoints* previous = t > 0 ? &points[(t - 1) % 2] : nullptr;
        tris[t].error = ErrorOfTriangle(tris[t], surface, work, previous, t > 0 ? steps[k][t - 1] : 0, &points[t % 2]);
      }
    });
  } else {
    std::vector<std::pair<std::size_t, std::size_t>> triangles;  // (job, triangle)
    for (std::size_t k = 0; k < count; ++k)
      for (std::size_t t = 0; t < jobs[k].strip->triangles.size(); ++t) triangles.push_back({k, t});
    RunParallel(triangles.size(), threads, [&](std::size_t r) {
      StripTriangle& t = jobs[triangles[r].first].strip->triangles[triangles[r].second];
      t.error = TriangleError(t, surface, work);
    });
  }
}

/// The built strip's measure, also kept in the strip; `notFinite` names the first figure
/// found not finite so far (null: none), else the first of the triangles' errors and the
/// strip's figures that is not.
StripMeasure FinalMeasure(const StripJob& job, const std::vector<std::uint8_t>& steps, const char* notFinite) {
  for (const StripTriangle& t : job.strip->triangles)
    if (!notFinite && !std::isfinite(t.error)) notFinite = "the distance of a triangle from the surface";
  StripMeasure measure = MeasureStrip(*job.first, *job.second, steps);
  if (!notFinite && !(std::isfinite(measure.bridge) && std::isfinite(measure.energy)))
    notFinite = "the bridge length or the bending energy of the strip";
  measure.notFinite = notFinite;
  job.strip->bridge = measure.bridge;
  job.strip->energy = measure.energy;
  return measure;
}

}  // namespace

std::vector<std::uint8_t> RulingAdmissibility(const PointList& A, const PointList& B, double tolerance, int threads) {
  const std::size_t m = A.size(), n = B.size();
  const double d = HausdorffDistance(A, B);
  std::vector<std::uint8_t> admissible(m * n, 0);
  RunParallel(m, threads, [&](std::size_t i) {
    AdmissibilityRow(A, B, d, HullSlack(tolerance), int(i), admissible.data() + i * n);
  });
  for (std::uint8_t& a : admissible) a = a == kAdmissible ? 1 : 0;
  return admissible;
}

std::vector<StripMeasure> BuildStrips(const std::vector<StripJob>& jobs, const CPara_Surf& surface, double tolerance,
                                      int threads, StripWork work) {
  const std::size_t count = jobs.size();
  std::vector<StripMeasure> measures(count);
  const std::vector<std::vector<std::uint8_t>> admissible = TestRulings(jobs, tolerance, threads, measures);

  // The least-energy steps and the triangles of each strip, then all triangles' errors.
  std::vector<std::vector<std::uint8_t>> steps(count);
  RunParallel(count, threads, [&](std::size_t k) {
    const PointList &A = *jobs[k].first, &B = *jobs[k].second;
    if (A.empty() || B.empty()) return;
    steps[k] = StepsOfStrip(A, B, admissible[k], work, measures[k]);
    TrianglesOfSteps(jobs[k], steps[k]);
  });
  SetTriangleErrors(jobs, steps, surface, threads, work);
  for (std::size_t k = 0; k < count; ++k) measures[k] = FinalMeasure(jobs[k], steps[k], measures[k].notFinite);
  return measures;
}

StripMeasure BuildStrip(const PointList& A, const PointList& B, int stripNumber, const CPara_Surf& surface,
                        double tolerance, Strip& strip, int threads, StripWork work) {
  return BuildStrips({StripJob{&A, &B, stripNumber, &strip}}, surface, tolerance, threads, work).front();
}
