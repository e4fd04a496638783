// Key generations as the manifest stores them: map keys in decimal, values as integers.
//
//   if (std::optional<Generation> g = ParseGeneration(key)) ...   // "7" -> 7; "07x", "70000" none
//
// Thread safety: pure functions.
#ifndef TAVRY_NOTEDOC_MANIFEST_GENERATION_KEYS_H_
#define TAVRY_NOTEDOC_MANIFEST_GENERATION_KEYS_H_

#include <cstdint>
#include <optional>
#include <string_view>

#include "notedoc/manifest/values.h"

namespace tavry::notedoc {

// A decimal number in 0..65535 with nothing around it (no sign, no spaces); none otherwise.
std::optional<uint16_t> ParseGeneration(std::string_view key);
// The highest concurrent integer under `key`, none when no value lies in 0..65535.
std::optional<uint16_t> HighestGeneration(const Reader& r, ObjId obj, std::string_view key);

}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_MANIFEST_GENERATION_KEYS_H_
