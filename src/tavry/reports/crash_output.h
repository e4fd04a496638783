// The crash record: when the process dies of a fatal signal or an uncaught exception, a handler
// writes the message, the failing thread's backtrace and the calls in flight into "crash.log" in
// the settings folder, which the next run takes.
//
//   TakeCrashOutput(SettingsDir(), nullptr);   // the last run's record, then this run's file
//
// The text's layout is telemetry/crash_text.h's.
//
// Thread safety: TakeCrashOutput runs once at start-up.
#ifndef TAVRY_TAVRY_REPORTS_CRASH_OUTPUT_H_
#define TAVRY_TAVRY_REPORTS_CRASH_OUTPUT_H_

#include <functional>
#include <string>

namespace tavry {

// Takes what the last run left in "<folder>/crash.log" (through `take`, the problem store's, or,
// when there is none, by logging the crash and emptying the file), then points this run's crash
// output at that file (made 0600). A failure is logged and the program goes on without it.
void TakeCrashOutput(const std::string& folder,
                     const std::function<void(const std::string& path)>& take);

}  // namespace tavry

#endif  // TAVRY_TAVRY_REPORTS_CRASH_OUTPUT_H_
