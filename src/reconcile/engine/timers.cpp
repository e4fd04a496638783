/*
 * Each pending timer is held twice, by due time and by id, and both entries change under one lock.
 * The loop sleeps until the earliest due time, then looks again from the top, so an early wake-up
 * fires nothing.
 */
#include "reconcile/engine/timers.h"

namespace tavry::reconcile {

Timers::Timers() : thread_([this](std::stop_token stop) { Loop(stop); }) {}

Timers::~Timers() {
  thread_.request_stop();
  wake_.NotifyAll();
}

uint64_t Timers::Start(Clock::duration delay, std::function<void()> fn) {
  base::MutexLock guard(mu_);
  const uint64_t id = next_++;
  const Clock::time_point at = Clock::now() + delay;
  due_.emplace(at, id);
  fns_.emplace(id, std::pair(at, std::move(fn)));
  wake_.NotifyAll();
  return id;
}

void Timers::Stop(uint64_t id) {
  base::MutexLock guard(mu_);
  auto it = fns_.find(id);
  if (it == fns_.end()) return;
  // Timers can share a due time, so the id picks the entry to erase.
  auto [first, last] = due_.equal_range(it->second.first);
  for (auto d = first; d != last; ++d) {
    if (d->second == id) {
      due_.erase(d);
      break;
    }
  }
  // The loop isn't woken: at the old time it just finds a later timer or none.
  fns_.erase(it);
}

void Timers::Loop(std::stop_token stop) {
  base::MutexLock lock(mu_);
  while (!stop.stop_requested()) {
    if (due_.empty()) {
      wake_.Wait(lock, stop, [this]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return !due_.empty(); });
      continue;
    }
    auto next = due_.begin();
    if (next->first > Clock::now()) {
      // A copy: the entry may be stopped, and freed, while this waits.
      const Clock::time_point at = next->first;
      const uint64_t seen = next_;  // a timer started meanwhile may be due sooner
      wake_.WaitUntil(lock, stop, at,
                      [this, seen]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) { return next_ != seen; });
      continue;
    }
    const uint64_t id = next->second;
    // Both entries go before the unlock, so a Stop during the callback finds nothing to erase.
    due_.erase(next);
    auto it = fns_.find(id);
    if (it == fns_.end()) continue;
    std::function<void()> fn = std::move(it->second.second);
    fns_.erase(it);
    // Start and Stop take this lock, so a callback calling them would otherwise deadlock.
    lock.Unlock();
    fn();
    lock.Lock();
  }
}

}  // namespace tavry::reconcile
