// Finding inline tags in one line, for Parse.
#ifndef TAVRY_WIKILINK_INTERNAL_TAGS_IN_H_
#define TAVRY_WIKILINK_INTERNAL_TAGS_IN_H_

#include <string_view>
#include <vector>

#include "wikilink/internal/masks.h"
#include "wikilink/link.h"

namespace tavry::wikilink::internal {

// A letter, a decimal digit, "-" or "_".
bool IsTagRune(char32_t r);

// Finds the inline tags of one line after another, reusing its buffers.
class TagScanner {
 public:
  // Appends the inline tags of `line`, whose first character stands at `offset` of the whole
  // text: a "#" at the line start or after white space or "(", outside code spans, wiki links and
  // Markdown links, followed by the longest run of tag characters, kept when it makes a tag name.
  void Append(std::string_view line, RuneOffset offset, std::vector<Link>& out);

 private:
  BacktickRuns ticks_;
  std::vector<ByteRange> masked_;
};

}  // namespace tavry::wikilink::internal

#endif  // TAVRY_WIKILINK_INTERNAL_TAGS_IN_H_
