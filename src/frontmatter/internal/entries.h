// The reader of a block's entry lines, shared by Split and ParseInner.
#ifndef TAVRY_FRONTMATTER_INTERNAL_ENTRIES_H_
#define TAVRY_FRONTMATTER_INTERNAL_ENTRIES_H_

#include <optional>
#include <string_view>
#include <vector>

#include "frontmatter/block.h"

namespace tavry::frontmatter::internal {

// The entries of the lines between the fences (split at LF; an empty text is one empty line), each
// line kept in some entry's raw text. nullopt when a line cannot be read: an indented or list-item
// line with no key above it, or a line that is no key, comment or blank line.
std::optional<std::vector<Entry>> ParseEntries(std::string_view inner);

}  // namespace tavry::frontmatter::internal

#endif  // TAVRY_FRONTMATTER_INTERNAL_ENTRIES_H_
