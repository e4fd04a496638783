#include "base/worker_pool.h"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "base/mutex.h"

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
  base::Mutex mu;
  base::CondVar finished;

  // Runs pieces until none are left.
  void Drain() {
    for (size_t i; (i = next.fetch_add(1)) < n;) {
      (*fn)(i);
      if (done.fetch_add(1) + 1 == n) {
        base::MutexLock lock(mu);
        finished.NotifyAll();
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
      base::MutexLock lock(mu_);
      for (size_t i = 0; i < helpers; ++i) queue_.push_back(job);
    }
    for (size_t i = 0; i < helpers; ++i) wake_.NotifyOne();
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
        base::MutexLock lock(mu_);
        wake_.Wait(lock, [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return !queue_.empty(); });
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      job->Drain();
    }
  }

  size_t size_;
  base::Mutex mu_;
  base::CondVar wake_;
  std::deque<std::shared_ptr<Job>> queue_ ABSL_GUARDED_BY(mu_);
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
  base::MutexLock lock(job->mu);
  job->finished.Wait(
      lock, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(job->mu) { return job->done.load() == n; });
}

}  // namespace tavry::base
