#include "Parallel.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

namespace {

// Threads that wait for work and stay for the next job: starting threads for every loop
// would cost more than many of the loops themselves. One job runs at a time.
class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = [] {
      static Pool instance;
      pthread_atfork(nullptr, nullptr, [] { new (&instance) Pool; });  // the child has no workers
      return &instance;
    }();
    return *pool;
  }

  ~Pool() {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_stop = true;
    }
    m_wake.notify_all();
    for (int i = 0; i < m_workers; ++i) pthread_join(m_threads[i], nullptr);
  }

  void Run(std::size_t count, int threads, const std::function<void(std::size_t)>& task, const std::function<void()>& poll) {
    std::lock_guard<std::mutex> one(m_submit);
    // Whatever this thread starts meanwhile (in a task, or in poll(): a progress display
    // may let other work run) runs on it alone instead of waiting for this job.
    InsideWorker() = true;
    struct Leave {
      ~Leave() { InsideWorker() = false; }
    } leave;
    const int helpers = int(std::min<std::size_t>(std::size_t(threads), count)) - (poll ? 0 : 1);
    const int available = Grow(helpers);
    if (available == 0 && poll) {
      for (std::size_t i = 0; i < count; ++i) {
        task(i);
        poll();
      }
      return;
    }
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_task = &task;
      m_count = count;
      m_next.store(0);
      m_done.store(0);
      m_maxJoin = helpers;
      m_joined = 0;
      m_open = true;
      ++m_generation;
    }
    m_wake.notify_all();
    if (poll) {
      while (m_done.load() < count) {
        poll();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } else {
      Work(task, count);
    }
    std::unique_lock<std::mutex> hold(m_lock);
    m_open = false;  // no worker joins this job any more
    m_finished.wait(hold, [&] { return m_active == 0 && m_done.load() == count; });
    m_task = nullptr;
    hold.unlock();
    if (poll) poll();
  }

 private:
  void Work(const std::function<void(std::size_t)>& task, std::size_t count) {
    for (std::size_t i; (i = m_next.fetch_add(1)) < count;) {
      task(i);
      m_done.fetch_add(1);
    }
  }

  // Starts workers until there are `wanted` (as far as the system allows); returns how many
  // there are.
  int Grow(int wanted) {
    wanted = std::min(wanted, kMaxWorkers);
    while (m_workers < wanted) {
      if (pthread_create(&m_threads[m_workers], nullptr, &Pool::Main, this) != 0) break;
      ++m_workers;
    }
    return m_workers;
  }

  static void* Main(void* self) {
    static_cast<Pool*>(self)->Loop();
    return nullptr;
  }

  void Loop() {
    InsideWorker() = true;
    unsigned long long seen = 0;
    std::unique_lock<std::mutex> hold(m_lock);
    while (true) {
      m_wake.wait(hold, [&] { return m_stop || m_generation != seen; });
      if (m_stop) return;
      seen = m_generation;
      if (!m_open || m_joined >= m_maxJoin) continue;
      ++m_joined;
      ++m_active;
      const std::function<void(std::size_t)>* task = m_task;
      const std::size_t count = m_count;
      hold.unlock();
      Work(*task, count);
      hold.lock();
      if (--m_active == 0) m_finished.notify_all();
    }
  }

  static constexpr int kMaxWorkers = 255;
  std::mutex m_submit;  // one job at a time
  std::mutex m_lock;
  std::condition_variable m_wake, m_finished;
  pthread_t m_threads[kMaxWorkers] = {};
  int m_workers = 0;
  bool m_stop = false;
  unsigned long long m_generation = 0;
  const std::function<void(std::size_t)>* m_task = nullptr;
  std::size_t m_count = 0;
  std::atomic<std::size_t> m_next{0}, m_done{0};
  int m_maxJoin = 0, m_joined = 0, m_active = 0;
  bool m_open = false;
};

}  // namespace

bool& InsideWorker() {
  thread_local bool inside = false;
  return inside;
}

void RunParallel(std::size_t count, int threads, const std::function<void(std::size_t)>& task,
                 const std::function<void()>& poll) {
  // Without threads, or inside a task (a job does not wait for itself), the calling thread
  // does everything.
  if (threads <= 1 || count <= 1 || InsideWorker()) {
    for (std::size_t i = 0; i < count; ++i) {
      task(i);
      if (poll) poll();
    }
    if (poll && count == 0) poll();
    return;
  }
  Pool::Get().Run(count, threads, task, poll);
}
