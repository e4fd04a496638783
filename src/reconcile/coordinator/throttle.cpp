#include "reconcile/coordinator/throttle.h"

namespace tavry::reconcile {

std::optional<Throttle::Clock::duration> Throttle::Request(Clock::time_point now) {
  base::MutexLock guard(mu_);
  if (scheduled_) return std::nullopt;
  if (!ran_ || now - last_ >= every_) {
    ran_ = true;
    last_ = now;
    return Clock::duration::zero();
  }
  scheduled_ = true;
  return last_ + every_ - now;
}

void Throttle::Fired(Clock::time_point now) {
  base::MutexLock guard(mu_);
  scheduled_ = false;
  ran_ = true;
  last_ = now;
}

}  // namespace tavry::reconcile
