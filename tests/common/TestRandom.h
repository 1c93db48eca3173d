// A small, fixed pseudo-random sequence for tests that try many generated cases: the same
// numbers on every machine and with every standard library.
#pragma once

#include <cstdint>

struct Lcg {
  std::uint64_t state;
  /// Uniform in [0, 1).
  double Unit() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return double(state >> 11) / double(1ull << 53);
  }
  /// Uniform in [-1, 1) (the same step; 2 Unit() - 1 exactly).
  double Signed() { return 2.0 * Unit() - 1.0; }
};
