#include "vsync/session/session_clock.h"

#include <condition_variable>
#include <mutex>

namespace tavry::vsync {
namespace {

class SteadyClock final : public SessionClock {
 public:
  Time Now() const override { return std::chrono::steady_clock::now(); }
  bool SleepUntil(Time at, std::stop_token stop) override {
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait_until(lock, stop, at, [] { return false; });
    return !stop.stop_requested();
  }
};

}  // namespace

SessionClock& SteadySessionClock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace tavry::vsync
