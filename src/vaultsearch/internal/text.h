// Small text helpers the query parser and the filters share.
#ifndef TAVRY_VAULTSEARCH_INTERNAL_TEXT_H_
#define TAVRY_VAULTSEARCH_INTERNAL_TEXT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::vaultsearch::internal {

// `s` split at Unicode white space, empty pieces dropped.
std::vector<std::string_view> Fields(std::string_view s);

// `s` with A-Z lowered and every other code point by its simple lower-case mapping.
std::string Lower(std::string_view s);

// A decimal integer of digits only (sign allowed when `signed_ok`), nullopt on anything else or
// when it does not fit in 64 bits.
std::optional<int64_t> ParseInt(std::string_view s, bool signed_ok);

inline bool StartsWith(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}
inline bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

}  // namespace tavry::vaultsearch::internal

#endif  // TAVRY_VAULTSEARCH_INTERNAL_TEXT_H_
