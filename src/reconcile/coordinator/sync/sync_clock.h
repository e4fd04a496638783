// The time the sync side reads, its delayed calls and the sync loop's ticker, behind one seam so
// that a test steps minutes of ticks without sleeping (manual_sync_clock_test_util.h).
//
//   std::unique_ptr<SyncTicker> ticker = clock.NewTicker(std::chrono::seconds(60));
//   while (ticker->Wait(stop)) Tick();          // false once `stop` is requested
//   clock.After(std::chrono::seconds(46), [] { ... });   // fire and forget
//
// A ticker drops ticks that fall due while its owner is busy, keeping at most one: after a long
// round the loop takes one tick at once and the next one on the period's grid.
//
// Thread safety: any thread. A ticker belongs to the one task that waits on it.
#ifndef TAVRY_RECONCILE_COORDINATOR_SYNC_SYNC_CLOCK_H_
#define TAVRY_RECONCILE_COORDINATOR_SYNC_SYNC_CLOCK_H_

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <stop_token>

namespace tavry::reconcile {

class BackgroundHandlers;
class VaultTimers;

class SyncTicker {
 public:
  virtual ~SyncTicker() = default;
  // Waits for the next tick; false when `stop` was requested first.
  virtual bool Wait(std::stop_token stop) = 0;
};

class SyncClock {
 public:
  using Clock = std::chrono::steady_clock;

  virtual ~SyncClock() = default;
  virtual Clock::time_point Now() const = 0;
  // Milliseconds since the Unix epoch.
  virtual int64_t UnixMillis() const = 0;
  // Runs `fn` once `delay` has passed, on a task that is not the caller's; never cancelled, but
  // dropped once the vault closes.
  virtual void After(Clock::duration delay, std::function<void()> fn) = 0;
  virtual std::unique_ptr<SyncTicker> NewTicker(Clock::duration period) = 0;
};

// The real clock. A delayed call waits on the vault's timers and then runs as a counted handler,
// so that a slow call never holds up the timers; both outlive the clock.
std::unique_ptr<SyncClock> RealSyncClock(VaultTimers& timers, BackgroundHandlers& handlers);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SYNC_SYNC_CLOCK_H_
