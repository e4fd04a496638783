// The calls of the page still running, for two readers: the slow-call watchdog, which logs a call
// that has not returned in 15 s (the first time with a dump of the process's threads, later in one
// line), and the crash writer, which lists them from a signal handler.
//
//   auto stop = WatchCall("PushEdit");
//   ... the call ...
//   stop();   // exactly once, when the call returns
//
// Thread safety: every function may be called from any thread; CallsInFlightForCrash is
// async-signal-safe.
#ifndef TAVRY_TAVRY_REPORTS_SLOW_CALLS_H_
#define TAVRY_TAVRY_REPORTS_SLOW_CALLS_H_

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace tavry {

inline constexpr std::chrono::seconds kSlowCall{15};

std::function<void()> WatchCall(std::string_view name);

// The watchdog's limit; for tests.
void SetSlowCallLimit(std::chrono::milliseconds limit);

// The process's threads (name, state, what each waits in) and the calls in flight with their
// ages, at most 1 MiB.
std::string TaskDump();

// Writes "  <name> for <seconds>s\n" for each call in flight to the descriptor, using only
// async-signal-safe calls. Names longer than 47 bytes are cut.
void CallsInFlightForCrash(int fd);

}  // namespace tavry

#endif  // TAVRY_TAVRY_REPORTS_SLOW_CALLS_H_
