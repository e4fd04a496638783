// The reading and writing of a value after its key's colon, shared by the value code and the
// block reader. Not offered outside the package.
#ifndef TAVRY_FRONTMATTER_INTERNAL_VALUE_TEXT_H_
#define TAVRY_FRONTMATTER_INTERNAL_VALUE_TEXT_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frontmatter/value.h"

namespace tavry::frontmatter::internal {

// The value of the text after a key's colon together with the key's continuation lines; nullopt
// for anything outside the supported subset, and the caller keeps the lines verbatim as an opaque
// entry.
std::optional<Value> ParseValue(std::string_view after_colon,
                                const std::vector<std::string_view>& continuation);

// What follows the key and its colon when an entry is written from its value: nothing for an empty
// value, " []" for an empty list, one "\n  - item" line per list item, else a space and the scalar.
std::string SpellValue(const Value& v);

// A property name: non-empty; each code point a letter, a decimal digit, "_", " ", "-", "." or a
// combining mark (Mn, Mc, Me); the last four never first; no trailing space. Invalid UTF-8 fails.
bool IsKeyName(std::string_view key);

// The value with its comment cut off: before the first " #", then before the first "\t#", then
// trimmed of white space.
std::string_view StripComment(std::string_view s);

}  // namespace tavry::frontmatter::internal

#endif  // TAVRY_FRONTMATTER_INTERNAL_VALUE_TEXT_H_
