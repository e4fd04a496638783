// Small text helpers the query parser and the filters share.
#ifndef TAVRY_VAULTSEARCH_INTERNAL_TEXT_H_
#define TAVRY_VAULTSEARCH_INTERNAL_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::vaultsearch::internal {

// `s` with A-Z lowered and every other code point by its simple lower-case mapping.
std::string Lower(std::string_view s);

// A decimal integer of digits only (sign allowed when `signed_ok`), nullopt on anything else or
// when it does not fit in 64 bits.
std::optional<int64_t> ParseInt(std::string_view s, bool signed_ok);

}  // namespace tavry::vaultsearch::internal

#endif  // TAVRY_VAULTSEARCH_INTERNAL_TEXT_H_
