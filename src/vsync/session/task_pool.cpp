/*
 * Starts workers on demand and hands them tasks through one queue, whose mutex also guards the
 * idle count and the stop flag.
 */
#include "vsync/session/task_pool.h"

#include <utility>

#include "base/mutex.h"

namespace tavry::vsync {

bool TaskPool::Post(std::function<void()> task) {
  base::MutexLock lock(mu_);
  if (stopped_ || queue_.size() >= max_queued_) return false;
  queue_.push_back(std::move(task));
  if (idle_ == 0 && workers_.size() < max_workers_) {
    workers_.emplace_back([this] { Work(); });
  } else {
    wake_.NotifyOne();
  }
  return true;
}

void TaskPool::Stop() {
  std::vector<std::thread> workers;
  {
    base::MutexLock lock(mu_);
    stopped_ = true;
    queue_.clear();
    // Taken out under the lock but joined without it, since a worker needs the lock to see
    // `stopped_` and leave.
    workers.swap(workers_);
  }
  wake_.NotifyAll();
  for (std::thread& worker : workers) worker.join();
}

void TaskPool::Work() {
  base::MutexLock lock(mu_);
  for (;;) {
    ++idle_;
    wake_.Wait(lock,
               [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return stopped_ || !queue_.empty(); });
    --idle_;
    if (stopped_) return;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    // Released so that a running task can itself call Post.
    lock.Unlock();
    task();
    lock.Lock();
  }
}

}  // namespace tavry::vsync
