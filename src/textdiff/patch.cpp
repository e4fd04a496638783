// Making patches from two texts and applying them, fuzzily, to a third.
#include "textdiff/patch.h"

#include <algorithm>

#include "textdiff/context.h"
#include "textdiff/internal.h"

namespace tavry::textdiff {
namespace {

using internal::kMatchMaxBits;
using internal::kPatchMargin;
using internal::Slice;
using internal::Text;

constexpr auto kMaxBits = static_cast<ptrdiff_t>(kMatchMaxBits);
constexpr auto kMargin = static_cast<ptrdiff_t>(kPatchMargin);

ptrdiff_t Size(Text text) { return static_cast<ptrdiff_t>(text.size()); }

// U+0001 ... U+0004: context for patches at the very start or end of a text, which has none.
std::u32string NullPadding() {
  std::u32string padding;
  for (ptrdiff_t c = 1; c <= kMargin; c++) padding += static_cast<char32_t>(c);
  return padding;
}

// Gives the first and last patch a margin of context at the outer end, taken from the padding
// that PatchApply puts around the text.
void AddPadding(std::vector<Patch>& patches, const std::u32string& padding) {
  for (Patch& patch : patches) {
    patch.start1 += kMargin;
    patch.start2 += kMargin;
  }
  Patch& first = patches.front();
  if (first.diffs.empty() || first.diffs.front().op != Op::kEqual) {
    first.diffs.insert(first.diffs.begin(), {Op::kEqual, padding});
    first.start1 -= kMargin;
    first.start2 -= kMargin;
    first.length1 += kMargin;
    first.length2 += kMargin;
  } else if (ptrdiff_t have = Size(first.diffs.front().text); have < kMargin) {
    const ptrdiff_t extra = kMargin - have;
    first.diffs.front().text.insert(0, padding, have, extra);
    first.start1 -= extra;
    first.start2 -= extra;
    first.length1 += extra;
    first.length2 += extra;
  }
  Patch& last = patches.back();
  if (last.diffs.empty() || last.diffs.back().op != Op::kEqual) {
    last.diffs.push_back({Op::kEqual, padding});
    last.length1 += kMargin;
    last.length2 += kMargin;
  } else if (ptrdiff_t have = Size(last.diffs.back().text); have < kMargin) {
    const ptrdiff_t extra = kMargin - have;
    last.diffs.back().text.append(padding, 0, extra);
    last.length1 += extra;
    last.length2 += extra;
  }
}

// Cuts one patch whose old text is longer than a match may be into pieces that are not, each
// with context; pieces that only hold context are dropped.
std::vector<Patch> Split(Patch big) {
  const ptrdiff_t room = kMaxBits - kMargin;
  std::vector<Patch> pieces;
  ptrdiff_t start1 = big.start1, start2 = big.start2;
  std::u32string precontext;
  size_t head = 0;  // big.diffs[0, head) have been used up
  while (head < big.diffs.size()) {
    Patch patch;
    bool empty = true;
    patch.start1 = start1 - Size(precontext);
    patch.start2 = start2 - Size(precontext);
    if (!precontext.empty()) {
      patch.length1 = patch.length2 = Size(precontext);
      patch.diffs.push_back({Op::kEqual, precontext});
    }
    while (head < big.diffs.size() && patch.length1 < room) {
      Diff& next = big.diffs[head];
      const ptrdiff_t size = Size(next.text);
      if (next.op == Op::kInsert) {
        // Insertions need no matching: they go whole.
        patch.length2 += size;
        start2 += size;
        patch.diffs.push_back(std::move(next));
        head++;
        empty = false;
      } else if (next.op == Op::kDelete && patch.diffs.size() == 1 &&
                 patch.diffs.front().op == Op::kEqual && size > 2 * kMaxBits) {
        // A long deletion right after the context goes whole too.
        patch.length1 += size;
        start1 += size;
        patch.diffs.push_back(std::move(next));
        head++;
        empty = false;
      } else {
        const ptrdiff_t take = std::min(size, room - patch.length1);
        patch.length1 += take;
        start1 += take;
        if (next.op == Op::kEqual) {
          patch.length2 += take;
          start2 += take;
        } else {
          empty = false;
        }
        patch.diffs.push_back({next.op, next.text.substr(0, take)});
        if (take == size) {
          head++;
        } else {
          next.text.erase(0, take);
        }
      }
    }
    const std::u32string text2 = internal::DiffText2(patch.diffs);
    precontext = text2.substr(text2.size() - std::min<size_t>(text2.size(), kPatchMargin));
    std::u32string postcontext;
    for (size_t i = head; i < big.diffs.size() && postcontext.size() < kPatchMargin; i++) {
      if (big.diffs[i].op != Op::kInsert) {
        postcontext.append(big.diffs[i].text, 0, kPatchMargin - postcontext.size());
      }
    }
    if (!postcontext.empty()) {
      patch.length1 += Size(postcontext);
      patch.length2 += Size(postcontext);
      if (!patch.diffs.empty() && patch.diffs.back().op == Op::kEqual) {
        patch.diffs.back().text += postcontext;
      } else {
        patch.diffs.push_back({Op::kEqual, std::move(postcontext)});
      }
    }
    if (!empty) pieces.push_back(std::move(patch));
  }
  return pieces;
}

// Splits the patches that are too long to match. Only the patches at the first patches.size()
// places are looked at, so a long patch that the pieces of an earlier one pushed past them stays
// whole; PatchApply then places it by its two ends. This matches the Python edition of the
// library, whose patches this package must apply identically.
void SplitLong(std::vector<Patch>& patches) {
  const size_t looked_at = patches.size();
  for (size_t x = 0; x < looked_at && x < patches.size(); x++) {
    if (patches[x].length1 <= kMaxBits) continue;
    std::vector<Patch> pieces = Split(std::move(patches[x]));
    patches.erase(patches.begin() + static_cast<ptrdiff_t>(x));
    patches.insert(patches.begin() + static_cast<ptrdiff_t>(x),
                   std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
  }
}

// Replaces text[from, to) by `with`, where `to` may lie before `from` (the text between them
// then repeats) and both are clamped to the text.
void Splice(std::u32string& text, ptrdiff_t from, ptrdiff_t to, Text with) {
  from = std::clamp<ptrdiff_t>(from, 0, Size(text));
  to = std::clamp<ptrdiff_t>(to, 0, Size(text));
  if (to >= from) {
    text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), with);
    return;
  }
  std::u32string out(Slice(text, 0, from));
  out += with;
  out += Slice(text, to, Size(text));
  text = std::move(out);
}

// Where the patch's old text is in `text`, near `expected`: [start, end) with end == -1 when the
// old text fits one match, else the start of the match of its last kMatchMaxBits code points;
// start == -1 when it is not found.
std::pair<ptrdiff_t, ptrdiff_t> Locate(Text text, Text text1, ptrdiff_t expected) {
  if (Size(text1) <= kMaxBits) return {internal::MatchMain(text, text1, expected), -1};
  const ptrdiff_t start = internal::MatchMain(text, text1.substr(0, kMatchMaxBits), expected);
  if (start == -1) return {-1, -1};
  const ptrdiff_t end = internal::MatchMain(text, text1.substr(text1.size() - kMatchMaxBits),
                                            expected + Size(text1) - kMaxBits);
  if (end == -1 || start >= end) return {-1, -1};
  return {start, end};
}

// Applies the patch whose old text was found at `start` (and found text `found`) as a diff from
// the expected old text to the found one; false when they are too unlike.
bool ApplyFuzzy(std::u32string& text, const Patch& patch, Text text1, Text found, ptrdiff_t start,
                const Deadline& deadline) {
  Diffs diffs = DiffMain(text1, found, {.check_lines = false, .deadline = deadline});
  if (Size(text1) > kMaxBits &&
      static_cast<double>(internal::DiffLevenshtein(diffs)) / static_cast<double>(text1.size()) >
          internal::kPatchDeleteThreshold) {
    return false;
  }
  internal::DiffCleanupSemanticLossless(diffs);
  ptrdiff_t index1 = 0, index2 = 0;
  for (const Diff& d : patch.diffs) {
    if (d.op != Op::kEqual) index2 = internal::DiffXIndex(diffs, index1);
    if (d.op == Op::kInsert) {
      Splice(text, start + index2, start + index2, d.text);
    } else if (d.op == Op::kDelete) {
      const ptrdiff_t end = internal::DiffXIndex(diffs, index1 + Size(d.text));
      Splice(text, start + index2, start + end, {});
    }
    if (d.op != Op::kDelete) index1 += Size(d.text);
  }
  return true;
}

}  // namespace

