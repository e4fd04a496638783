// The parts of one line that scanners must not look into: links and code spans. Each function
// scans from the left as the note syntax does, and takes time linear in the line (up to a log
// factor) however the delimiters are arranged.
#ifndef TAVRY_WIKILINK_INTERNAL_MASKS_H_
#define TAVRY_WIKILINK_INTERNAL_MASKS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavry::wikilink::internal {

// A half-open range of bytes of one line.
struct ByteRange {
  size_t start;
  size_t end;
  friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// The maximal backtick runs of one line, for finding the run that closes a code span. Reusable
// from line to line so that its buffers are allocated once per text.
class BacktickRuns {
 public:
  void Reset(std::string_view line);

  // The run holding byte `pos`. REQUIRES: pos is a backtick.
  size_t RunAt(size_t pos) const;
  const ByteRange& Run(size_t index) const { return runs_[index]; }

  // The first run after run `index` whose length is exactly `length`; npos when there is none.
  size_t NextOfLength(size_t index, size_t length) const;

  // The first position at or after `from` where `length` backticks stand in a row; npos when none
  // does. REQUIRES: `from` does not decrease between calls after a Reset.
  size_t FindRow(size_t from, size_t length);

 private:
  size_t SuffixLongest(size_t index);  // the longest run from run `index` on

  std::vector<ByteRange> runs_;
  std::vector<std::pair<size_t, size_t>> by_length_;  // (length, run index), sorted
  std::vector<size_t> suffix_longest_;
  size_t cursor_ = 0;
};

// Where inline tags may not start or run, in increasing order, into `masked`: "[[" through the
// first "]]" after it; "[" through the first ")" after the first "](" after it; a run of n
// backticks through the next run of exactly n. Where a closer is missing, the scan moves on by one
// character, so the rest of a backtick run may open a shorter span. `ticks` is scratch space.
void InlineMasked(std::string_view line, BacktickRuns& ticks, std::vector<ByteRange>& masked);

// The code spans of a line, in order: a run of n backticks through the next run of exactly n,
// runs of other lengths passed over whole; a run with no partner is plain text.
std::vector<ByteRange> CodeSpans(std::string_view line);

// The line with every byte of code spans, wiki links and embeds, Markdown links and images, HTML
// tags and web addresses replaced by a zero byte; the length stays.
std::string MaskNonProse(std::string_view line);

}  // namespace tavry::wikilink::internal

#endif  // TAVRY_WIKILINK_INTERNAL_MASKS_H_
