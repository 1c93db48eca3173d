// Dense LU factorisation with partial pivoting (left-looking Doolittle, L with unit
// diagonal), the reference solver of the geodesic refinement.
#pragma once

#include <vector>

class DenseLU {
 public:
  /// Factorises the n x n row-major matrix a as P A = L U. Column by column: the column
  /// is reduced by the columns before it, the pivot is the first row at or below the
  /// diagonal with the largest magnitude (a later row wins only when strictly larger),
  /// rows are exchanged across all columns, and the part below the diagonal is divided by
  /// the pivot unless that is exactly 0. An exact 0 on U's diagonal marks the matrix as
  /// singular.
  void Factor(const double* a, int n);
  bool IsSingular() const { return m_singular; }
  int Size() const { return m_n; }
  /// Solves A x = b in place (b in, x out). Precondition: Factor was called and the
  /// matrix is not singular.
  void Solve(double* b) const;

  /// The factors (row-major, L strictly below and U on and above the diagonal) and the
  /// row permutation: row i of P A is row Permutation()[i] of A.
  const std::vector<double>& Factors() const { return m_lu; }
  const std::vector<int>& Permutation() const { return m_perm; }

 private:
  int m_n = 0;
  bool m_singular = false;
  std::vector<double> m_lu;
  std::vector<int> m_perm;
  mutable std::vector<double> m_col;
};
