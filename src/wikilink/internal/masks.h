// The parts of one line that scanners must not look into: links and code spans. Each function
// scans from the left as the note syntax does, and takes time linear in the line (up to a log
// factor) however the delimiters are arranged.
#ifndef TAVRY_WIKILINK_INTERNAL_MASKS_H_
#define TAVRY_WIKILINK_INTERNAL_MASKS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/markdown_scan.h"

namespace tavry::wikilink::internal {

// A half-open range of bytes of one line.
struct ByteRange {
  size_t start;
  size_t end;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Where inline tags may not start or run, in increasing order, into `masked`: "[[" through the
// first "]]" after it; "[" through the first ")" after the first "](" after it; a run of n
// backticks through the next run of exactly n. Where a closer is missing, the scan moves on by one
// character, so the rest of a backtick run may open a shorter span. `ticks` is scratch space.
void InlineMasked(std::string_view line, base::BacktickRuns& ticks, std::vector<ByteRange>& masked);

// The end (past its "]]") of the wiki link that opens at `open`: "[[", one or more characters
// other than "[" and "]", "]]"; npos when none opens there.
size_t WikiLinkEnd(std::string_view line, size_t open);

// Whether bytes of one line lie in its code spans: a run of n backticks through the next run of
// exactly n, runs of other lengths passed over whole; a run with no partner is plain text. Ticks
// inside a wiki link that opened before them are the link's text and open nothing. A span
// ends with its line, as every scanner of note syntax reads one line at a time. Positions are
// asked in an order that never decreases after a Reset, so that a line costs one pass over its
// spans; reusable from line to line.
class CodeSpanTest {
 public:
  void Reset(std::string_view line);
  bool Covers(size_t pos) {
    while (next_ < spans_.size() && spans_[next_].end <= pos) next_++;
    return next_ < spans_.size() && spans_[next_].start <= pos;
  }

 private:
  base::BacktickRuns ticks_;
  std::vector<ByteRange> spans_;
  size_t next_ = 0;
};

// The line with every byte of code spans, wiki links and embeds, Markdown links and images, HTML
// tags and web addresses replaced by a zero byte; the length stays.
std::string MaskNonProse(std::string_view line);

}  // namespace tavry::wikilink::internal

#endif  // TAVRY_WIKILINK_INTERNAL_MASKS_H_
