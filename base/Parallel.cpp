#include "Parallel.h"

#include "Setting.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Threads that wait for work and stay for the next job: starting threads for every loop
// would cost more than many of the loops themselves. One job runs at a time; the thread
// that starts it takes part through a drive function of its own.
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

  /// Runs the job task(0 .. count - 1) with up to `helpers` workers; drive(workers) runs
  /// on the calling thread meanwhile, with the number of workers there are (0 when none
  /// could be started), and may take tasks itself with RunOne(). Returns when every task
  /// has returned.
  template <class Drive>
  void Run(std::size_t count, int helpers, const std::function<void(std::size_t)>& task, Drive drive) {
    std::lock_guard<std::mutex> one(m_submit);
    // Whatever this thread starts meanwhile (in a task, in poll(): a progress display may
    // let other work run, or in the callbacks of an ordered job) runs on it alone instead
    // of waiting for this job.
    InsideWorker() = true;
    struct Leave {
      ~Leave() { InsideWorker() = false; }
    } leave;
    const int available = Grow(helpers);
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_task = &task;
      m_count = count;
      m_next.store(0);
      m_done.store(0);
      m_maxJoin = std::min(helpers, available);
      m_joined = 0;
      m_open = available > 0;
      ++m_generation;
    }
    if (available > 0) m_wake.notify_all();
    drive(std::min(helpers, available));
    std::unique_lock<std::mutex> hold(m_lock);
    m_open = false;  // no worker joins this job any more
    m_finished.wait(hold, [&] { return m_active == 0 && m_done.load() == count; });
    m_task = nullptr;
  }

  /// Runs the next task of the current job on the calling thread; false when every task
  /// has been taken.
  bool RunOne() {
    const std::size_t i = m_next.fetch_add(1);
    if (i >= m_count) return false;
    (*m_task)(i);
    if (m_done.fetch_add(1) + 1 == m_count) {
      std::lock_guard<std::mutex> hold(m_lock);
      m_finished.notify_all();
    }
    return true;
  }

  std::size_t Done() const { return m_done.load(); }

 private:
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
      hold.unlock();
      while (RunOne()) {
      }
      hold.lock();
      if (--m_active == 0) m_finished.notify_all();
    }
  }

  static constexpr int kMaxWorkers = kMaxThreads - 1;  // and the thread that starts a job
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

int UsableCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int n = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
  if (n < 1) n = int(std::min(std::thread::hardware_concurrency(), unsigned(kMaxThreads)));
  return std::clamp(n, 1, kMaxThreads);
}

int ThreadCount() {
  if (const auto n = WholeNumberSetting("TAVO_THREADS", 1, kMaxThreads)) return int(*n);
  const int used = UsableCpus();
  WarnAboutSetting("TAVO_THREADS", 1, kMaxThreads, std::to_string(used) + (used == 1 ? " thread" : " threads"));
  return used;
}

bool& InsideWorker() {
  thread_local bool inside = false;
  return inside;
}

void RunParallel(std::size_t count, int threads, const std::function<void(std::size_t)>& task,
                 const std::function<void()>& poll) {
  // Without threads, or inside a job (a job does not wait for itself), the calling thread
  // does everything.
  if (threads <= 1 || count <= 1 || InsideWorker()) {
    for (std::size_t i = 0; i < count; ++i) {
      task(i);
      if (poll) poll();
    }
    if (poll && count == 0) poll();
    return;
  }
  Pool& pool = Pool::Get();
  if (!poll) {
    pool.Run(count, int(std::min<std::size_t>(std::size_t(threads), count)) - 1, task, [&](int) {
      while (pool.RunOne()) {
      }
    });
    return;
  }
  pool.Run(count, int(std::min<std::size_t>(std::size_t(threads), count)), task, [&](int workers) {
    if (workers == 0) {  // no thread could be started: this one does the work
      while (pool.RunOne()) poll();
      return;
    }
    while (pool.Done() < count) {
      poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  poll();
}

void RunOrdered(std::size_t count, int threads, const std::function<void(std::size_t)>& task,
                const std::function<void(std::size_t)>& before, const std::function<void(std::size_t)>& after) {
  if (threads <= 1 || count <= 1 || InsideWorker()) {
    for (std::size_t i = 0; i < count; ++i) {
      before(i);
      task(i);
      after(i);
    }
    return;
  }
  std::mutex lock;
  std::condition_variable finishedOne;
  std::vector<char> finished(count, 0);
  const std::function<void(std::size_t)> marked = [&](std::size_t i) {
    task(i);
    {
      std::lock_guard<std::mutex> hold(lock);
      finished[i] = 1;
    }
    finishedOne.notify_all();
  };
  Pool& pool = Pool::Get();
  pool.Run(count, int(std::min<std::size_t>(std::size_t(threads), count)) - 1, marked, [&](int) {
    for (std::size_t i = 0; i < count; ++i) {
      before(i);
      // While task(i) runs elsewhere, this thread takes on tasks not yet started.
      while (true) {
        {
          std::lock_guard<std::mutex> hold(lock);
          if (finished[i]) break;
        }
        if (!pool.RunOne()) {
          std::unique_lock<std::mutex> hold(lock);
          finishedOne.wait(hold, [&] { return finished[i] != 0; });
          break;
        }
      }
      after(i);
    }
  });
}
