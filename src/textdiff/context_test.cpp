#include "textdiff/context.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "textdiff/diff_test_util.h"

namespace tavry::textdiff::internal {
namespace {

// Every split of every text against the joined text, for every pattern and start: matches that
// lie in the head, across the seam, or in the tail.
TEST(SplitTextTest, FindAndSliceAsOnTheJoinedText) {
  const std::u32string texts[] = {U"", U"a", U"abab", U"aabaa😀ab", U"xyzxyzxy"};
  const std::u32string patterns[] = {U"", U"a", U"ab", U"ba", U"aba", U"😀a", U"xyzx", U"zzz"};
  for (const std::u32string& joined : texts) {
    for (size_t split = 0; split <= joined.size(); split++) {
      const SplitText text{Text(joined).substr(0, split), Text(joined).substr(split)};
      for (const std::u32string& pattern : patterns) {
        for (size_t from = 0; from <= joined.size() + 1; from++) {
          ASSERT_EQ(Find(text, pattern, from), Find(joined, pattern, from))
              << ToUTF8(joined) << " split " << split << " " << ToUTF8(pattern) << " " << from;
        }
      }
      for (ptrdiff_t from = -2; from <= std::ssize(joined) + 2; from++) {
        for (ptrdiff_t to = -1; to <= std::ssize(joined) + 2; to++) {
          ASSERT_EQ(Slice(text, from, to), Slice(joined, from, to));
        }
      }
    }
  }
}

// Widening with a plain search of the whole text for a second occurrence at every step.
Patch WidenedPlainly(Patch patch, const std::u32string& text) {
  constexpr auto kMargin = static_cast<ptrdiff_t>(kPatchMargin);
  ptrdiff_t padding = 0;
  auto pattern = [&] {
    return Slice(text, patch.start2 - padding, patch.start2 + patch.length1 + padding);
  };
  auto ambiguous = [&] {
    const size_t first = text.find(pattern());
    return first != text.npos && text.find(pattern(), first + 1) != text.npos;
  };
  while (ambiguous() && pattern().size() < kMatchMaxBits - 2 * kPatchMargin) padding += kMargin;
  padding += kMargin;
  const std::u32string prefix(Slice(text, patch.start2 - padding, patch.start2));
  const std::u32string suffix(
      Slice(text, patch.start2 + patch.length1, patch.start2 + patch.length1 + padding));
  if (!prefix.empty()) patch.diffs.insert(patch.diffs.begin(), {Op::kEqual, prefix});
  if (!suffix.empty()) patch.diffs.push_back({Op::kEqual, suffix});
  const auto added = static_cast<ptrdiff_t>(prefix.size() + suffix.size());
  patch.start1 -= static_cast<ptrdiff_t>(prefix.size());
  patch.start2 -= static_cast<ptrdiff_t>(prefix.size());
  patch.length1 += added;
  patch.length2 += added;
  return patch;
}

// Repetitive texts, where the context must grow several times and other occurrences of the
// pattern lie before, after and overlapping the patch's own.
TEST(AddContextTest, AsWideAsAPlainSearchMakesIt) {
  RandomTexts texts(5);
  for (int i = 0; i < 3000; i++) {
    std::u32string joined;
    const std::u32string unit = texts.Make(1 + texts.Below(4));
    while (joined.size() < 20 + static_cast<size_t>(i % 60)) joined += unit;
    joined = texts.Edit(joined, static_cast<int>(texts.Below(3)));
    const size_t split = texts.Below(joined.size() + 1);
    Patch patch;
    patch.start2 = static_cast<ptrdiff_t>(texts.Below(joined.size() + 1));
    patch.start1 = patch.start2 + 3;
    patch.length1 = static_cast<ptrdiff_t>(
        std::min(texts.Below(6), joined.size() - static_cast<size_t>(patch.start2)));
    patch.length2 = 1;
    patch.diffs = {{Op::kDelete, std::u32string(joined, patch.start2, patch.length1)},
                   {Op::kInsert, U"x"}};
    Patch widened = patch;
    AddContext(widened, {Text(joined).substr(0, split), Text(joined).substr(split)});
    ASSERT_EQ(widened, WidenedPlainly(patch, joined)) << ToUTF8(joined) << " " << patch.start2;
  }
}

}  // namespace
}  // namespace tavry::textdiff::internal
