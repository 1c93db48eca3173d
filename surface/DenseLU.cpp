/*
 * Factor turns a copy of the matrix into both factors, column by column, and Solve replays the
 * recorded row exchanges on b before substituting. Solve relies on the factors and permutation of
 * the last Factor call. Both write the scratch column m_col, so calls on one object must not
 * overlap.
 */
#include "DenseLU.h"

#include <algorithm>
#include <cmath>

void DenseLU::Factor(const double* a, int n) {
  m_n = n;
  const std::size_t N = std::size_t(n);
  m_lu.assign(a, a + N * N);
  m_perm.resize(N);
  for (int i = 0; i < n; ++i) m_perm[std::size_t(i)] = i;
  m_col.resize(N);
  double* lu = m_lu.data();
  double* col = m_col.data();

  for (int j = 0; j < n; ++j) {
    for (int i = 0; i < n; ++i) col[i] = lu[std::size_t(i) * N + std::size_t(j)];
    for (int i = 0; i < n; ++i) {
      const double* row = lu + std::size_t(i) * N;
      const int kmax = std::min(i, j);
      double s = 0.0;
      // For k < i, col[k] is already reduced and equals U(k, j). With rows (1, 2) and (4, 6), the
      // exchange puts 4 on top, and column 1 then gives 2 - 0.25 * 6 = 0.5.
      for (int k = 0; k < kmax; ++k) s += row[k] * col[k];
      col[i] -= s;
      lu[std::size_t(i) * N + std::size_t(j)] = col[i];
    }
    int pivot = j;
    for (int i = j + 1; i < n; ++i)
      if (std::fabs(col[i]) > std::fabs(col[pivot])) pivot = i;
    if (pivot != j) {
      std::swap_ranges(lu + std::size_t(pivot) * N, lu + std::size_t(pivot + 1) * N, lu + std::size_t(j) * N);
      std::swap(m_perm[std::size_t(pivot)], m_perm[std::size_t(j)]);
    }
    const double d = lu[std::size_t(j) * N + std::size_t(j)];
    if (d != 0.0)
      for (int i = j + 1; i < n; ++i) lu[std::size_t(i) * N + std::size_t(j)] /= d;
  }
  m_singular = false;
  for (int j = 0; j < n; ++j)
    if (lu[std::size_t(j) * N + std::size_t(j)] == 0.0) m_singular = true;
}

void DenseLU::Solve(double* b) const {
  const int n = m_n;
  const std::size_t N = std::size_t(n);
  const double* lu = m_lu.data();
  double* x = m_col.data();
  // For that matrix b = (5, 14) becomes (14, 5), then (14, 1.5), and finally x = (-1, 3).
  for (int i = 0; i < n; ++i) x[i] = b[m_perm[std::size_t(i)]];
  for (int k = 0; k < n; ++k)
    for (int i = k + 1; i < n; ++i) x[i] -= x[k] * lu[std::size_t(i) * N + std::size_t(k)];
  for (int k = n - 1; k >= 0; --k) {
    x[k] /= lu[std::size_t(k) * N + std::size_t(k)];
    for (int i = 0; i < k; ++i) x[i] -= x[k] * lu[std::size_t(i) * N + std::size_t(k)];
  }
  std::copy(x, x + n, b);
}
