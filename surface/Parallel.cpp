/*
 * Runs loops on a fixed set of threads that sleep between loops. A caller publishes the function,
 * count and a new generation under the mutex, the workers draw indices from a shared counter, and
 * the caller waits until every worker has checked out. A loop started inside an iteration runs
 * serially, since it would overwrite this shared state.
 */
#include "Parallel.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

thread_local bool t_inLoop = false;  // this thread is running an iteration of a loop

}  // namespace

int ThreadCount() {
  if (const char* env = std::getenv("TAVO_THREADS")) {
    int n = 0;
    const char* end = env + std::strlen(env);
    const auto r = std::from_chars(env, end, n);
    // The whole value must be a number: "8" gives 8 and "200" gives 64, but "8x" or "0" falls
    // through to the hardware count.
    if (r.ec == std::errc() && r.ptr == end && n >= 1) return std::min(n, 64);
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : int(std::min(hw, 64u));
}

WorkerPool::WorkerPool(int threads) {
  // The calling thread counts as one, so 4 threads means 3 workers.
  for (int i = 1; i < threads; ++i) m_workers.emplace_back([this] { Work(); });
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  for (std::thread& t : m_workers) t.join();
}

void WorkerPool::RunShare() {
  t_inLoop = true;
  for (std::size_t i = m_next.fetch_add(1); i < m_count; i = m_next.fetch_add(1)) {
    (*m_fn)(i);
    if (m_finished) {
      // Setting the flag under the mutex keeps the ordered caller from missing the wake-up and
      // makes the results of fn(i) visible to after(i).
      std::lock_guard<std::mutex> lock(m_mutex);
      (*m_finished)[i] = 1;
      m_done.notify_all();
    }
  }
  t_inLoop = false;
}

void WorkerPool::Work() {
  std::size_t seen = 0;
  while (true) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_wake.wait(lock, [&] { return m_stop || m_generation != seen; });
      if (m_stop) return;
      seen = m_generation;
    }
    RunShare();
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (--m_busy == 0) m_done.notify_all();
    }
  }
}

void WorkerPool::ForEach(std::size_t n, const std::function<void(std::size_t)>& fn) {
  if (n == 0) return;
  if (m_workers.empty() || n == 1 || t_inLoop) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fn = &fn;
    m_count = n;
    m_next.store(0);
    m_busy = int(m_workers.size());
    ++m_generation;
  }
  m_wake.notify_all();
  RunShare();
  std::unique_lock<std::mutex> lock(m_mutex);
  // Waits for workers that drew no index too; one waking late would otherwise use a dead fn or the
  // next loop's counter.
  m_done.wait(lock, [&] { return m_busy == 0; });
  m_fn = nullptr;
}

void WorkerPool::ForEachOrdered(std::size_t n, const std::function<void(std::size_t)>& fn,
                                const std::function<void(std::size_t)>& before,
                                const std::function<void(std::size_t)>& after) {
  if (m_workers.empty() || t_inLoop) {
    for (std::size_t i = 0; i < n; ++i) {
      before(i);
      fn(i);
      after(i);
    }
    return;
  }
  std::vector<char> finished(n, 0);
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fn = &fn;
    m_count = n;
    m_next.store(0);
    m_busy = int(m_workers.size());
    m_finished = &finished;
    ++m_generation;
  }
  m_wake.notify_all();
  for (std::size_t i = 0; i < n; ++i) {
    // The workers are already running, so fn(i) may start before before(i) does.
    before(i);
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      m_done.wait(lock, [&] { return finished[i] != 0; });
    }
    after(i);
  }
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [&] { return m_busy == 0; });
  m_fn = nullptr;
  m_finished = nullptr;
}
