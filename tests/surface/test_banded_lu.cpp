// The band LU against the dense LU on the same matrices: the same pivots, the same U and
// the same solutions, exactly, including when pivoting widens the band and on ties.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "BandedLU.h"
#include "DenseLU.h"
#include "TestRandom.h"

namespace {

// -2 .. 2
int Small(Lcg& rng) { return int((rng.Signed() + 1.0) * 2.5) - 2; }

enum class Fill { Random, SmallIntegers, WeakDiagonal };

/// A band matrix of the given shape: random entries, small integers (many equal
/// magnitudes, so the tie rule decides pivots), or random with a tiny diagonal (so that
/// nearly every step exchanges rows and rows travel down).
void FillBand(BandedLU& band, int n, int kl, int ku, Fill fill, Lcg& rng) {
  band.Reset(n, kl, ku);
  for (int i = 0; i < n; ++i)
    for (int j = std::max(0, i - kl); j <= std::min(n - 1, i + ku); ++j) {
      double x = fill == Fill::SmallIntegers ? double(Small(rng)) : rng.Signed();
      if (fill == Fill::WeakDiagonal && i == j) x *= 1e-3;
      band.At(i, j) = x;
    }
}

/// Factorises both ways and compares; *widest receives the widest U row seen.
void ExpectSameAsDense(BandedLU& band, int kl, int ku, Lcg& rng, int* widest) {
  const int n = band.Size();
  std::vector<double> a;
  band.ToDense(a);
  DenseLU dense;
  dense.Factor(a.data(), n);
  band.Factor();
  ASSERT_EQ(dense.IsSingular(), band.IsSingular());

  std::vector<int> perm(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; ++i) perm[std::size_t(i)] = i;
  for (int j = 0; j < n; ++j) std::swap(perm[std::size_t(j)], perm[std::size_t(band.Pivots()[std::size_t(j)])]);
  EXPECT_EQ(dense.Permutation(), perm);

  // U agrees inside its widened band, and the dense U is zero beyond it.
  const std::vector<double>& f = dense.Factors();
  const int reach = kl + ku;
  for (int i = 0; i < n; ++i)
    for (int j = i; j < n; ++j) {
      const double u = f[std::size_t(i) * std::size_t(n) + std::size_t(j)];
      if (j - i <= reach) {
        EXPECT_EQ(u, band.U(i, j)) << i << ", " << j;
      } else {
        EXPECT_EQ(0.0, u) << i << ", " << j;
      }
      if (u != 0.0) *widest = std::max(*widest, j - i);
    }
  if (band.IsSingular()) return;

  std::vector<double> b(static_cast<std::size_t>(n), 0.0);
  for (double& x : b) x = rng.Signed();
  std::vector<double> xd = b, xb = b;
  dense.Solve(xd.data());
  band.Solve(xb.data());
  for (int i = 0; i < n; ++i) EXPECT_EQ(xd[std::size_t(i)], xb[std::size_t(i)]) << "entry " << i;
}

}  // namespace

TEST(BandedLU, EqualsTheDenseFactorisationExactly) {
  struct Shape {
    int n, kl, ku;
  } shapes[] = {{1, 0, 0}, {5, 1, 1}, {12, 3, 4}, {40, 3, 4}, {33, 5, 2}, {30, 0, 3}, {30, 4, 0}, {9, 8, 8}};
  Lcg rng{2024};
  for (const Shape& s : shapes)
    for (Fill fill : {Fill::Random, Fill::SmallIntegers, Fill::WeakDiagonal}) {
      SCOPED_TRACE(testing::Message() << "n " << s.n << " kl " << s.kl << " ku " << s.ku << " fill " << int(fill));
      BandedLU band;
      FillBand(band, s.n, s.kl, s.ku, fill, rng);
      int widest = 0;
      ExpectSameAsDense(band, s.kl, s.ku, rng, &widest);
      // Row exchanges do widen U beyond ku here (the case the wider storage is for).
      if (fill == Fill::WeakDiagonal && s.kl > 0 && s.n > 2 * (s.kl + s.ku)) {
        EXPECT_GT(widest, s.ku);
      }
    }
}

TEST(BandedLU, SingularWhereTheDenseIsSingular) {
  // A zero column, and a band whose two leading rows are equal.
  BandedLU band;
  band.Reset(6, 2, 2);
  for (int i = 0; i < 6; ++i)
    for (int j = std::max(0, i - 2); j <= std::min(5, i + 2); ++j) band.At(i, j) = j == 3 ? 0.0 : 1.0 + i + 2 * j;
  Lcg rng{7};
  int widest = 0;
  ExpectSameAsDense(band, 2, 2, rng, &widest);
  EXPECT_TRUE(band.IsSingular());

  band.Reset(4, 1, 1);
  band.At(0, 0) = 2, band.At(0, 1) = 4;
  band.At(1, 0) = 1, band.At(1, 1) = 2;
  band.At(2, 1) = 0, band.At(2, 2) = 1, band.At(2, 3) = 1;
  band.At(3, 2) = 1, band.At(3, 3) = 3;
  ExpectSameAsDense(band, 1, 1, rng, &widest);
  EXPECT_TRUE(band.IsSingular());
}
