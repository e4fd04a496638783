// The time background model work waits by: the index loop's pauses, the retry pauses of model
// downloads and the re-ranker's reaper. Tests hand in a clock of their own, so hours of waiting
// take no time.
//
//   WaitClock& clock = SystemWaitClock();
//   if (!clock.Wait(stop, std::chrono::seconds(5))) return;   // stopped meanwhile
//
// Thread safety: implementations may be used from any number of threads at once.
#ifndef TAVRY_TAVRY_HOST_WAIT_CLOCK_H_
#define TAVRY_TAVRY_HOST_WAIT_CLOCK_H_

#include <chrono>
#include <stop_token>

namespace tavry {

class WaitClock {
 public:
  using Clock = std::chrono::steady_clock;
  virtual ~WaitClock() = default;
  virtual Clock::time_point Now() = 0;
  // Waits `d`, ending early once `stop` is requested; false when it was.
  virtual bool Wait(std::stop_token stop, Clock::duration d) = 0;
};

// The steady clock; lives for the whole process.
WaitClock& SystemWaitClock();

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_WAIT_CLOCK_H_
