/*
 * Runs RunParallel with further loops started inside its tasks and inside its poll callback, and
 * checks by sums that no index or range is lost or repeated. Both tests first set TAVO_THREADS
 * through a scope object, whose destructor removes the variable again even when an ASSERT leaves
 * the test early.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "Parallel.h"

namespace {

class ThreadsScope {
 public:
  explicit ThreadsScope(const char* n) { ::setenv("TAVO_THREADS", n, 1); }
  ~ThreadsScope() { ::unsetenv("TAVO_THREADS"); }
};

TEST(RunParallel, EveryTaskRunsOnceAndNestedLoopsDoNotWait) {
  ThreadsScope scope("6");
  for (int round = 0; round < 20; ++round) {
    std::vector<std::atomic<int>> runs(500);
    std::atomic<long> nested{0};
    RunParallel(runs.size(), 6, [&](std::size_t i) {
      runs[i].fetch_add(1);
      // A loop inside a task runs on the task's thread.
      ParallelRanges(std::size_t(1) << 18, 1 << 10, [&](std::size_t b, std::size_t e) { nested += long(e - b); });
    });
    for (const auto& r : runs) ASSERT_EQ(1, r.load());
    // 500 tasks add 2^18 = 262144 apiece, so a round must come to 131072000.
    EXPECT_EQ(long(runs.size()) << 18, nested.load());
  }
}

TEST(RunParallel, PollRunsOnTheCallingThreadAndMayStartLoops) {
  ThreadsScope scope("4");
  const std::thread::id caller = std::this_thread::get_id();
  std::atomic<int> done{0};
  // Unlike done, these are plain variables: they rely on the poll and its loop staying on one
  // thread.
  int polls = 0;
  bool elsewhere = false;
  long inPoll = 0;
  RunParallel(
      64, 4,
      [&](std::size_t) {
        // 64 tasks of at least 200 microseconds on 4 threads take 3.2 ms or more, which leaves
        // time for a poll before the work ends.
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

}  // namespace
