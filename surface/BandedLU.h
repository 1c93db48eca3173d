// LU factorisation with partial pivoting of a band matrix, computed in the same order as
// the dense left-looking Doolittle factorisation (DenseLU) with the same pivot rule, so
// that both give the same factors and solutions: the band version only leaves out the
// products with an entry that is zero by the structure of the matrix.
#pragma once

#include <vector>

class BandedLU {
 public:
  /// Starts an n x n matrix, all zero, whose row i may hold non-zeros in the columns
  /// i - kl .. i + ku only.
  void Reset(int n, int kl, int ku);
  /// Entry (i, j) of the matrix being set up; requires -kl <= j - i <= ku.
  double& At(int i, int j) { return m_a[Index(i, j)]; }
  /// Entry (i, j) of the matrix as set up: 0 outside the band.
  double Get(int i, int j) const;
  /// True when every entry of the band is finite.
  bool AllFinite() const;
  /// The matrix as set up, dense and row-major (n x n).
  void ToDense(std::vector<double>& a) const;

  /// Factorises the matrix as set up: for each column j, the column is reduced by the
  /// columns before it (only those whose U entry in column j can be non-zero), the pivot
  /// is the first row at or below the diagonal with the largest magnitude (only rows
  /// j .. j + kl can be non-zero), the two rows are exchanged and the part below the
  /// diagonal is divided by the pivot unless that is exactly 0. Partial pivoting widens
  /// U's upper band to kl + ku. An exact 0 on U's diagonal marks the matrix singular.
  void Factor();
  bool IsSingular() const { return m_singular; }
  /// True when every factor entry and multiplier is finite.
  bool FactorsFinite() const;
  /// Solves A x = b in place. Precondition: Factor was called and the matrix is not
  /// singular.
  void Solve(double* b) const;

  int Size() const { return m_n; }
  /// The row exchanged with row j at step j of the factorisation (j when none).
  const std::vector<int>& Pivots() const { return m_pivot; }
  /// U(i, j), i <= j <= i + kl + ku, after Factor.
  double U(int i, int j) const { return m_lu[Index(i, j)]; }

 private:
  // Row i holds the columns i - m_lo .. i + m_hi: enough for U's widened band and for the
  // multipliers that a row carries while pivoting moves it down.
  std::size_t Index(int i, int j) const {
    return std::size_t(i) * std::size_t(m_width) + std::size_t(j - i + m_lo);
  }

  int m_n = 0, m_kl = 0, m_ku = 0;
  int m_lo = 0, m_hi = 0, m_width = 0;
  bool m_singular = false;
  std::vector<double> m_a;     // the matrix as set up
  std::vector<double> m_lu;    // working copy, then the factors
  std::vector<double> m_mult;  // kl multipliers per step
  std::vector<int> m_pivot;
  mutable std::vector<double> m_col;
};
