#include "appshell/call_pool.h"

#include <utility>

#include "base/mutex.h"

namespace tavry::appshell {

CallPool::~CallPool() {
  std::vector<std::thread> threads;
  {
    base::MutexLock lock(mu_);
    stopping_ = true;
    threads.swap(threads_);
  }
  cv_.NotifyAll();
  for (std::thread& t : threads) t.join();
}

void CallPool::Submit(std::function<void()> work) {
  base::MutexLock lock(mu_);
  queue_.push_back(std::move(work));
  // Idle threads already woken for earlier work are not free for this one.
  if (idle_ < queue_.size() && threads_.size() < max_threads_) {
    threads_.emplace_back([this] { Loop(); });
  }
  cv_.NotifyOne();
}

void CallPool::Loop() {
  base::MutexLock lock(mu_);
  for (;;) {
    ++idle_;
    cv_.Wait(lock,
             [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;  // stopping, and nothing left to run
    std::function<void()> work = std::move(queue_.front());
    queue_.pop_front();
    lock.Unlock();
    work();
    lock.Lock();
  }
}

}  // namespace tavry::appshell
