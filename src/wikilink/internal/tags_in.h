// Finding inline tags in one line, for Parse.
#ifndef TAVRY_WIKILINK_INTERNAL_TAGS_IN_H_
#define TAVRY_WIKILINK_INTERNAL_TAGS_IN_H_

#include <vector>

#include "base/markdown_scan.h"
#include "wikilink/internal/lines.h"
#include "wikilink/internal/link_span.h"
#include "wikilink/internal/masks.h"

namespace tavry::wikilink::internal {

// Finds the inline tags of one line after another, reusing its buffers.
class TagScanner {
 public:
  // Appends the inline tags of the cursor's line: a "#" at the line start or after white space or
  // "(", outside code spans, wiki links and Markdown links, followed by the longest run of tag
  // characters, kept when it makes a tag name.
  void Append(const LineCursor& line, std::vector<LinkSpan>& out);

 private:
  base::BacktickRuns ticks_;
  std::vector<ByteRange> masked_;
};

}  // namespace tavry::wikilink::internal

#endif  // TAVRY_WIKILINK_INTERNAL_TAGS_IN_H_
