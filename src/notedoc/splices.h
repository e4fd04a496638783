// Turning a new version of a text into the fewest character splices against the old one, and
// carrying edits over to a text that changed underneath them. Pure functions.
//
//   std::vector<Splice> s = ComputeSplices("cat", "cut");   // {1, 1, ""}, {1, 0, "u"}
//   ApplySplices("cat", s);                                  // "cut"
//   Rebase("abc", "abXc", "abc more");                       // {"abXc more", 0}
//
// Positions and counts are Unicode code points; each invalid UTF-8 byte is one U+FFFD.
#ifndef TAVRY_NOTEDOC_SPLICES_H_
#define TAVRY_NOTEDOC_SPLICES_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "textdiff/diff.h"

namespace tavry::notedoc {

// One edit: at `pos` (in the text all earlier splices of the list made), remove `del` code points,
// then insert `ins`.
struct Splice {
  uint64_t pos = 0;
  uint64_t del = 0;
  std::string ins;

  friend bool operator==(const Splice&, const Splice&) = default;
};

// The splices of the semantically cleaned code-point diff from `old_text` to `new_text`: a
// deletion or insertion per diff operation, never merged. Equal texts give none. Texts that need
// more than about a thousand code-point edits are diffed by lines first and by code points within
// the changed lines, so that the lines both keep stay in place. A diff that runs past its
// one-second budget comes back coarser, never wrong.
std::vector<Splice> ComputeSplices(std::string_view old_text, std::string_view new_text);

// Splices for texts of many lines of which few change (a board's SVG, one line per element): the
// lines are diffed as wholes first, then each run of changed lines by ComputeSplices on its own,
// so that a few edits spread over a long text never start a search through all of it. A run whose
// splices do not reproduce it is replaced whole. Equal texts give none.
std::vector<Splice> ComputeLineSplices(std::string_view old_text, std::string_view new_text);

// The text after the splices, in order; "" when a splice does not fit the text it meets.
std::string ApplySplices(std::string_view text, const std::vector<Splice>& splices);

struct RebaseResult {
  std::string text;
  int missed = 0;  // edits that found no place in the other text
};

// Carries the edits that turned `base` into `changed` over onto `other`, hunk by hunk with up to
// 32 code points of context each side; a hunk whose edit `other` already reads is skipped, one
// whose context is not found is counted as missed. Never fails.
RebaseResult Rebase(std::string_view base, std::string_view changed, std::string_view other);

namespace internal {

// The part of two texts a diff needs to look at: both without most of their common prefix and
// suffix, keeping enough of each as context that the clean-up reads the edits as it would in the
// whole texts.
struct Window {
  uint64_t skipped = 0;  // code points cut from the front of both texts
  std::string_view old_text, new_text;
};
Window DiffWindow(std::string_view old_text, std::string_view new_text);
// The splices from `w.old_text` to `w.new_text`, positions relative to the window.
std::vector<Splice> WindowSplices(const Window& w);

struct Hunk {
  std::string before;  // the old text of the hunk with its context
  std::string after;   // the new text with the same context
  size_t at = 0;       // byte offset of `before` in the old text

  friend bool operator==(const Hunk&, const Hunk&) = default;
};

// True when `after` occurs in `text` and every occurrence of `before` lies inside one of it.
bool AlreadyReads(std::string_view text, std::string_view before, std::string_view after);
// The byte offset of the occurrence of `needle` nearest `wanted` (the earlier on a tie); -1 when
// there is none; `wanted` clamped to the text for an empty needle.
int64_t Nearest(std::string_view text, std::string_view needle, int64_t wanted);
// The edits of a diff grouped into hunks: nearby edits (equal runs of at most 64 code points
// between them) share one.
std::vector<Hunk> HunksOf(const textdiff::Diffs& diffs);

}  // namespace internal
}  // namespace tavry::notedoc

#endif  // TAVRY_NOTEDOC_SPLICES_H_
