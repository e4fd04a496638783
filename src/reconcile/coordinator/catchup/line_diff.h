// The lines one text added to and removed from another, as a catch-up lists them: a diff of
// whole lines in diff-match-patch's line mode, each changed line trimmed of white space at both
// ends, blank lines left out, a line longer than 240 code points cut to its first 240 and "…".
//
//   int budget = 80;                       // shared by every change of one catch-up
//   LineChanges c = LineDiff(before, after, budget);
//   // c.added and c.removed in text order; c.truncated once the budget ran out
//
// Thread safety: pure; calls on different budgets may run concurrently.
#ifndef TAVRY_RECONCILE_COORDINATOR_CATCHUP_LINE_DIFF_H_
#define TAVRY_RECONCILE_COORDINATOR_CATCHUP_LINE_DIFF_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "textdiff/diff.h"

namespace tavry::reconcile {

inline constexpr int kCatchupLineBudget = 80;
inline constexpr size_t kCatchupLineRunes = 240;

struct LineChanges {
  std::vector<std::string> added, removed;
  bool truncated = false;  // a line was left out because the budget ran out
};

// Takes one from `budget` for each line listed; a line met with the budget below 1 is left out
// and sets `truncated`. The diff settles for a coarser script (never a wrong one) once
// `deadline` passes.
LineChanges LineDiff(
    std::string_view before, std::string_view after, int& budget,
    const textdiff::Deadline& deadline = textdiff::DeadlineAfter(textdiff::kDefaultTimeout));

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_CATCHUP_LINE_DIFF_H_
