/*
 * Formats ids and ages into short strings, without shared state.
 */
#include "vsync/session/session_log.h"

#include <fmt/format.h>

#include "base/crypto.h"

namespace tavry::vsync {

std::string ShortID(const std::array<uint8_t, 16>& id) {
  return base::Hex(base::ByteSpan(id.data(), 4));
}

std::string AgeText(std::chrono::nanoseconds age) {
  // Half a second is added before the truncating division, so 1.5 s gives 2 and 1.499 s gives 1;
  // negative results become 0 below.
  int64_t seconds = (age.count() + 500'000'000) / 1'000'000'000;
  if (seconds < 0) seconds = 0;
  int64_t hours = seconds / 3600;
  int64_t minutes = seconds / 60 % 60;
  int64_t rest = seconds % 60;
  if (hours > 0) return fmt::format("{}h{}m{}s", hours, minutes, rest);
  if (minutes > 0) return fmt::format("{}m{}s", minutes, rest);
  return fmt::format("{}s", rest);
}

}  // namespace tavry::vsync
