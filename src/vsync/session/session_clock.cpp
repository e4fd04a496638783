/*
 * Implements the clock in use with the standard steady clock and a sleep that a stop request cuts
 * short.
 */
#include "vsync/session/session_clock.h"

#include "base/mutex.h"

namespace tavry::vsync {
namespace {

class SteadyClock final : public SessionClock {
 public:
  Time Now() const override { return std::chrono::steady_clock::now(); }
  bool SleepUntil(Time at, std::stop_token stop) override {
    base::Mutex mu;
    base::StopCondVar cv;
    base::MutexLock lock(mu);
    // The predicate stays false, so only the time or the stop ends the wait.
    cv.WaitUntil(lock, stop, at, []() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu) { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

SessionClock& SteadySessionClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace tavry::vsync
