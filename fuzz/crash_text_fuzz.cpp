// A crash file as the next run finds it: what reads as a crash has a message that begins with a
// fatal-error mark, and a trace that begins at a trace header and holds no blank line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "telemetry/crash_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  tavry::telemetry::ParsedCrash crash = tavry::telemetry::ParseCrash(text);
  if (!crash.found) {
    if (!crash.message.empty() || !crash.stack.empty()) std::abort();
    return 0;
  }
  const std::string& m = crash.message;
  // Trimmed: "panic: " with nothing after it reads as "panic:".
  bool marked = m.rfind("panic:", 0) == 0 || m.rfind("fatal error:", 0) == 0 ||
                (m.rfind("runtime: ", 0) == 0 && m.find("fatal") != std::string::npos);
  if (!marked) std::abort();
  const std::string& s = crash.stack;
  if (!s.empty() && (s.compare(0, 7, "thread ") != 0 || s.find("\n\n") != std::string::npos)) {
    std::abort();
  }
  if (s.size() > size || m.size() > size) std::abort();
  return 0;
}
