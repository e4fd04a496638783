/*
 * Spaces out fruitless runs by keeping the current wait and the next due time under one lock.
 */
#include "keygen/retry_pace.h"

#include <algorithm>

namespace tavry::keygen {

bool RetryPace::Due(Clock::time_point now) const {
  base::MutexLock lock(mu_);
  return now >= next_;
}

void RetryPace::Ran(bool fruitful, Clock::time_point now) {
  base::MutexLock lock(mu_);
  if (fruitful) {
    wait_ = Clock::duration(0);
    next_ = Clock::time_point{};
    return;
  }
  // With 5 s and 10 min: 5, 10, 20 up to 320, then 600 s.
  wait_ = wait_ == Clock::duration(0) ? first_ : std::min(wait_ * 2, most_);
  next_ = now + wait_;
}

}  // namespace tavry::keygen
