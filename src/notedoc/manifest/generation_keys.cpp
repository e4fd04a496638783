#include "notedoc/manifest/generation_keys.h"

#include <charconv>
#include <limits>

namespace tavry::notedoc {

std::optional<uint16_t> ParseGeneration(std::string_view key) {
  uint16_t v = 0;
  const char* end = key.data() + key.size();
  auto [ptr, ec] = std::from_chars(key.data(), end, v);
  if (key.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

std::optional<uint16_t> HighestGeneration(const Reader& r, ObjId obj, std::string_view key) {
  // The highest value decides, so one out of range hides the key rather than a lower one.
  std::optional<int64_t> best;
  for (const crdt::ScalarValue& v : Vals(r, obj, key)) {
    if (!best || v.Int() > *best) best = v.Int();
  }
  if (!best || *best < 0 || *best > std::numeric_limits<uint16_t>::max()) return std::nullopt;
  return static_cast<uint16_t>(*best);
}

}  // namespace tavry::notedoc
