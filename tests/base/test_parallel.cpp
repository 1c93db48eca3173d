// The one thread pool of both programs and the reading of TAVO_THREADS.
#include <gtest/gtest.h>

#include <errno.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Parallel.h"

namespace {

// Checks that parallel loops run each index once, keep their callbacks on the calling thread and
// take their thread count from TAVO_THREADS or the processor affinity. The loop tests count calls
// in atomics or under a lock, then compare the totals after the loop has returned. The thread
// count tests change process-wide or thread-wide settings, so small scope objects set these first
// and undo them when the block ends.
class ThreadsScope {
 public:
  explicit ThreadsScope(const char* n) { ::setenv("TAVO_THREADS", n, 1); }
  ~ThreadsScope() { ::unsetenv("TAVO_THREADS"); }
};

TEST(RunParallel, EveryTaskRunsOnceAndNestedLoopsDoNotWait) {
  ThreadsScope scope("6");
  for (int round = 0; round < 20; ++round) {
    std::vector<std::atomic<int>> runs(500);
    // Tasks on different threads add to this, so it has to be atomic.
    std::atomic<long> nested{0};
    RunParallel(runs.size(), 6, [&](std::size_t i) {
      runs[i].fetch_add(1);
      // A loop inside a task runs on the task's thread.
      ParallelRanges(std::size_t(1) << 18, 1 << 10, [&](std::size_t b, std::size_t e) { nested += long(e - b); });
    });
    for (const auto& r : runs) ASSERT_EQ(1, r.load());
    // The ranges of one nested loop must cover 2^18 elements exactly once, so 500 tasks add up to
    // 500 * 262144 = 131072000.
    EXPECT_EQ(long(runs.size()) << 18, nested.load());
  }
}

TEST(RunParallel, PollRunsOnTheCallingThreadAndMayStartLoops) {
  ThreadsScope scope("4");
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> done{0};
  int polls = 0;
  bool elsewhere = false;
  long inPoll = 0;
  RunParallel(
      64, 4,
      [&](std::size_t) {
        // 64 tasks of at least 200 microseconds on 4 threads take 3.2 ms or more, which gives the
        // poll time to run at least once.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        done.fetch_add(1);
      },
      [&] {
        ++polls;
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
        // What a progress display lets run meanwhile may use loops of its own.
        ParallelRanges(std::size_t(1) << 18, 1 << 10, [&](std::size_t b, std::size_t e) { inPoll += long(e - b); });
      });
  EXPECT_EQ(64, done.load());
  EXPECT_GT(polls, 0);
  EXPECT_FALSE(elsewhere);
  EXPECT_EQ(long(polls) << 18, inPoll);
}

/// Sets TAVO_THREADS (or removes it for null) while it lives.
class ThreadsVariable {
 public:
  explicit ThreadsVariable(const char* value) {
    // The text is copied because the pointer from getenv may not survive the setenv or unsetenv
    // below. The separate flag tells a variable that was set but empty from one that was not set.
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

/// The processors this thread may run on, as the system says.
cpu_set_t Affinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Process id 0 means the calling thread.
  EXPECT_EQ(0, sched_getaffinity(0, sizeof set, &set));
  return set;
}

/// Runs the calling thread on the first `n` processors of `allowed` while it lives.
class AffinityScope {
 public:
  // Picks the lowest-numbered processors: with 2, 3 and 5 allowed and n = 2, the thread is held to
  // 2 and 3. What gets restored later is the set passed in, so callers must pass the thread's full
  // set.
  AffinityScope(const cpu_set_t& allowed, int n) : m_saved(allowed) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < n; ++c)
      if (CPU_ISSET(c, &allowed)) CPU_SET(c, &set), ++taken;
    EXPECT_EQ(0, sched_setaffinity(0, sizeof set, &set));
  }
  ~AffinityScope() { sched_setaffinity(0, sizeof m_saved, &m_saved); }

 private:
  cpu_set_t m_saved;
};

TEST(ThreadCount, FromTheVariableOrTheProcessorsThisThreadMayUse) {
  const cpu_set_t allowed = Affinity();
  // The default is capped at 256, the largest value the variable accepts: 300 processors would
  // give 256 threads.
  const int cpus = std::min(CPU_COUNT(&allowed), 256);
  const struct {
    const char* value;
    int expected;
  } cases[] = {{"1", 1}, {"3", 3}, {"64", 64}, {"200", 200}, {"256", 256}, {nullptr, cpus}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    ThreadsVariable v(c.value);
    EXPECT_EQ(c.expected, ThreadCount());
  }
  // Fewer processors allowed (as under taskset), fewer threads.
  for (int n : {1, 2}) {
    // The counts rise, so once one is too large the rest are too.
    if (n > CPU_COUNT(&allowed)) break;
    SCOPED_TRACE(n);
    // With the variable set, its value would decide the count and the narrowed affinity would not
    // show.
    ThreadsVariable v(nullptr);
    AffinityScope narrow(allowed, n);
    EXPECT_EQ(n, ThreadCount());
    EXPECT_EQ(n, UsableCpus());
  }
}

