// Splitting loops over large index ranges across threads. Used only where every piece
// writes its own part of the result, so the result does not depend on the thread count.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <thread>
#include <vector>

/// Threads to use: the TAVO_THREADS environment variable when set (1 = no threads), else
/// the machine's hardware threads.
inline int ThreadCount() {
  if (const char* env = std::getenv("TAVO_THREADS")) {
    const int n = std::atoi(env);
    if (n >= 1) return n;
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : int(std::min(hw, 64u));
}

/// Calls fn(begin, end) for consecutive pieces covering [0, n), each piece at least
/// `grain` long, on up to ThreadCount() threads; pieces run concurrently.
template <class Fn>
void ParallelRanges(std::size_t n, std::size_t grain, Fn fn) {
  const std::size_t pieces = std::min<std::size_t>(std::size_t(ThreadCount()), grain ? n / grain : n);
  if (pieces <= 1) {
    if (n > 0) fn(std::size_t(0), n);
    return;
  }
  std::vector<std::thread> threads;
  threads.reserve(pieces - 1);
  for (std::size_t p = 1; p < pieces; ++p)
    threads.emplace_back([&, p] { fn(n * p / pieces, n * (p + 1) / pieces); });
  fn(0, n / pieces);
  for (std::thread& t : threads) t.join();
}
