// Finding inline tags in one line, for Parse.
#ifndef TAVRY_WIKILINK_INTERNAL_TAGS_IN_H_
#define TAVRY_WIKILINK_INTERNAL_TAGS_IN_H_

#include <functional>
#include <string_view>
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

  // Whether `wanted` answers true for one of the tags of `line` as Append would find them were
  // nothing masked: the tags read without the masks hold every tag Append finds (a mask can hide
  // a "#", never cut a tag short, since no mask begins with a tag character), so a line for whose
  // tags this answers false needs no masks read. Stops at the first true answer.
  static bool AnyUnmasked(std::string_view line,
                          const std::function<bool(std::string_view tag)>& wanted);

 private:
  base::BacktickRuns ticks_;
  std::vector<ByteRange> masked_;
};

}  // namespace tavry::wikilink::internal

#endif  // TAVRY_WIKILINK_INTERNAL_TAGS_IN_H_
