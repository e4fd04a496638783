// Context for new patches, from a text held in two pieces.
#include "textdiff/context.h"

#include <algorithm>

namespace tavry::textdiff::internal {
namespace {

constexpr auto kMaxBits = static_cast<ptrdiff_t>(kMatchMaxBits);
constexpr auto kMargin = static_cast<ptrdiff_t>(kPatchMargin);

ptrdiff_t Size(Text text) { return static_cast<ptrdiff_t>(text.size()); }

// The first place at or after `from` where `pattern` starts in the head and ends in the tail.
size_t FindAcross(const SplitText& text, Text pattern, size_t from) {
  if (pattern.size() < 2) return kNotFound;
  const size_t reach = pattern.size() - 1;  // the most either piece can hold of such a match
  const size_t start = std::max(from, text.head.size() - std::min(reach, text.head.size()));
  if (start >= text.head.size()) return kNotFound;
  std::u32string seam(text.head.substr(start));
  seam += text.tail.substr(0, reach);
  const size_t at = Find(seam, pattern);
  return at == kNotFound ? kNotFound : start + at;
}

}  // namespace

size_t Find(const SplitText& text, Text pattern, size_t from) {
  if (from > text.size()) return kNotFound;
  if (from <= text.head.size()) {
    const size_t at = Find(text.head, pattern, from);
    if (at != kNotFound) return at;
    if (const size_t across = FindAcross(text, pattern, from); across != kNotFound) return across;
  }
  const size_t in_tail = from - std::min(from, text.head.size());
  const size_t at = Find(text.tail, pattern, in_tail);
  return at == kNotFound ? kNotFound : text.head.size() + at;
}

std::u32string Slice(const SplitText& text, ptrdiff_t from, ptrdiff_t to) {
  const ptrdiff_t split = Size(text.head);
  std::u32string out(Slice(text.head, from, to));
  out += Slice(text.tail, from - split, to - split);
  return out;
}

void AddContext(Patch& patch, const SplitText& text) {
  const auto size = static_cast<ptrdiff_t>(text.size());
  if (size == 0) return;
  auto clamp = [&](ptrdiff_t at) { return std::clamp<ptrdiff_t>(at, 0, size); };
  const ptrdiff_t end = patch.start2 + patch.length1;
  // The old text widened by `padding` on each side is text[lo, hi).
  ptrdiff_t padding = 0, lo = clamp(patch.start2), hi = std::max(lo, clamp(end));
  // No place before `from` but the patch's own holds the pattern. Widening the pattern only
  // rules places out, so each search resumes where the last one stopped: one pass in all.
  size_t from = 0;
  while (hi - lo < kMaxBits - 2 * kMargin) {
    const std::u32string pattern = Slice(text, lo, hi);
    size_t other = Find(text, pattern, from);
    if (other == static_cast<size_t>(lo)) other = Find(text, pattern, other + 1);
    if (other == kNotFound) break;
    padding += kMargin;
    const ptrdiff_t widened = clamp(patch.start2 - padding);
    from =
        static_cast<size_t>(std::max<ptrdiff_t>(0, static_cast<ptrdiff_t>(other) - (lo - widened)));
    lo = widened;
    hi = clamp(end + padding);
  }
  padding += kMargin;
  std::u32string prefix = Slice(text, patch.start2 - padding, patch.start2);
  std::u32string suffix = Slice(text, end, end + padding);
  patch.start1 -= Size(prefix);
  patch.start2 -= Size(prefix);
  patch.length1 += Size(prefix) + Size(suffix);
  patch.length2 += Size(prefix) + Size(suffix);
  if (!prefix.empty()) patch.diffs.insert(patch.diffs.begin(), {Op::kEqual, std::move(prefix)});
  if (!suffix.empty()) patch.diffs.push_back({Op::kEqual, std::move(suffix)});
}

}  // namespace tavry::textdiff::internal
