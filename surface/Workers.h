// Running independent pieces of work on several threads. Used only where every piece
// writes its own part of the result, so that the result does not depend on the number
// of threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

/// Threads to use: the TAVO_THREADS environment variable when it holds a whole number
/// from 1 up (1 = no threads), else the machine's hardware threads; at most 64.
int WorkerThreadCount();

/// A fixed set of worker threads that share the iterations of a loop with the thread
/// that calls ForEach.
class WorkerPool {
 public:
  /// `threads` in all, the calling thread included (1 = everything on the caller).
  explicit WorkerPool(int threads);
  ~WorkerPool();
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  int Threads() const { return int(m_workers.size()) + 1; }

  /// Calls fn(i) once for every i in [0, n), in any order and on any of the threads, and
  /// returns when all calls have returned. One thread at a time may call it; a call from
  /// inside fn (on any thread) runs its loop on that thread alone.
  void ForEach(std::size_t n, const std::function<void(std::size_t)>& fn);

  /// Calls fn(i) for every i in [0, n) (started in increasing order, on the workers and,
  /// while it waits, the calling thread), and on the calling thread, for i = 0, 1, ... in
  /// order: before(i), then, once fn(i) has returned, after(i). Without workers, or from
  /// inside a loop, everything runs on the calling thread: before(i), fn(i), after(i).
  void ForEachOrdered(std::size_t n, const std::function<void(std::size_t)>& fn,
                      const std::function<void(std::size_t)>& before, const std::function<void(std::size_t)>& after);

 private:
  // One loop: its iterations are claimed one by one; workers that wake after the loop
  // has ended find no loop and do not hold the caller up.
  struct Loop {
    const std::function<void(std::size_t)>* fn = nullptr;
    std::size_t count = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    int users = 0;                          // workers inside (under the mutex)
    std::vector<char>* finished = nullptr;  // of an ordered loop: fn(i) has returned
  };
  void Work();
  // Runs the next iteration not yet started; false when there is none.
  bool RunOne(Loop& loop);
  void RunShare(Loop& loop);
  void Start(Loop& loop);
  void Finish(Loop& loop);

  std::vector<std::thread> m_workers;
  std::mutex m_mutex;
  std::condition_variable m_wake, m_done;
  Loop* m_loop = nullptr;
  std::size_t m_generation = 0;
  bool m_stop = false;
};
