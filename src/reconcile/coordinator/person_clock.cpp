/*
 * Implements the clock seam on real time: deadlines run on the steady clock, so setting the wall
 * clock does not move them, while UnixMillis reads the wall clock.
 */
#include "reconcile/coordinator/person_clock.h"

#include "base/clock.h"

namespace tavry::reconcile {
namespace {

class RealClock final : public PersonClock {
 public:
  Clock::time_point Now() const override { return Clock::now(); }
  int64_t UnixMillis() const override { return base::NowUnixMillis(); }
  bool WaitUntil(base::Mutex&, base::MutexLock& lock, base::StopCondVar& cv, std::stop_token stop,
                 Clock::time_point until, const std::function<bool()>& done) override {
    return cv.WaitUntil(lock, std::move(stop), until, done);
  }
};

}  // namespace

std::shared_ptr<PersonClock> RealPersonClock() {
  // Built once at the first call, even when threads race for it; later callers share it.
  static const std::shared_ptr<PersonClock> clock = std::make_shared<RealClock>();
  return clock;
}

}  // namespace tavry::reconcile
