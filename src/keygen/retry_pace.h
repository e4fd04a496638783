// How soon a task that found nothing to do may run again: after each fruitless run the wait
// doubles, from `first` up to `most`; a fruitful run ends the waiting. Two devices each waiting
// for the other's keyring would otherwise ask each other without pause.
//
//   RetryPace pace(std::chrono::seconds(5), std::chrono::minutes(10));
//   if (!pace.Due(now)) return;
//   pace.Ran(found_something, now);
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_KEYGEN_RETRY_PACE_H_
#define TAVRY_KEYGEN_RETRY_PACE_H_

#include <chrono>

#include "base/mutex.h"

namespace tavry::keygen {

class RetryPace {
 public:
  using Clock = std::chrono::steady_clock;

  // REQUIRES: 0 < first <= most.
  RetryPace(Clock::duration first, Clock::duration most) : first_(first), most_(most) {}

  // Whether a run may start at `now`.
  bool Due(Clock::time_point now) const;
  // Records a run that ended at `now`; `fruitful`: it found what it looked for.
  void Ran(bool fruitful, Clock::time_point now);

 private:
  const Clock::duration first_, most_;
  mutable base::Mutex mu_;
  Clock::duration wait_ ABSL_GUARDED_BY(mu_){0};
  Clock::time_point next_ ABSL_GUARDED_BY(mu_){};
};

}  // namespace tavry::keygen

#endif  // TAVRY_KEYGEN_RETRY_PACE_H_
