/*
 * Keeps the process-wide log level in one atomic cell and translates between words and levels.
 */
#include "vlog/vlog.h"

#include <absl/strings/ascii.h>

#include <atomic>

#include "base/trim_space.h"

namespace tavry::vlog {
namespace {

std::atomic<Level> current_level{0};

}  // namespace

ParsedLevel ParseLevel(std::string_view word) {
  std::string w(base::TrimSpace(word));
  absl::AsciiStrToLower(&w);
  if (w == "info" || w == "normal") return {kInfo, true};
  if (w == "debug" || w == "trace" || w == "verbose") return {kDebug, true};
  return {kInfo, false};
}

std::string LevelString(Level level) { return level == kDebug ? "debug" : "info"; }

// Relaxed order is enough, as the level guards no other data; another thread may see the old level
// for a moment.
void SetLevel(Level level) { current_level.store(level, std::memory_order_relaxed); }

Level Current() { return current_level.load(std::memory_order_relaxed); }

}  // namespace tavry::vlog
