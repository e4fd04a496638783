/*
 * Implements the sync clock on the steady clock, the vault's timers and its background handlers.
 * Tickers wait on a fixed grid of due times, while a delayed call passes from a timer to a
 * handler.
 */
#include "reconcile/coordinator/sync/sync_clock.h"

#include <condition_variable>
#include <mutex>

#include "base/clock.h"
#include "reconcile/coordinator/background_handlers.h"
#include "reconcile/coordinator/vault_timers.h"

namespace tavry::reconcile {
namespace {

class RealTicker final : public SyncTicker {
 public:
  explicit RealTicker(SyncClock::Clock::duration period)
      : period_(period), next_(SyncClock::Clock::now() + period) {}

  // With a 60 s period and a tick due at 120 s, an owner busy until 250 s gets that tick at once,
  // and the next is due at 300 s. The period must be positive, or the catch-up loop would not end.
  bool Wait(std::stop_token stop) override {
    std::unique_lock<std::mutex> lock(mu_);
    // Nothing notifies but the stop: the wait ends at the due time or on the stop.
    cv_.wait_until(lock, stop, next_, [] { return false; });
    // A stop wins over a tick that is due at the same moment.
    if (stop.stop_requested()) return false;
    // Ticks missed while the owner was busy collapse into the one being taken now.
    const auto now = SyncClock::Clock::now();
    while (next_ <= now) next_ += period_;
    return true;
  }

 private:
  const SyncClock::Clock::duration period_;
  SyncClock::Clock::time_point next_;
  std::mutex mu_;
  std::condition_variable_any cv_;
};

class Real final : public SyncClock {
 public:
  Real(VaultTimers& timers, BackgroundHandlers& handlers) : timers_(timers), handlers_(handlers) {}

  Clock::time_point Now() const override { return Clock::now(); }
  int64_t UnixMillis() const override { return base::NowUnixMillis(); }
  void After(Clock::duration delay, std::function<void()> fn) override {
    // Rounded up so that the call doesn't come early: 1.2 ms waits 2 ms. The callback captures the
    // handlers, not this clock.
    timers_.Start(std::chrono::ceil<std::chrono::milliseconds>(delay),
                  [&handlers = handlers_, fn = std::move(fn)] { handlers.Start(fn); });
  }
  std::unique_ptr<SyncTicker> NewTicker(Clock::duration period) override {
    return std::make_unique<RealTicker>(period);
  }

 private:
  VaultTimers& timers_;
  BackgroundHandlers& handlers_;
};

}  // namespace

std::unique_ptr<SyncClock> RealSyncClock(VaultTimers& timers, BackgroundHandlers& handlers) {
  return std::make_unique<Real>(timers, handlers);
}

}  // namespace tavry::reconcile
