// Which of many possibly overlapping code ranges decides each code, found by binary search
// instead of a scan of every range.
//
// Thread safety: immutable once built.
#ifndef TAVRY_PDFRENDER_FONT_INTERVAL_INDEX_H_
#define TAVRY_PDFRENDER_FONT_INTERVAL_INDEX_H_

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tavry::pdfrender::font {

class IntervalIndex {
 public:
  struct Span {
    uint32_t lo = 0, hi = 0;  // inclusive; a span with lo > hi covers nothing
  };
  // `spans` in order of priority, the deciding one first. O(n log n): the merged coverage makes
  // every earlier span visited about once.
  explicit IntervalIndex(const std::vector<Span>& spans = {});

  // The position in `spans` of the first span holding `code`, or nothing.
  std::optional<size_t> Find(uint32_t code) const;

 private:
  struct Piece {
    uint32_t lo = 0, hi = 0;
    size_t span = 0;
  };
  std::vector<Piece> pieces_;  // disjoint, ascending
};

}  // namespace tavry::pdfrender::font

#endif  // TAVRY_PDFRENDER_FONT_INTERVAL_INDEX_H_
