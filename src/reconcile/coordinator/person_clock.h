// The time the person-level tasks read and wait on (the mailbox's periods, the rests of nodes
// that failed to answer), behind one seam so that a test steps hours of it without sleeping
// (manual_person_clock_test_util.h).
//
//   base::MutexLock lock(mu_);
//   clock.WaitUntil(mu_, lock, cv_, stop, clock.Now() + period, [&] { return woken_; });
//
// Thread safety: any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_PERSON_CLOCK_H_
#define TAVRY_RECONCILE_COORDINATOR_PERSON_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

#include "base/mutex.h"

namespace tavry::reconcile {

class PersonClock {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~PersonClock() = default;
  virtual Clock::time_point Now() const = 0;
  // Milliseconds since the Unix epoch.
  virtual int64_t UnixMillis() const = 0;
  // Waits on `cv` with `mu` held by `lock` until `done` holds, `stop` is requested or this clock
  // reaches `until`; whether `done` held. Whoever makes `done` true notifies `cv` under `mu`.
  virtual bool WaitUntil(base::Mutex& mu, base::MutexLock& lock, base::StopCondVar& cv,
                         std::stop_token stop, Clock::time_point until,
                         const std::function<bool()>& done) = 0;
};

// The steady clock and the wall clock.
std::shared_ptr<PersonClock> RealPersonClock();

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_PERSON_CLOCK_H_
