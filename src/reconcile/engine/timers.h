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
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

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

  std::mutex mu_;
  std::condition_variable_any wake_;
  std::multimap<Clock::time_point, uint64_t> due_;                               // guarded by mu_
  std::map<uint64_t, std::pair<Clock::time_point, std::function<void()>>> fns_;  // guarded by mu_
  uint64_t next_ = 1;                                                            // guarded by mu_
  std::jthread thread_;  // last: starts once the fields above exist
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_ENGINE_TIMERS_H_
