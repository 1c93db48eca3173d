// The thread count setting and the worker pool.
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Workers.h"

namespace {

/// Sets TAVO_THREADS (or removes it for null) while it lives.
class ThreadsVariable {
 public:
  explicit ThreadsVariable(const char* value) {
    // The old value is copied into a string before the variable changes, because the pointer from
    // getenv may not survive setenv. m_had keeps a variable that was set but empty apart from one
    // that was not set.
    if (const char* old = std::getenv("TAVO_THREADS")) m_old = old, m_had = true;
    if (value) ::setenv("TAVO_THREADS", value, 1);
    else ::unsetenv("TAVO_THREADS");
  }
  ~ThreadsVariable() {
    if (m_had) ::setenv("TAVO_THREADS", m_old.c_str(), 1);
    else ::unsetenv("TAVO_THREADS");
  }

 private:
  std::string m_old;
  bool m_had = false;
};

}  // namespace

TEST(ThreadCount, FromTheVariableOrTheMachine) {
  // hardware_concurrency may return 0 when the number is unknown, which counts as one thread. The
  // cap is 64, so 96 cores give 64.
  const unsigned hw = std::thread::hardware_concurrency();
  const int machine = hw == 0 ? 1 : int(std::min(hw, 64u));
  const struct {
    const char* value;
    int expected;
  } cases[] = {{"1", 1}, {"3", 3}, {"64", 64}, {"200", 64}, {nullptr, machine}, {"", machine},
               {"0", machine}, {"-2", machine}, {"four", machine}, {"4x", machine}, {" 4", machine}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    // Lives for one case and restores the variable at the end of it, so the count has to be read
    // anew at each call.
    ThreadsVariable v(c.value);
    EXPECT_EQ(c.expected, WorkerThreadCount());
  }
}

TEST(WorkerPool, EveryIterationRunsOnceAlsoWhenNested) {
  for (int threads : {1, 2, 5}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    EXPECT_EQ(threads, pool.Threads());
    // Covers no work, fewer iterations than threads, a number that 2 and 5 threads cannot share
    // evenly, and many.
    for (std::size_t n : {0u, 1u, 7u, 1000u}) {
      // Iterations may run on several threads at once, so the counters are atomic; a repeated
      // index would show as 2 and a skipped one as 0.
      std::vector<std::atomic<int>> calls(n);
      std::atomic<long> inner{0};
      pool.ForEach(n, [&](std::size_t i) {
        ++calls[i];
        // A loop from inside a loop runs on the thread that asks for it.
        pool.ForEach(3, [&](std::size_t) { ++inner; });
      });
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(1, calls[i].load()) << i;
      EXPECT_EQ(long(3 * n), inner.load());
    }
  }
}

TEST(WorkerPool, OrderedLoopHandsResultsOnInOrder) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    const std::size_t n = 50;
    std::vector<long> results(n, 0);
    std::string trace;
    bool resultsSeen = true;
    const std::thread::id caller = std::this_thread::get_id();
    bool onCaller = true;
    pool.ForEachOrdered(
        n,
        [&](std::size_t i) {
          long x = 0;
          for (long k = 0; k < long(1000 * (n - i)); ++k) x += k % 7;  // later ones finish first
          // Adding 1 keeps a finished result above the initial 0, which the last callback takes as
          // not yet computed.
          results[i] = x + 1;
        },
        [&](std::size_t i) {
          // The trace and the flags need no lock because both ordered callbacks must run on the
          // calling thread, which is checked here too.
          trace += "b" + std::to_string(i) + " ";
          onCaller = onCaller && std::this_thread::get_id() == caller;
        },
        [&](std::size_t i) {
          trace += "a" + std::to_string(i) + " ";
          resultsSeen = resultsSeen && results[i] > 0;
          onCaller = onCaller && std::this_thread::get_id() == caller;
        });
    std::string expected;
    // Strict alternation is expected, "b0 a0 b1 a1 ", although later iterations have less work.
    for (std::size_t i = 0; i < n; ++i) expected += "b" + std::to_string(i) + " a" + std::to_string(i) + " ";
    EXPECT_EQ(expected, trace);
    EXPECT_TRUE(resultsSeen);
    EXPECT_TRUE(onCaller);
  }
}
