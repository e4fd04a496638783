// Patches: the edits that turn one text into another, each with a little surrounding context, so
// that they can be carried over to a text that has changed meanwhile (a three-way merge). Each
// patch is placed by fuzzy matching near where it is expected; one that finds no good enough
// place is dropped and reported.
//
//   std::vector<Patch> patches = PatchMake(base, edited);
//   PatchResult merged = PatchApply(patches, current);
//   // merged.text: current with the edits from base to edited, as far as they found a place
//
// The library's standard settings apply throughout: match threshold 0.5, match distance 1000,
// delete threshold 0.5, margin 4, 32 match bits, edit cost 4.
//
// Thread safety: pure functions.
#ifndef TAVRY_TEXTDIFF_PATCH_H_
#define TAVRY_TEXTDIFF_PATCH_H_

#include <chrono>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textdiff/diff.h"

namespace tavry::textdiff {

// One hunk of edits with its context. The offsets count code points: start1 in the old text as
// earlier patches of the same PatchMake have left it, start2 in the new text.
struct Patch {
  Diffs diffs;
  ptrdiff_t start1 = 0;
  ptrdiff_t start2 = 0;
  ptrdiff_t length1 = 0;
  ptrdiff_t length2 = 0;

  friend bool operator==(const Patch&, const Patch&) = default;
};

// The patches that turn `text1` into `text2`: a line-mode diff cleaned up semantically and for
// efficiency, cut into hunks at equalities of 8 or more code points, each widened with context
// until it is unique in its text (up to the 32-bit match limit). Equal texts give no patch.
// `timeout` bounds the diff (zero or less: no limit).
std::vector<Patch> PatchMake(std::u32string_view text1, std::u32string_view text2,
                             std::chrono::milliseconds timeout = kDefaultTimeout);

struct PatchResult {
  std::u32string text;
  // Whether each patch was placed, in order. Patches whose old text is longer than 32 code
  // points are first cut into pieces that match separately, and each piece has its own entry.
  std::vector<bool> applied;
};

// Applies `patches` to `text`, each found by fuzzy matching near its expected place (shifted by
// how far the patches before it landed from theirs). A patch whose context is found only
// approximately is applied through a diff of the expected against the found text; one that is
// not found, or (when longer than 32 code points) differs too much from what was found, is left
// out. `timeout` bounds each of those diffs (zero or less: no limit).
PatchResult PatchApply(std::span<const Patch> patches, std::u32string_view text,
                       std::chrono::milliseconds timeout = kDefaultTimeout);

}  // namespace tavry::textdiff

#endif  // TAVRY_TEXTDIFF_PATCH_H_
