// Pieces the diff, clean-up, match and patch files share; not offered outside this package.
#ifndef TAVRY_TEXTDIFF_INTERNAL_H_
#define TAVRY_TEXTDIFF_INTERNAL_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "textdiff/diff.h"

namespace tavry::textdiff::internal {

using Text = std::u32string_view;

inline constexpr size_t kNotFound = static_cast<size_t>(-1);

// The library's standard fuzzy-match and patch settings.
inline constexpr double kMatchThreshold = 0.5;     // 0 demands a perfect match, 1 accepts anything
inline constexpr ptrdiff_t kMatchDistance = 1000;  // how far from the expected place a match may be
inline constexpr size_t kMatchMaxBits = 32;        // longest pattern the bit-parallel match takes
inline constexpr double kPatchDeleteThreshold = 0.5;  // how unlike a long deletion may be to apply
inline constexpr size_t kPatchMargin = 4;             // context kept around each hunk

// Whether the texts hold the same code points. The standard comparison of char32_t strings walks
// them one code point at a time; this one compares blocks.
bool Same(Text a, Text b);

// Lengths of the common start, the common end, and the longest end of `a` that begins `b`.
size_t CommonPrefix(Text a, Text b);
size_t CommonSuffix(Text a, Text b);
size_t CommonOverlap(Text a, Text b);

// First occurrence of `pattern` in `text` at or after `from`; kNotFound when there is none. An
// empty pattern is found at `from` when `from` is within the text.
size_t Find(Text text, Text pattern, size_t from = 0);

// text[from, to) with both ends clamped to the text, as a slice of a string in a scripting
// language would be; empty when to <= from.
Text Slice(Text text, ptrdiff_t from, ptrdiff_t to);

// The texts of a script before and after it.
std::u32string DiffText1(const Diffs& diffs);
std::u32string DiffText2(const Diffs& diffs);

// The number of code points inserted, deleted or substituted.
size_t DiffLevenshtein(const Diffs& diffs);

// The offset in the new text that corresponds to `loc` in the old one; inside a deletion, the
// place the deletion was.
ptrdiff_t DiffXIndex(const Diffs& diffs, ptrdiff_t loc);

// Line mode: each distinct line of both texts becomes one code point (1, 2, ...), so that a diff
// of the two results is a diff of lines. `lines[c]` is the line for code point c; lines[0] is
// unused. The lines are views into the texts given, which must outlive the result. Past the
// deadline a text's remaining lines become one last "line", coarse but still valid.
struct LineCodes {
  std::u32string chars1, chars2;
  std::vector<Text> lines;
};
LineCodes DiffLinesToChars(Text text1, Text text2, const Deadline& deadline = {});
void DiffCharsToLines(Diffs& diffs, const std::vector<Text>& lines);

// Slides each single edit between two equalities to the best-scored boundary (see diff.h).
void DiffCleanupSemanticLossless(Diffs& diffs);

// The start of the best match of `pattern` in `text` near `loc`, or -1 when nothing scores
// within kMatchThreshold. An exact match at `loc` wins outright; otherwise the bit-parallel
// (bitap) search weighs errors against distance from `loc`.
// REQUIRES: pattern.size() <= kMatchMaxBits.
ptrdiff_t MatchMain(Text text, Text pattern, ptrdiff_t loc);

}  // namespace tavry::textdiff::internal

#endif  // TAVRY_TEXTDIFF_INTERNAL_H_
