// The crash record: when the process dies of a fatal signal or an uncaught exception, a handler
// writes the message, the failing thread's backtrace and the calls in flight into "crash.log" in
// the settings folder, which the next run takes.
//
//   TakeCrashOutput(SettingsDir(), nullptr);   // the last run's record, then this run's file
//
// The text reads: a line "fatal error: ..." (or "panic: ..." for an exception), a bracketed
// "[signal ...]" line, a blank line, then each trace beginning with a header line "thread ...:"
// and ending at a blank line.
//
// Thread safety: TakeCrashOutput runs once at start-up; ParseCrash is a pure function.
#ifndef TAVRY_TAVRY_CRASH_OUTPUT_H_
#define TAVRY_TAVRY_CRASH_OUTPUT_H_

#include <functional>
#include <string>
#include <string_view>

namespace tavry {

struct ParsedCrash {
  std::string message;
  std::string stack;
  bool found = false;
};
ParsedCrash ParseCrash(std::string_view text);

// Takes what the last run left in "<folder>/crash.log" (through `take`, the problem store's, or,
// when there is none, by logging the crash and emptying the file), then points this run's crash
// output at that file (made 0600). A failure is logged and the program goes on without it.
void TakeCrashOutput(const std::string& folder,
                     const std::function<void(const std::string& path)>& take);

}  // namespace tavry

#endif  // TAVRY_TAVRY_CRASH_OUTPUT_H_
