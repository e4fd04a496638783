// The reader of a block's entry lines, shared by Split and ParseInner. A block keeps the lines it
// was read from once and each entry as a range of them (internal::Slot), so that an entry costs a
// few words however it is written; the Entry records are made only when asked for.
#ifndef TAVRY_FRONTMATTER_INTERNAL_ENTRIES_H_
#define TAVRY_FRONTMATTER_INTERNAL_ENTRIES_H_

#include <optional>
#include <string_view>
#include <vector>

#include "frontmatter/block.h"

namespace tavry::frontmatter::internal {

// The entries of the lines between the fences (split at LF; an empty text is one empty line; one
// final CR of a line is its line ending), each line in some slot, in order. Keyless lines in a row
// (comments, blank lines) share one slot. nullopt past kMaxEntries entries (the reading stops
// there), and when a line cannot be read: an indented or
// list-item line with no key above it, or a line that is no key, comment or blank line.
std::optional<std::vector<Slot>> ReadSlots(std::string_view inner);

// The entries of the lines of one read slot: one for a key slot, one keyless entry per line of a
// keyless one.
void AppendEntries(std::string_view lines, bool keyed, std::vector<Entry>& out);

// The key of a key slot's lines: its first line up to the colon.
std::string_view SlotKey(std::string_view lines);

}  // namespace tavry::frontmatter::internal

#endif  // TAVRY_FRONTMATTER_INTERNAL_ENTRIES_H_
