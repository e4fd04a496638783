#include "vsync/session/task_pool.h"

#include <utility>

namespace tavry::vsync {

bool TaskPool::Post(std::function<void()> task) {
  std::lock_guard lock(mu_);
  if (stopped_ || queue_.size() >= max_queued_) return false;
  queue_.push_back(std::move(task));
  if (idle_ == 0 && workers_.size() < max_workers_) {
    workers_.emplace_back([this] { Work(); });
  } else {
    wake_.notify_one();
  }
  return true;
}

void TaskPool::Stop() {
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(mu_);
    stopped_ = true;
    queue_.clear();
    workers.swap(workers_);
  }
  wake_.notify_all();
  for (std::thread& worker : workers) worker.join();
}

void TaskPool::Work() {
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    wake_.wait(lock, [this] { return stopped_ || !queue_.empty(); });
    --idle_;
    if (stopped_) return;
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace tavry::vsync
