// The time a session measures its silences and keepalive ticks by: the steady clock in use, a
// clock of the test's own in the keepalive tests.
//
// Thread safety: every method may be called from any thread.
#ifndef TAVRY_VSYNC_SESSION_SESSION_CLOCK_H_
#define TAVRY_VSYNC_SESSION_SESSION_CLOCK_H_

#include <chrono>
#include <stop_token>

namespace tavry::vsync {

class SessionClock {
 public:
  using Time = std::chrono::steady_clock::time_point;
  virtual ~SessionClock() = default;
  virtual Time Now() const = 0;
  // Returns true at `at`, false as soon as `stop` is requested.
  virtual bool SleepUntil(Time at, std::stop_token stop) = 0;
};

// The process's steady clock; one instance serves every session.
SessionClock& SteadySessionClock();

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_SESSION_SESSION_CLOCK_H_
