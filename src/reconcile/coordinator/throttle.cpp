/*
 * Decides under the lock whether a request runs now, is dropped or is scheduled, then acts with
 * the lock released.
 */
#include "reconcile/coordinator/throttle.h"

namespace tavry::reconcile {

void Throttle::Request(Clock::duration interval, std::function<void()> action) {
  auto wait = Request(clock_->Now(), interval);
  if (!wait) return;
  if (*wait <= Clock::duration::zero()) return spawn_(std::move(action));
  clock_->After(*wait, [this, action = std::move(action)] {
    // Fired comes before the action, so a request made while it works can schedule the next run.
    Fired(clock_->Now());
    action();
  });
}

std::optional<Throttle::Clock::duration> Throttle::Request(Clock::time_point now,
                                                           Clock::duration every) {
  base::MutexLock guard(mu_);
  if (scheduled_) return std::nullopt;
  if (!ran_ || now - last_ >= every) {
    ran_ = true;
    last_ = now;
    return Clock::duration::zero();
  }
  scheduled_ = true;
  // Last run at 1000 ms, interval 1 s, request at 1500 ms: 500 ms to wait.
  return last_ + every - now;
}

void Throttle::Fired(Clock::time_point now) {
  base::MutexLock guard(mu_);
  scheduled_ = false;
  ran_ = true;
  last_ = now;
}

}  // namespace tavry::reconcile
