// The throttler: work asked for often (once per committed note) but wanted at most once per
// interval. The first request runs at once, later ones within the interval are gathered into one
// run when it has passed, measured from the start of the previous run; at most one run is pending.
//
//   Throttle push(clock, spawn);
//   push.Request(pace->push_send, [this] { PushUnsent(); });   // never on the caller's task
//
// Its lock guards only its own fields and is never held while a run works, so runs may overlap.
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_THROTTLE_H_
#define TAVRY_RECONCILE_COORDINATOR_THROTTLE_H_

#include <chrono>
#include <functional>
#include <optional>

#include "base/mutex.h"
#include "reconcile/coordinator/sync/sync_clock.h"

namespace tavry::reconcile {

class Throttle {
 public:
  using Clock = std::chrono::steady_clock;
  // Starts a function on a task of its own.
  using Spawn = std::function<void(std::function<void()>)>;

  // The rule alone: Request(now, every) and Fired.
  Throttle() = default;
  // `clock` outlives the throttle; `spawn` starts an immediate run.
  Throttle(SyncClock& clock, Spawn spawn) : clock_(&clock), spawn_(std::move(spawn)) {}

  // Asks for one run of `action`: started at once on a task of its own, folded into the run
  // already scheduled, or scheduled on the clock for the end of the interval, where it runs on
  // the clock's task. Needs the clock and spawn of the second constructor.
  void Request(Clock::duration interval, std::function<void()> action);

  // The rule. Asks for a run at `now`: nullopt when one is scheduled already (the request is
  // dropped); zero when the last run began at least `every` ago (the run begins now); else how
  // long until `every` has passed since the last run, for which the run is now scheduled.
  std::optional<Clock::duration> Request(Clock::time_point now, Clock::duration every);
  // The scheduled run begins at `now`.
  void Fired(Clock::time_point now);

 private:
  SyncClock* clock_ = nullptr;
  Spawn spawn_;
  base::Mutex mu_;
  bool ran_ ABSL_GUARDED_BY(mu_) = false;
  bool scheduled_ ABSL_GUARDED_BY(mu_) = false;
  Clock::time_point last_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_THROTTLE_H_
