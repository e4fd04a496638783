// One task that runs callbacks after their delays: the engine's deferred absorbs and held writes.
//
//   uint64_t t = timers.Start(std::chrono::seconds(60), [this, id] { Checkpoint(id); });
//   timers.Stop(t);   // a timer already fired or stopped: nothing
//
// Callbacks run one at a time on the timers' own task, never under a lock the caller of Start or
// Stop holds. A callback whose timer was stopped before its time never runs; one that is already
// running when Stop is called finishes (callers find their entry gone and do nothing).
//
// Thread safety: Start and Stop may be called from any thread, also from a callback.
#ifndef TAVRY_RECONCILE_ENGINE_TIMERS_H_
#define TAVRY_RECONCILE_ENGINE_TIMERS_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <thread>

#include "base/mutex.h"

namespace tavry::reconcile {

class Timers {
 public:
  using Clock = std::chrono::steady_clock;

  Timers();
  // Stops every pending timer and waits for a running callback.
  ~Timers();
  Timers(const Timers&) = delete;
  Timers& operator=(const Timers&) = delete;

  uint64_t Start(Clock::duration delay, std::function<void()> fn);
  void Stop(uint64_t id);

 private:
  void Loop(std::stop_token stop);

  base::Mutex mu_;
  base::StopCondVar wake_;
  std::multimap<Clock::time_point, uint64_t> due_ ABSL_GUARDED_BY(mu_);
  std::map<uint64_t, std::pair<Clock::time_point, std::function<void()>>> fns_ ABSL_GUARDED_BY(mu_);
  uint64_t next_ ABSL_GUARDED_BY(mu_) = 1;
  std::jthread thread_;  // last: starts once the fields above exist
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_TIMERS_H_
