// Text differencing on Unicode code points, in the diff-match-patch manner: the shortest edit
// script between two texts (Myers' O(ND) bisection with common prefix, suffix and half-match
// shortcuts, and a line-level pass for long texts), followed by optional clean-ups that trade
// minimality for edits a person reads more easily.
//
//   std::u32string a = ToCodePoints("The cat sat."), b = ToCodePoints("The cut sat!");
//   Diffs diffs = DiffMain(a, b, {.check_lines = false});
//   DiffCleanupSemantic(diffs);   // {=The c}{-a}{+u}{=t sat}{-.}{+!}
//
// Texts are code-point sequences (std::u32string); convert at the boundary with ToCodePoints and
// ToUTF8. Any char32_t sequence is accepted, valid Unicode or not.
//
// Thread safety: every function here is pure; calls on different data may run concurrently.
#ifndef TAVRY_TEXTDIFF_DIFF_H_
#define TAVRY_TEXTDIFF_DIFF_H_

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavry::textdiff {

enum class Op { kDelete = -1, kEqual = 0, kInsert = 1 };

// One operation of an edit script: text deleted from the old text, inserted into the new one, or
// kept by both.
struct Diff {
  Op op;
  std::u32string text;

  friend bool operator==(const Diff&, const Diff&) = default;
};

// An edit script: the old text is the concatenation of the equal and deleted texts in order, the
// new text that of the equal and inserted texts.
using Diffs = std::vector<Diff>;

using Clock = std::chrono::steady_clock;

// The moment a diff stops looking for a minimal script and settles for a valid but coarser one;
// std::nullopt means never.
using Deadline = std::optional<Clock::time_point>;

// The library's standard time budget of a diff.
inline constexpr std::chrono::milliseconds kDefaultTimeout{1000};

// `timeout` from now; no deadline when `timeout` is zero or negative.
Deadline DeadlineAfter(std::chrono::milliseconds timeout);

struct DiffOptions {
  // Diff long texts (both over 100 code points) line by line first and refine the changed lines
  // afterwards: much faster on large texts, occasionally less minimal.
  bool check_lines = true;
  // Taken when the options are made, so the default gives each call its own second.
  Deadline deadline = DeadlineAfter(kDefaultTimeout);
  // When above zero, a bisection that needs more edits than this gives up on its piece and
  // answers it with a plain replacement. Unlike the deadline this does not depend on the
  // machine's speed: the same texts always give the same script.
  size_t max_edits = 0;
};

// The edit script from `text1` to `text2`, merged (see DiffCleanupMerge). Equal texts give one
// equality, or no operation at all when both are empty. With no deadline the script is minimal in
// the number of edited code points; a deadline that passes only makes it coarser, never wrong.
Diffs DiffMain(std::u32string_view text1, std::u32string_view text2,
               const DiffOptions& options = {});

// DiffMain's script, and whether `max_edits` cut the search short anywhere (the script is then
// coarser than DiffMain without the limit would give, still valid).
struct LimitedDiffs {
  Diffs diffs;
  bool limited = false;
};
LimitedDiffs DiffMainLimited(std::u32string_view text1, std::u32string_view text2,
                             const DiffOptions& options);

// For texts that changed too much for a code-point diff: a diff of whole lines, in which each run
// of replaced lines is diffed again code point by code point (with `max_edits` and the deadline
// of `options`, `check_lines` unused) and cleaned up semantically on its own. Lines that both
// texts keep stay equal however much changed around them, which a semantic clean-up of the whole
// script does not promise.
Diffs DiffLinesThenCodePoints(std::u32string_view text1, std::u32string_view text2,
                              const DiffOptions& options);

// diff-match-patch's line mode without refinement: each line (with its line feed) becomes one
// code point, those are diffed, and the codes are mapped back, so every operation holds whole
// lines. What a person is shown of two versions of a file, line by line.
Diffs DiffLines(std::u32string_view text1, std::u32string_view text2,
                const Deadline& deadline = DeadlineAfter(kDefaultTimeout));

// Reorders and merges like operations: adjacent edits become at most one deletion followed by one
// insertion, a common prefix or suffix of such a pair moves into the neighbouring equalities,
// empty operations and adjacent equalities go, and a single edit between two equalities slides
// over one of them when that removes it.
void DiffCleanupMerge(Diffs& diffs);

// Turns short equalities that are swamped by the edits around them into edits, slides each edit
// to the most natural boundary (blank line, line end, sentence end, word end), and turns a
// deletion and insertion that overlap by at least half of either into deletion, equality,
// insertion.
void DiffCleanupSemantic(Diffs& diffs);

// The library's standard cost of one edit operation, in code points, for DiffCleanupEfficiency.
inline constexpr size_t kDiffEditCost = 4;

// Turns equalities shorter than kDiffEditCost that sit between edits into edits when that lowers
// the number of operations a machine must apply.
void DiffCleanupEfficiency(Diffs& diffs);

// UTF-8 to code points; each invalid byte becomes one U+FFFD.
std::u32string ToCodePoints(std::string_view utf8);

// Code points to UTF-8; surrogates and values past U+10FFFF become U+FFFD.
std::string ToUTF8(std::u32string_view text);

}  // namespace tavry::textdiff

#endif  // TAVRY_TEXTDIFF_DIFF_H_
