/*
 * Builds the lookup key of a name and tracks the longest key added, which bounds how many words
 * the parser tries.
 */
#include "formula/names.h"

#include <algorithm>

#include "base/trim_space.h"
#include "base/unicode_class.h"
#include "base/utf8.h"

namespace tavry::formula {

std::string Key(std::string_view name) {
  std::string joined;
  bool gap = false;
  for (size_t i = 0; i < name.size();) {
    const auto [rune, width] = base::DecodeRune(name, i);
    const bool space = base::IsSpace(rune);
    if (!space) {
      // The blank waits for a further word, so white space at either end leaves none.
      if (gap && !joined.empty()) joined += ' ';
      joined.append(name.substr(i, width));
    }
    gap = space;
    i += width;
  }
  return base::ToLower(joined);
}

void NameSet::Add(std::string key) {
  longest_ = std::max(longest_, key.size());
  keys_.insert(std::move(key));
}

}  // namespace tavry::formula