std::vector<Patch> PatchMake(std::u32string_view text1, std::u32string_view text2,
                             std::chrono::milliseconds timeout) {
  Diffs diffs = DiffMain(text1, text2, {.check_lines = true, .deadline = DeadlineAfter(timeout)});
  if (diffs.size() > 2) {
    DiffCleanupSemantic(diffs);
    DiffCleanupEfficiency(diffs);
  }
  std::vector<Patch> patches;
  Patch patch;
  // count1 is the offset in the text as the patches made so far leave it (the one the current
  // patch will be applied to), count2 the offset in text2; done1 is the offset in text1.
  ptrdiff_t count1 = 0, count2 = 0, done1 = 0;
  internal::SplitText prepatch{{}, text1};
  for (size_t x = 0; x < diffs.size(); x++) {
    const Diff& d = diffs[x];
    const ptrdiff_t size = Size(d.text);
    if (patch.diffs.empty() && d.op != Op::kEqual) {
      patch.start1 = count1;
      patch.start2 = count2;
    }
    if (d.op == Op::kInsert) {
      patch.diffs.push_back(d);
      patch.length2 += size;
    } else if (d.op == Op::kDelete) {
      patch.diffs.push_back(d);
      patch.length1 += size;
    } else if (size <= 2 * kMargin && !patch.diffs.empty() && x + 1 != diffs.size()) {
      // A short equality inside a hunk belongs to it.
      patch.diffs.push_back(d);
      patch.length1 += size;
      patch.length2 += size;
    }
    if (d.op == Op::kEqual && size >= 2 * kMargin && !patch.diffs.empty()) {
      internal::AddContext(patch, prepatch);
      patches.push_back(std::move(patch));
      patch = Patch{};
      // The next patch applies to text1 with every edit so far made.
      prepatch = {text2.substr(0, count2), text1.substr(done1)};
      count1 = count2;
    }
    if (d.op != Op::kInsert) {
      count1 += size;
      done1 += size;
    }
    if (d.op != Op::kDelete) count2 += size;
  }
  if (!patch.diffs.empty()) {
    internal::AddContext(patch, prepatch);
    patches.push_back(std::move(patch));
  }
  return patches;
}

