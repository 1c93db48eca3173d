/*
 * Shares the iterations of one loop between waiting threads and the caller. Start publishes a Loop
 * that lives on the caller's stack and wakes the workers; they and the caller then claim indices
 * from its atomic counter through RunOne. Finish waits until every iteration has returned,
 * withdraws the loop and waits for the last worker to leave it. The mutex guards the loop pointer,
 * the generation, the stop flag, the user count and the finished marks.
 */
#include "Workers.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace {

thread_local bool t_inLoop = false;  // this thread is running an iteration of a loop

}  // namespace

int WorkerThreadCount() {
  if (const char* env = std::getenv("TAVO_THREADS")) {
    int n = 0;
    const char* end = env + std::strlen(env);
    const auto r = std::from_chars(env, end, n);
    // The whole text must be a number from 1 up: 8x and 0 fall through to the hardware count, 100
    // gives 64.
    if (r.ec == std::errc() && r.ptr == end && n >= 1) return std::min(n, 64);
  }
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : int(std::min(hw, 64u));
}

WorkerPool::WorkerPool(int threads) {
  for (int i = 1; i < threads; ++i) {
    try {
      m_workers.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // the system gives no more threads: work with those there are
    }
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  for (std::thread& t : m_workers) t.join();
}

bool WorkerPool::RunOne(Loop& loop) {
  const std::size_t i = loop.next.fetch_add(1);
  if (i >= loop.count) return false;
  const bool outer = t_inLoop;
  // Makes a nested ForEach run inline; it would otherwise replace m_loop while this loop is still
  // running.
  t_inLoop = true;
  (*loop.fn)(i);
  t_inLoop = outer;
  const std::size_t done = loop.done.fetch_add(1) + 1;
  if (loop.finished || done == loop.count) {
    // Taking the mutex keeps the notification from slipping in between a waiter's test and its
    // sleep.
    std::lock_guard<std::mutex> lock(m_mutex);
    if (loop.finished) (*loop.finished)[i] = 1;
    m_done.notify_all();
  }
  return true;
}

void WorkerPool::RunShare(Loop& loop) {
  while (RunOne(loop)) {
  }
}

void WorkerPool::Work() {
  std::size_t seen = 0;
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    // seen keeps a worker from entering again a loop it has just run out of while m_loop still
    // points to it.
    m_wake.wait(lock, [&] { return m_stop || (m_loop && m_generation != seen); });
    if (m_stop) return;
    seen = m_generation;
    Loop& loop = *m_loop;
    ++loop.users;
    lock.unlock();
    RunShare(loop);
    lock.lock();
    if (--loop.users == 0) m_done.notify_all();
  }
}

void WorkerPool::Start(Loop& loop) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loop = &loop;
    ++m_generation;
  }
  m_wake.notify_all();
}

void WorkerPool::Finish(Loop& loop) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_done.wait(lock, [&] { return loop.done.load() == loop.count; });
  m_loop = nullptr;  // workers that wake from now on find nothing to do
  // A worker that found no index left may still be inside RunOne, reading loop, which dies when
  // the caller returns.
  m_done.wait(lock, [&] { return loop.users == 0; });
}

void WorkerPool::ForEach(std::size_t n, const std::function<void(std::size_t)>& fn) {
  if (n == 0) return;
  if (m_workers.empty() || n == 1 || t_inLoop) {
    for (std::size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  Loop loop;
  loop.fn = &fn;
  loop.count = n;
  Start(loop);
  RunShare(loop);
  Finish(loop);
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
  if (n == 0) return;
  std::vector<char> finished(n, 0);
  Loop loop;
  loop.fn = &fn;
  loop.count = n;
  loop.finished = &finished;
  Start(loop);
  for (std::size_t i = 0; i < n; ++i) {
    before(i);
    // While fn(i) runs elsewhere, the caller takes on iterations not yet started.
    while (true) {
      {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (finished[i]) break;
      }
      if (!RunOne(loop)) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [&] { return finished[i] != 0; });
        break;
      }
    }
    after(i);
  }
  Finish(loop);
}
