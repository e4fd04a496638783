/*
 * Keeps the named values of a formula in a map; setting a key again replaces its value.
 */
#include "formula/env.h"

#include <algorithm>

namespace tavry::formula {

void MapEnv::Set(std::string key, Value v) {
  // Must come before key is moved from.
  longest_ = std::max(longest_, key.size());
  values_.insert_or_assign(std::move(key), std::move(v));
}

void MapEnv::Erase(std::string_view key) {
  if (auto it = values_.find(key); it != values_.end()) values_.erase(it);
}

const Value* MapEnv::Lookup(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &it->second;
}

}  // namespace tavry::formula
