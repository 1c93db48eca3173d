// Splitting loops over large index ranges across threads. Used only where every piece
// writes its own part of the result, so the result does not depend on the thread count.
#pragma once

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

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

/// Calls fn(begin, end) for consecutive pieces covering [0, n), each piece at least
/// `grain` long, on up to ThreadCount() threads; pieces run concurrently.
template <class Fn>
void ParallelRanges(std::size_t n, std::size_t grain, Fn fn) {
  const std::size_t pieces = ParallelPieces(n, grain);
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

/// Calls task(i) for every i in [0, tasks), taken in increasing order by up to `threads`
/// threads. When `poll` is given, the calling thread takes no task but calls poll() about
/// every millisecond while the tasks run, and once more when all are done; without
/// threads (threads <= 1) the tasks run on the calling thread, which calls poll() after
/// each task.
template <class Task>
void ParallelTasks(std::size_t tasks, int threads, Task task, const std::function<void()>& poll = {}) {
  if (threads <= 1 || tasks <= 1) {
    for (std::size_t i = 0; i < tasks; ++i) {
      task(i);
      if (poll) poll();
    }
    if (poll && tasks == 0) poll();
    return;
  }
  std::atomic<std::size_t> nextTask{0};
  auto worker = [&] {
    for (std::size_t i; (i = nextTask.fetch_add(1)) < tasks;) task(i);
  };
  const std::size_t workers = std::min<std::size_t>(std::size_t(threads), tasks);
  std::atomic<std::size_t> running{workers};
  std::vector<std::thread> pool;
  pool.reserve(workers);
  for (std::size_t w = poll ? 0 : 1; w < workers; ++w)
    pool.emplace_back([&] {
      worker();
      running.fetch_sub(1);
    });
  if (poll) {
    while (running.load() > 0) {
      poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  } else {
    worker();
  }
  for (std::thread& t : pool) t.join();
  if (poll) poll();
}
