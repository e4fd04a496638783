// The process's one logger: lines on standard error, each prefixed with the local date and time
// ("2006/01/02 15:04:05 ") and ended by a newline when the message has none. Callers put their
// area tag first ("[sync] ...").
//
//   base::Log("[index] rebuilt");
//   base::Logf("[sync] pushed {} changes", n);
//
// Thread safety: lines from any thread are written whole, one at a time.
#ifndef TAVRY_BASE_LOG_H_
#define TAVRY_BASE_LOG_H_

#include <fmt/format.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tavry::base {

void Log(std::string_view message);

template <typename... Args>
void Logf(fmt::format_string<Args...> format, Args&&... args) {
  Log(fmt::format(format, std::forward<Args>(args)...));
}

// Sends every later line (prefix and newline included) to `sink` instead of standard error; an
// empty function restores standard error. For tests.
void SetLogSink(std::function<void(std::string_view line)> sink);

}  // namespace tavry::base

#endif  // TAVRY_BASE_LOG_H_
