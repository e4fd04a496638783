// The switch between the normal and the verbose log, one atomic cell for the whole process.
//
//   vlog::Debugf("[sync] pushed {} changes in {} ms", n, ms);   // only at level "debug"
//   if (vlog::Debugging()) { ...gather costly diagnostics... }
//
// Lines go through the process logger (base/log.h). At the normal level Debugf costs one atomic
// load: nothing is formatted.
#ifndef TAVRY_VLOG_VLOG_H_
#define TAVRY_VLOG_VLOG_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "base/log.h"

namespace tavry::vlog {

// 0 is the normal level ("info"), 1 the verbose one ("debug").
using Level = int32_t;
inline constexpr Level kInfo = 0;
inline constexpr Level kDebug = 1;

struct ParsedLevel {
  Level level;
  bool known;
};

// Trimmed and lower-cased: "info" and "normal" are 0; "debug", "trace" and "verbose" are 1; any
// other word (the empty one included) is 0 and not known.
ParsedLevel ParseLevel(std::string_view word);

// "debug" for level 1, "info" for any other level.
std::string LevelString(Level level);

void SetLevel(Level level);
Level Current();
inline bool Debugging() { return Current() > 0; }

// At level 1 or above, one line through the process logger; below it nothing.
template <typename... Args>
void Debugf(fmt::format_string<Args...> format, Args&&... args) {
  if (!Debugging()) return;
  base::Log(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace tavry::vlog

#endif  // TAVRY_VLOG_VLOG_H_
