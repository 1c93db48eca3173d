// The one pool of worker threads of both programs, and how many threads they use. Loops
// are split only where every piece writes its own part of the result, so that the result
// does not depend on the thread count.
#pragma once

#include <algorithm>
#include <cstddef>
#include <functional>

/// The most threads a program uses: the largest loops split into a few hundred pieces
/// (a mesh of 10^8 faces in pieces of 2^16), every job wakes every worker, and each
/// thread reserves a stack; beyond this, threads cost more than they can save.
constexpr int kMaxThreads = 256;

/// The threads the calling thread may run on (sched_getaffinity; `taskset` narrows
/// them), at most kMaxThreads.
int UsableCpus();

/// Threads to use: TAVO_THREADS when it holds a whole number from 1 to kMaxThreads
/// (1 = no threads), else UsableCpus(). Any other value is named in one warning line on
/// standard error (once per value) and the default is used.
int ThreadCount();

/// The number of pieces ParallelRanges(n, grain, ...) runs (1 = on the calling thread only).
inline std::size_t ParallelPieces(std::size_t n, std::size_t grain) {
  return std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(ThreadCount()), grain ? n / grain : n));
}

/// Runs task(i) for every i in [0, count) on up to `threads` threads of the pool, the
/// calling thread among them; returns when all are done. With `poll`, the calling thread
/// takes no task but calls poll() about every millisecond and once at the end. Without
/// threads (threads <= 1), and for a call made while the thread runs or waits for another
/// job (from a task, from poll() or from the callbacks of RunOrdered), the calling thread
/// runs the tasks in order (calling poll() after each).
void RunParallel(std::size_t count, int threads, const std::function<void(std::size_t)>& task,
                 const std::function<void()>& poll = {});

/// Runs task(i) for every i in [0, count) (started in increasing order, on up to
/// `threads` threads, the calling thread among them while it waits), and on the calling
/// thread, for i = 0, 1, ... in order: before(i), then, once task(i) has returned,
/// after(i). Without threads, and for a nested call (as RunParallel), everything runs on
/// the calling thread: before(i), task(i), after(i).
void RunOrdered(std::size_t count, int threads, const std::function<void(std::size_t)>& task,
                const std::function<void(std::size_t)>& before, const std::function<void(std::size_t)>& after);

/// True on a thread while it runs tasks of the pool or waits for them.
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
