// Grapheme cluster boundaries of UTF-8 text (a letter with its combining marks, an emoji sequence).
#ifndef TAVRY_TEXTINDEX_INTERNAL_GRAPHEME_H_
#define TAVRY_TEXTINDEX_INTERNAL_GRAPHEME_H_

#include <cstddef>
#include <string_view>

namespace tavry::textindex::internal {

// The nearest grapheme boundary of `text` at or before byte `pos` (pos <= text.size()).
size_t GraphemeStartAtOrBefore(std::string_view text, size_t pos);

// The nearest grapheme boundary of `text` at or after byte `pos` (pos <= text.size()).
size_t GraphemeEndAtOrAfter(std::string_view text, size_t pos);

}  // namespace tavry::textindex::internal

#endif  // TAVRY_TEXTINDEX_INTERNAL_GRAPHEME_H_
