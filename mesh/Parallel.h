// Splitting loops over large index ranges across threads. Used only where every piece
// writes its own part of the result, so the result does not depend on the thread count.
#pragma once

#include <sched.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <thread>

/// Threads to use: the TAVO_THREADS environment variable when set (1 = no threads), else
/// the processors this process may run on (at most 64).
inline int ThreadCount() {
  if (const char* env = std::getenv("TAVO_THREADS")) {
    const int n = std::atoi(env);
    if (n >= 1) return std::min(n, 256);
  }
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n >= 1) return std::min(n, 64);
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : int(std::min(hw, 64u));
}

/// The number of pieces ParallelRanges(n, grain, ...) runs (1 = on the calling thread only).
inline std::size_t ParallelPieces(std::size_t n, std::size_t grain) {
  return std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(ThreadCount()), grain ? n / grain : n));
}

/// Runs task(i) for every i in [0, count) on up to `threads` threads of a pool that waits
/// for work between jobs, the calling thread among them; returns when all are done. With
/// `poll`, the calling thread takes no task but calls poll() about every millisecond and
/// once at the end. Without threads (threads <= 1), and for a call made while the thread
/// runs or waits for another job (from a task or from poll()), the calling thread runs the
/// tasks in order (calling poll() after each).
void RunParallel(std::size_t count, int threads, const std::function<void(std::size_t)>& task,
                 const std::function<void()>& poll = {});
/// True on a thread while it runs tasks of RunParallel or waits for them.
bool& InsideWorker();

/// Calls fn(begin, end) for consecutive pieces covering [0, n), each piece at least
/// `grain` long, on up to ThreadCount() threads; pieces run concurrently.
template <class Fn>
void ParallelRanges(std::size_t n, std::size_t grain, Fn fn) {
  const std::size_t pieces = ParallelPieces(n, grain);
  if (pieces <= 1) {
    if (n > 0) fn(std::size_t(0), n);
    return;
  }
  RunParallel(pieces, int(pieces), [&](std::size_t p) { fn(n * p / pieces, n * (p + 1) / pieces); });
}

/// Calls task(i) for every i in [0, tasks), taken in increasing order by up to `threads`
/// threads; with `poll` as RunParallel.
template <class Task>
void ParallelTasks(std::size_t tasks, int threads, Task task, const std::function<void()>& poll = {}) {
  RunParallel(tasks, threads, [&](std::size_t i) { task(i); }, poll);
}
