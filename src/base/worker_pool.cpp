#include "base/worker_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tavry::base {

size_t Processors() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<size_t>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {

// Set in a child made by fork(), which holds a copy of the pool's locks, taken or not, and none of
// its threads: touching them there can block for good. That includes the guard of the pool's
// construction, which a fork during the first call copies as taken, so the flag lives outside it.
std::atomic<bool> in_forked_child{false};
[[maybe_unused]] const int fork_handler_registered = pthread_atfork(
    nullptr, nullptr, [] { in_forked_child.store(true, std::memory_order_relaxed); });

// One call's pieces, taken one at a time by whichever thread comes first.
struct Job {
  const std::function<void(size_t)>* fn;
  size_t n;
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::mutex mu;
  std::condition_variable finished;

  // Runs pieces until none are left.
  void Drain() {
    for (size_t i; (i = next.fetch_add(1)) < n;) {
      (*fn)(i);
      if (done.fetch_add(1) + 1 == n) {
        std::lock_guard lock(mu);
        finished.notify_all();
      }
    }
  }
};

// Workers live as long as the process; they are detached so that exit never waits on them.
class Pool {
 public:
  static Pool& Get() {
    static Pool* pool = new Pool(Processors());  // never destroyed: workers may outlive statics
    return *pool;
  }

  // Asks up to `helpers` idle workers to join `job`.
  void Offer(const std::shared_ptr<Job>& job, size_t helpers) {
    {
      std::lock_guard lock(mu_);
      for (size_t i = 0; i < helpers; ++i) queue_.push_back(job);
    }
    for (size_t i = 0; i < helpers; ++i) wake_.notify_one();
  }

  size_t size() const { return size_; }

 private:
  explicit Pool(size_t size) : size_(size) {
    for (size_t i = 0; i < size_; ++i) std::thread([this] { Work(); }).detach();
  }

  void Work() {
    for (;;) {
      std::shared_ptr<Job> job;
      {
        std::unique_lock lock(mu_);
        wake_.wait(lock, [this] { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job->Drain();
    }
  }

  size_t size_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> queue_;  // guarded by mu_
};

}  // namespace

void ParallelFor(size_t n, const std::function<void(size_t)>& fn) {
  if (n == 0) return;
  size_t threads = std::min(n, Processors());
  if (threads <= 1 || in_forked_child.load(std::memory_order_relaxed)) {
    for (size_t i = 0; i < n; ++i) fn(i);
    return;
  }
  auto job = std::make_shared<Job>();
  job->fn = &fn;
  job->n = n;
  Pool& pool = Pool::Get();
  pool.Offer(job, std::min(threads - 1, pool.size()));
  job->Drain();
  std::unique_lock lock(job->mu);
  job->finished.wait(lock, [&] { return job->done.load() == n; });
}

}  // namespace tavry::base
