// Reading an edit script: its two texts, its size, and how offsets move through it.
#include <algorithm>

#include "textdiff/internal.h"

namespace tavry::textdiff::internal {
namespace {

std::u32string TextWithout(const Diffs& diffs, Op left_out) {
  std::u32string out;
  for (const Diff& d : diffs) {
    if (d.op != left_out) out += d.text;
  }
  return out;
}

}  // namespace

std::u32string DiffText1(const Diffs& diffs) { return TextWithout(diffs, Op::kInsert); }
std::u32string DiffText2(const Diffs& diffs) { return TextWithout(diffs, Op::kDelete); }

size_t DiffLevenshtein(const Diffs& diffs) {
  size_t distance = 0, inserted = 0, deleted = 0;
  for (const Diff& d : diffs) {
    if (d.op == Op::kInsert) {
      inserted += d.text.size();
    } else if (d.op == Op::kDelete) {
      deleted += d.text.size();
    } else {
      distance += std::max(inserted, deleted);
      inserted = deleted = 0;
    }
  }
  return distance + std::max(inserted, deleted);
}

ptrdiff_t DiffXIndex(const Diffs& diffs, ptrdiff_t loc) {
  if (diffs.empty()) return loc;
  ptrdiff_t chars1 = 0, chars2 = 0, last1 = 0, last2 = 0;
  // When `loc` lies past the old text the walk ends on the last operation, and a deletion there
  // still counts as the one `loc` falls in: the reference implementation behaves so, and the
  // patches it makes are applied the same way here.
  size_t x = 0;
  for (; x < diffs.size(); x++) {
    const Diff& d = diffs[x];
    const auto n = static_cast<ptrdiff_t>(d.text.size());
    if (d.op != Op::kInsert) chars1 += n;
    if (d.op != Op::kDelete) chars2 += n;
    if (chars1 > loc) break;
    last1 = chars1;
    last2 = chars2;
  }
  if (diffs[std::min(x, diffs.size() - 1)].op == Op::kDelete) return last2;
  return last2 + (loc - last1);
}

}  // namespace tavry::textdiff::internal