TEST(ThreadCount, AnyOtherValueIsNamedInOneWarningAndTheDefaultUsed) {
  const cpu_set_t allowed = Affinity();
  const int cpus = std::min(CPU_COUNT(&allowed), 256);
  // The value as the warning prints it; the control byte 1 appears as the four characters \x01. An
  // empty value is also refused, unlike a variable that is not set.
  const struct {
    const char* value;
    const char* shown;
  } cases[] = {{"", ""},         {"0", "0"},     {"-2", "-2"},   {"four", "four"},       {"4x", "4x"},
               {" 4", " 4"},     {"+4", "+4"},   {"257", "257"}, {"99999999999", "99999999999"},
               {"4\x01", "4\\x01"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    ThreadsVariable v(c.value);
    testing::internal::CaptureStderr();
    const int first = ThreadCount(), second = ThreadCount(), third = ThreadCount();
    const std::string warnings = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cpus, first);
    EXPECT_EQ(cpus, second);
    EXPECT_EQ(cpus, third);
    // Comparing the whole text also proves that the second and third calls stayed silent.
    EXPECT_EQ(std::string(program_invocation_short_name) + ": TAVO_THREADS=\"" + c.shown +
                  "\" is not a whole number from 1 to 256; using " + std::to_string(cpus) +
                  (cpus == 1 ? " thread\n" : " threads\n"),
              warnings);
  }
}

TEST(RunParallel, EveryIterationRunsOnceOnAtMostTheThreadsAskedForAlsoWhenNested) {
  for (int threads : {1, 2, 5}) {
    SCOPED_TRACE(threads);
    for (std::size_t n : {0u, 1u, 7u, 1000u}) {
      std::vector<std::atomic<int>> calls(n);
      std::atomic<long> inner{0};
      std::mutex lock;
      std::set<std::thread::id> used;
      RunParallel(n, threads, [&](std::size_t i) {
        ++calls[i];
        {
          // std::set is not safe for concurrent inserts, so tasks take turns here.
          std::lock_guard<std::mutex> hold(lock);
          used.insert(std::this_thread::get_id());
        }
        // A loop from inside a loop runs on the thread that asks for it.
        RunParallel(3, threads, [&](std::size_t) { ++inner; });
      });
      for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(1, calls[i].load()) << i;
      EXPECT_EQ(long(3 * n), inner.load());
      // An upper bound only, since a short loop may need fewer threads than it was allowed.
      EXPECT_LE(used.size(), std::size_t(threads));
      // With one thread the work must stay on the caller. For n = 0 no task runs and the set is
      // empty, so that case is left out.
      if (threads == 1 && n > 0) {
        EXPECT_EQ(std::set<std::thread::id>{std::this_thread::get_id()}, used);
      }
    }
  }
}

TEST(RunOrdered, HandsResultsOnInOrder) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const std::size_t n = 50;
    std::vector<long> results(n, 0);
    // A plain string without a lock is enough because both callbacks that append to it must run on
    // the calling thread, which onCaller checks.
    std::string trace;
    bool resultsSeen = true;
    const std::thread::id caller = std::this_thread::get_id();
    bool onCaller = true;
    RunOrdered(
        n, threads,
        [&](std::size_t i) {
          long x = 0;
          for (long k = 0; k < long(1000 * (n - i)); ++k) x += k % 7;  // later ones finish first
          // Adding 1 keeps a finished result above zero, so 0 can only mean that the task has not
          // stored its result yet.
          results[i] = x + 1;
        },
        [&](std::size_t i) {
          trace += "b" + std::to_string(i) + " ";
          onCaller = onCaller && std::this_thread::get_id() == caller;
        },
        [&](std::size_t i) {
          trace += "a" + std::to_string(i) + " ";
          resultsSeen = resultsSeen && results[i] > 0;
          onCaller = onCaller && std::this_thread::get_id() == caller;
        });
    std::string expected;
    // The expected trace is "b0 a0 b1 a1 ...": index i is handed on before the first callback for
    // i + 1, although task 0 loops 50000 times and task 49 only 1000.
    for (std::size_t i = 0; i < n; ++i) expected += "b" + std::to_string(i) + " a" + std::to_string(i) + " ";
    EXPECT_EQ(expected, trace);
    EXPECT_TRUE(resultsSeen);
    EXPECT_TRUE(onCaller);
  }
}

}  // namespace
