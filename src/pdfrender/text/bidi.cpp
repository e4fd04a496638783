/*
 * Looks up the direction class of each value in a sorted table and groups neighbours of equal
 * class into runs, from which a line can be put into reading order.
 */
#include "pdfrender/text/bidi.h"

#include <algorithm>
#include <iterator>

namespace tavry::pdfrender::text {

namespace {

struct Range {
  uint16_t low, high;
  Direction dir;
};

// Both ends of a range are inclusive. The ranges must be sorted and must not overlap, or the
// binary search misses entries.
constexpr Range kBidiRanges[] = {
#include "pdfrender/text/bidi_ranges.inc"
};

}  // namespace

Direction BidiDirection(int32_t r) {
  const auto v = static_cast<uint16_t>(static_cast<uint32_t>(r) & 0xFFFF);
  // Finds the first range ending at or after v, which may still lie in the gap before it.
  const Range* it = std::lower_bound(std::begin(kBidiRanges), std::end(kBidiRanges), v,
                                     [](const Range& a, uint16_t x) { return a.high < x; });
  if (it == std::end(kBidiRanges) || v < it->low) return Direction::kNeutral;
  return it->dir;
}

BidiString NewBidiString(std::span<const int32_t> values) {
  BidiString out;
  Direction cur = Direction::kNeutral;
  size_t start = 0, count = 0;
  for (int32_t v : values) {
    const Direction d = BidiDirection(v);
    if (d != cur) {
      out.runs.push_back({start, count, cur});
      start += count;
      count = 0;
    }
    count++;
    cur = d;
  }
  if (count > 0) out.runs.push_back({start, count, cur});
  size_t right = 0, left = 0;
  // Neutral and weak runs have no vote, and a run counts once whatever its length.
  for (const Segment& s : out.runs) {
    right += s.dir == Direction::kRight;
    left += s.dir == Direction::kLeft;
  }
  if (left < right) {
    out.overall = Direction::kRight;
    // Only the order of the runs turns; start and count still refer to the values as given.
    std::reverse(out.runs.begin(), out.runs.end());
  }
  return out;
}

}  // namespace tavry::pdfrender::text
