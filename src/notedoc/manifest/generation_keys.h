// Key generations as the manifest stores them: map keys in decimal, values as integers.
//
//   if (std::optional<uint16_t> g = ParseGeneration(key)) ...   // "7" -> 7; "07x", "70000" none
//
// Thread safety: pure functions.
#ifndef TAVRY_NOTEDOC_MANIFEST_GENERATION_KEYS_H_
#define TAVRY_NOTEDOC_MANIFEST_GENERATION_KEYS_H_

#include <charconv>
#include <cstdint>
#include <optional>
#include <string_view>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

// A decimal number that fits `T` with nothing around it (no spaces; a sign only for a signed
// `T`, and then only "-"); none otherwise.
template <typename T>
std::optional<T> ParseDecimal(std::string_view key) {
  T v = 0;
  const char* end = key.data() + key.size();
  auto [ptr, ec] = std::from_chars(key.data(), end, v);
  if (key.empty() || ec != std::errc() || ptr != end) return std::nullopt;
  return v;
}

// A decimal number in 0..65535.
inline std::optional<uint16_t> ParseGeneration(std::string_view key) {
  return ParseDecimal<uint16_t>(key);
}
// The highest concurrent integer under `key`, none when no value lies in 0..65535.
std::optional<uint16_t> HighestGeneration(const Reader& r, ObjId obj, std::string_view key);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_GENERATION_KEYS_H_
