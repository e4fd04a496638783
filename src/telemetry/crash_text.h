// The text of the crash file ("crash.log"), which the dying process writes from its fatal-signal
// and terminate handlers and the next run reads back into a problem record. Both sides meet here.
//
//   fatal error: unexpected signal SIGSEGV      the message: "fatal error: ..." or "panic: ..."
//   [signal SIGSEGV]                            skipped when reading
//                                               a blank line
//   thread 4711 [crashed]:                      a trace header: "thread ", its name, ":" at the end
//   ./tavry(+0x1234)[0x55d...]                  the trace, up to the next blank line
//
//   ParsedCrash c = ParseCrash(text);   // c.message, c.stack (the first trace), c.found
//
// Thread safety: pure functions.
#ifndef TAVRY_TELEMETRY_CRASH_TEXT_H_
#define TAVRY_TELEMETRY_CRASH_TEXT_H_

#include <string>
#include <string_view>

namespace tavry::telemetry {

// The start of every trace header line; the line ends with ':'.
inline constexpr std::string_view kTraceHeaderStart = "thread ";

bool IsTraceHeader(std::string_view line);

struct ParsedCrash {
  std::string message;
  std::string stack;
  bool found = false;
};

// The first fatal message of `text` (a line beginning "panic: " or "fatal error: ", or one
// beginning "runtime: " that holds "fatal") with its following lines up to the first trace header,
// blank and "[signal" lines left out, trimmed; and the first trace, header included, up to the
// next blank line. Any text, valid UTF-8 or not, gives an answer; found is false without a fatal
// message.
ParsedCrash ParseCrash(std::string_view text);

}  // namespace tavry::telemetry

#endif  // TAVRY_TELEMETRY_CRASH_TEXT_H_