PatchResult PatchApply(std::span<const Patch> given, std::u32string_view text_in,
                       std::chrono::milliseconds timeout) {
  PatchResult result;
  if (given.empty()) {
    result.text = text_in;
    return result;
  }
  std::vector<Patch> patches(given.begin(), given.end());
  const std::u32string padding = NullPadding();
  AddPadding(patches, padding);
  // Room for every insertion, so that applying the patches moves the text but never copies it.
  size_t room = text_in.size() + 2 * padding.size();
  for (const Patch& patch : patches) {
    for (const Diff& d : patch.diffs) room += d.op == Op::kInsert ? d.text.size() : 0;
  }
  std::u32string text;
  text.reserve(room);
  text += padding;
  text += text_in;
  text += padding;
  SplitLong(patches);

  // How far the patches placed so far landed from where they were expected.
  ptrdiff_t delta = 0;
  for (const Patch& patch : patches) {
    const ptrdiff_t expected = patch.start2 + delta;
    const std::u32string text1 = internal::DiffText1(patch.diffs);
    const auto [start, end] = Locate(text, text1, expected);
    if (start == -1) {
      result.applied.push_back(false);
      delta -= patch.length2 - patch.length1;
      continue;
    }
    delta = start - expected;
    const std::u32string found(end == -1 ? Slice(text, start, start + Size(text1))
                                         : Slice(text, start, end + kMaxBits));
    if (internal::Same(text1, found)) {
      Splice(text, start, start + Size(text1), internal::DiffText2(patch.diffs));
      result.applied.push_back(true);
    } else {
      result.applied.push_back(
          ApplyFuzzy(text, patch, text1, found, start, DeadlineAfter(timeout)));
    }
  }
  // The padding comes off in place, where a slice would copy the whole text once more.
  const ptrdiff_t from = std::min(kMargin, Size(text));
  text.resize(static_cast<size_t>(std::max(from, Size(text) - kMargin)));
  text.erase(0, static_cast<size_t>(from));
  result.text = std::move(text);
  return result;
}

}  // namespace tavry::textdiff
