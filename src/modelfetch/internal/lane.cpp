/*
 * Runs a step over queued blocks on one background task. Push, Drain and Run share the queue, the
 * busy flag and the first failure under one mutex, and one condition variable wakes both sides.
 */
#include "modelfetch/internal/lane.h"

namespace tavry::modelfetch::internal {

Lane::~Lane() {
  if (task_.joinable()) {
    task_.request_stop();
    task_.join();
  }
}

std::optional<base::Error> Lane::Push(Block block) {
  if (!task_.joinable()) task_ = std::jthread([this](std::stop_token stop) { Run(stop); });
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return queue_.size() < depth_ || failed_; });
  if (failed_) return failed_;
  queue_.push_back(std::move(block));
  changed_.notify_all();
  return std::nullopt;
}

std::optional<base::Error> Lane::Drain() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return (queue_.empty() && !busy_) || failed_; });
  return failed_;
}

void Lane::Run(std::stop_token stop) {
  std::unique_lock lock(mu_);
  for (;;) {
    // A stop request ends the wait even with blocks queued; the loop then works through them and
    // returns once the queue is empty.
    changed_.wait(lock, stop, [&] { return !queue_.empty(); });
    if (queue_.empty()) return;  // stopped with nothing left
    Block block = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    // After a failure blocks are still popped, so the queue empties.
    bool skip = failed_.has_value();
    // The step runs unlocked so that Push can queue more meanwhile.
    lock.unlock();
    std::optional<base::Error> failure = skip ? std::nullopt : step_(*block);
    lock.lock();
    busy_ = false;
    if (failure && !failed_) failed_ = failure;
    changed_.notify_all();
  }
}

}  // namespace tavry::modelfetch::internal
