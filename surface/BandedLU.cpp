#include "BandedLU.h"

#include <algorithm>
#include <cmath>

// Why the results equal the dense factorisation's. With partial pivoting on a band matrix
// (kl below, ku above the diagonal), at step j the rows below j + kl have never been
// exchanged and are zero in column j and in every column before it, so the pivot is found
// among rows j .. j + kl; U has non-zeros only up to kl + ku above its diagonal. The dense
// left-looking algorithm computes every entry of column j as the original entry minus a
// sum over k of L(i, k) * U(k, j), accumulated for increasing k from 0. Here the same sums
// are accumulated in the same order over the k whose U(k, j) can be non-zero; the terms
// left out are products with an exact zero, which do not change a finite sum. The dense
// algorithm exchanges whole rows; here only the columns that a later step or the
// substitution still reads are exchanged, and the multipliers of each step are kept as
// they were at that step, which the forward substitution applies step by step with the
// same exchanges (each value receives the same updates in the same order as in the dense
// substitution with the permuted L). Non-finite entries break the argument (0 * inf is
// not 0); the caller checks for them.

void BandedLU::Reset(int n, int kl, int ku) {
  m_n = n;
  m_kl = kl;
  m_ku = ku;
  m_hi = kl + ku;
  m_lo = kl + m_hi;
  m_width = m_lo + m_hi + 1;
  m_singular = false;
  m_a.assign(std::size_t(n) * std::size_t(m_width), 0.0);
}

double BandedLU::Get(int i, int j) const {
  if (j - i < -m_kl || j - i > m_ku) return 0.0;
  return m_a[Index(i, j)];
}

bool BandedLU::AllFinite() const {
  for (double x : m_a)
    if (!std::isfinite(x)) return false;
  return true;
}

void BandedLU::ToDense(std::vector<double>& a) const {
  const std::size_t N = std::size_t(m_n);
  a.assign(N * N, 0.0);
  for (int i = 0; i < m_n; ++i)
    for (int j = std::max(0, i - m_kl); j <= std::min(m_n - 1, i + m_ku); ++j)
      a[std::size_t(i) * N + std::size_t(j)] = m_a[Index(i, j)];
}

void BandedLU::Factor() {
  const int n = m_n, kl = m_kl, band = m_hi;  // band: U's upper bandwidth kl + ku
  m_lu = m_a;
  m_pivot.resize(std::size_t(n));
  m_mult.assign(std::size_t(n) * std::size_t(kl), 0.0);
  m_col.resize(std::size_t(band + kl + 1));
  double* col = m_col.data();
  auto lu = [this](int i, int j) -> double& { return m_lu[Index(i, j)]; };

  for (int j = 0; j < n; ++j) {
    // Rows i0 .. i1 are the only ones that can be non-zero in column j.
    const int i0 = std::max(0, j - band), i1 = std::min(n - 1, j + kl);
    for (int i = i0; i <= i1; ++i) col[i - i0] = lu(i, j);
    for (int i = i0; i <= i1; ++i) {
      const int kmax = std::min(i, j);
      double s = 0.0;
      for (int k = i0; k < kmax; ++k) s += lu(i, k) * col[k - i0];
      col[i - i0] -= s;
      lu(i, j) = col[i - i0];
    }
    int pivot = j;
    for (int i = j + 1; i <= i1; ++i)
      if (std::fabs(col[i - i0]) > std::fabs(col[pivot - i0])) pivot = i;
    m_pivot[std::size_t(j)] = pivot;
    if (pivot != j) {
      // Later steps read the multipliers from column j + 1 - band on, and no row between j
      // and j + kl has a non-zero beyond column j + band.
      const int c0 = std::max(0, j + 1 - band), c1 = std::min(n - 1, j + band);
      for (int c = c0; c <= c1; ++c) std::swap(lu(j, c), lu(pivot, c));
    }
    const double d = lu(j, j);
    if (d != 0.0)
      for (int i = j + 1; i <= i1; ++i) lu(i, j) /= d;
    for (int i = j + 1; i <= i1; ++i) m_mult[std::size_t(j) * std::size_t(kl) + std::size_t(i - j - 1)] = lu(i, j);
  }
  m_singular = false;
  for (int j = 0; j < n; ++j)
    if (lu(j, j) == 0.0) m_singular = true;
}

bool BandedLU::FactorsFinite() const {
  for (int i = 0; i < m_n; ++i)
    for (int j = i; j <= std::min(m_n - 1, i + m_hi); ++j)
      if (!std::isfinite(m_lu[Index(i, j)])) return false;
  for (double x : m_mult)
    if (!std::isfinite(x)) return false;
  return true;
}

void BandedLU::Solve(double* x) const {
  const int n = m_n, kl = m_kl, band = m_hi;
  for (int k = 0; k < n; ++k) {
    const int p = m_pivot[std::size_t(k)];
    if (p != k) std::swap(x[k], x[p]);
    const double* mult = m_mult.data() + std::size_t(k) * std::size_t(kl);
    const int last = std::min(n - 1, k + kl);
    for (int i = k + 1; i <= last; ++i) x[i] -= x[k] * mult[i - k - 1];
  }
  for (int k = n - 1; k >= 0; --k) {
    x[k] /= m_lu[Index(k, k)];
    for (int i = std::max(0, k - band); i < k; ++i) x[i] -= x[k] * m_lu[Index(i, k)];
  }
}
