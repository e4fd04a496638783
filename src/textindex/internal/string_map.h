// A flat hash map keyed by strings that is looked up by std::string_view without making a string.
// (This abseil build has its own string_view type, so its default string hash does not take
// std::string_view.)
#ifndef TAVRY_TEXTINDEX_INTERNAL_STRING_MAP_H_
#define TAVRY_TEXTINDEX_INTERNAL_STRING_MAP_H_

#include <functional>
#include <string>
#include <string_view>

#include "absl/container/flat_hash_map.h"

namespace tavry::textindex::internal {

struct StringHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

struct StringEq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

template <class Key, class V>
using StringMap = absl::flat_hash_map<Key, V, StringHash, StringEq>;

}  // namespace tavry::textindex::internal

#endif  // TAVRY_TEXTINDEX_INTERNAL_STRING_MAP_H_
