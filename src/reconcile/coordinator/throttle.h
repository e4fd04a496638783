// A throttle for work asked for often but wanted at most once per interval: the first request
// runs at once, later ones within the interval are gathered into one run when it has passed.
//
//   auto wait = throttle.Request(now);    // nullopt: a run is already scheduled
//   if (wait && *wait <= 0) Run(); else if (wait) timers.Start(*wait, [&] { throttle.Fired(
//       Clock::now()); Run(); });
//
// Its lock guards only its own fields and is never held while a run works, so runs may overlap.
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_THROTTLE_H_
#define TAVRY_RECONCILE_COORDINATOR_THROTTLE_H_

#include <chrono>
#include <optional>

#include "base/mutex.h"

namespace tavry::reconcile {

class Throttle {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Throttle(Clock::duration every) : every_(every) {}

  // Asks for a run at `now`: nullopt when one is scheduled already (the request is dropped);
  // zero when the last run began at least one interval ago (the run begins now); else how long
  // until one interval has passed since the last run, for which the run is now scheduled.
  std::optional<Clock::duration> Request(Clock::time_point now);
  // The scheduled run begins at `now`.
  void Fired(Clock::time_point now);

 private:
  const Clock::duration every_;
  base::Mutex mu_;
  bool ran_ ABSL_GUARDED_BY(mu_) = false;
  bool scheduled_ ABSL_GUARDED_BY(mu_) = false;
  Clock::time_point last_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_THROTTLE_H_
