// The dense LU factorisation: residuals on random systems, the pivot rule, singularity.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "DenseLU.h"
#include "TestRandom.h"

namespace {

}  // namespace

// The residual of the computed solution is measured against the row-sum norm of the matrix times
// the largest solution entry. That bound suits elimination with pivoting even when a random matrix
// is poorly conditioned, where comparing solutions would not.
TEST(DenseLU, SolvesRandomSystemsWithSmallResidual) {
  Lcg rng{12345};
  for (int n : {1, 2, 3, 4, 7, 16, 40}) {
    SCOPED_TRACE(n);
    std::vector<double> a(std::size_t(n) * std::size_t(n)), b(std::size_t{0} + std::size_t(n));
    for (double& x : a) x = rng.Signed();
    for (double& x : b) x = rng.Signed();
    DenseLU lu;
    lu.Factor(a.data(), n);
    ASSERT_FALSE(lu.IsSingular());
    // Solve overwrites its argument with the solution, so b is kept for the residual.
    std::vector<double> x = b;
    lu.Solve(x.data());
    double anorm = 0, xnorm = 0, residual = 0;
    for (int i = 0; i < n; ++i) {
      double row = 0, ax = 0;
      for (int j = 0; j < n; ++j) {
        row += std::fabs(a[std::size_t(i * n + j)]);
        ax += a[std::size_t(i * n + j)] * x[std::size_t(j)];
      }
      anorm = std::fmax(anorm, row);
      xnorm = std::fmax(xnorm, std::fabs(x[std::size_t(i)]));
      residual = std::fmax(residual, std::fabs(ax - b[std::size_t(i)]));
    }
    EXPECT_LE(residual, 1e-13 * anorm * xnorm);
  }
}

TEST(DenseLU, FactorsReproduceThePermutedMatrix) {
  Lcg rng{99};
  const int n = 7;
  std::vector<double> a(n * n);
  for (double& x : a) x = rng.Signed();
  DenseLU lu;
  lu.Factor(a.data(), n);
  const std::vector<double>& f = lu.Factors();
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double sum = 0;
      // Both factors share one row-major array: L below the diagonal with its unit diagonal
      // implied, U on and above it. Terms past min(i, j) are zero in one factor or the other.
      for (int k = 0; k <= std::min(i, j); ++k)
        sum += (k == i ? 1.0 : f[std::size_t(i * n + k)]) * f[std::size_t(k * n + j)];
      // Entry i of the permutation names the original row that ended up as row i.
      EXPECT_NEAR(a[std::size_t(lu.Permutation()[std::size_t(i)] * n + j)], sum, 1e-14);
    }
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < i; ++k) EXPECT_LE(std::fabs(f[std::size_t(i * n + k)]), 1.0);  // partial pivoting
}

TEST(DenseLU, FirstLargestPivotWins) {
  struct Case {
    const char* name;
    double a[9];
    std::vector<int> perm;
  } cases[] = {
      {"equal magnitudes keep the upper row", {1, 5, 0, -1, 2, 0, 0, 0, 1}, {0, 1, 2}},
      {"strictly larger lower row is taken", {1, 5, 0, -2, 2, 0, 0, 0, 1}, {1, 0, 2}},
      {"first of two equal lower rows", {0, 1, 0, 3, 0, 1, -3, 0, 2}, {1, 0, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DenseLU lu;
    lu.Factor(c.a, 3);
    EXPECT_EQ(c.perm, lu.Permutation());
  }
}

TEST(DenseLU, ExactZeroPivotMarksTheMatrixSingular) {
  const double rankOne[] = {1, 2, 2, 4};
  const double zero[] = {0, 0, 0, 0};
  const double fine[] = {0, 1, 1, 0};
  DenseLU lu;
  // The pivot is 2 and the multiplier 0.5, so the last entry becomes 2 - 0.5 * 4 = 0 without
  // rounding.
  lu.Factor(rankOne, 2);
  EXPECT_TRUE(lu.IsSingular());
  lu.Factor(zero, 2);
  EXPECT_TRUE(lu.IsSingular());
  // A zero in the leading position only needs a row exchange. Reusing the same object also checks
  // that Factor clears the singular mark left by the matrix before.
  lu.Factor(fine, 2);
  EXPECT_FALSE(lu.IsSingular());
  double b[] = {3, 4};
  lu.Solve(b);
  EXPECT_EQ(4, b[0]);
  EXPECT_EQ(3, b[1]);
}
