/*
 * Backs the shared wait clock with steady_clock and base::SleepCtx, through one instance that is
 * made on first use and never deleted.
 */
#include "tavry/host/wait_clock.h"

#include "base/context.h"

namespace tavry {
namespace {

class SystemClock final : public WaitClock {
 public:
  Clock::time_point Now() override { return Clock::now(); }
  bool Wait(std::stop_token stop, Clock::duration d) override { return base::SleepCtx(stop, d); }
};

}  // namespace

WaitClock& SystemWaitClock() {
  static SystemClock* clock = new SystemClock;
  return *clock;
}

}  // namespace tavry
