/*
 * Flattens prioritised, possibly overlapping spans into disjoint sorted pieces, each tagged with
 * the span that decides it, so that a lookup is one binary search.
 */
#include "pdfrender/font/interval_index.h"

#include <algorithm>
#include <map>

namespace tavry::pdfrender::font {

IntervalIndex::IntervalIndex(const std::vector<Span>& spans) {
  std::map<uint64_t, uint64_t> covered;  // lo to hi, disjoint and not adjacent
  // Earlier spans win, so a span adds pieces just for the gaps in the coverage so far: after
  // 20-30, the span 25-40 adds 31-40.
  for (size_t i = 0; i < spans.size(); ++i) {
    if (spans[i].lo > spans[i].hi) continue;
    uint64_t a = spans[i].lo, b = spans[i].hi;
    auto it = covered.upper_bound(a);
    if (it != covered.begin() && std::prev(it)->second + 1 >= a) --it;
    uint64_t cur = a, merged_lo = a, merged_hi = b;
    // The bounds are 64-bit so that b + 1 cannot wrap at 0xFFFFFFFF.
    while (it != covered.end() && it->first <= b + 1) {
      if (it->first > cur) {
        pieces_.push_back({static_cast<uint32_t>(cur), static_cast<uint32_t>(it->first - 1), i});
      }
      cur = std::max(cur, it->second + 1);
      merged_lo = std::min(merged_lo, it->first);
      merged_hi = std::max(merged_hi, it->second);
      it = covered.erase(it);
    }
    if (cur <= b) pieces_.push_back({static_cast<uint32_t>(cur), static_cast<uint32_t>(b), i});
    covered[merged_lo] = merged_hi;
  }
  std::sort(pieces_.begin(), pieces_.end(),
            [](const Piece& x, const Piece& y) { return x.lo < y.lo; });
}

std::optional<size_t> IntervalIndex::Find(uint32_t code) const {
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), code,
                             [](uint32_t c, const Piece& p) { return c < p.lo; });
  if (it == pieces_.begin()) return std::nullopt;
  --it;
  // The code lies in a gap after the last piece that starts at or below it.
  if (code > it->hi) return std::nullopt;
  return it->span;
}

}  // namespace tavry::pdfrender::font
