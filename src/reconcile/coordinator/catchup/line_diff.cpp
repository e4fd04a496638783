/*
 * Diffs two texts by line, passes over the equal parts and sorts the rest into added and removed
 * lines. Both sides draw on one budget in diff order, so a long removal can leave no room for the
 * additions after it.
 */
#include "reconcile/coordinator/catchup/line_diff.h"

#include "base/trim_space.h"
#include "base/utf8.h"

namespace tavry::reconcile {
namespace {

// Lists the segment's non-blank lines into `out` while the budget lasts.
void TakeLines(std::string_view segment, std::vector<std::string>& out, int& budget,
               bool& truncated) {
  while (!segment.empty()) {
    const size_t end = segment.find('\n');
    std::string_view line = base::TrimSpace(segment.substr(0, end));
    segment = end == std::string_view::npos ? std::string_view() : segment.substr(end + 1);
    // Skipped before the budget is looked at, so a blank line neither costs anything nor sets
    // `truncated`.
    if (line.empty()) continue;
    if (budget < 1) {
      truncated = true;
      return;
    }
    if (base::RuneCount(line) > kCatchupLineRunes) {
      // The rune limit is turned into a byte offset, so no character is split.
      out.emplace_back(line.substr(0, base::ByteOfRune(line, kCatchupLineRunes)));
      out.back() += "…";
    } else {
      out.emplace_back(line);
    }
    --budget;
  }
}

}  // namespace

LineChanges LineDiff(std::string_view before, std::string_view after, int& budget,
                     const textdiff::Deadline& deadline) {
  LineChanges changes;
  const textdiff::Diffs diffs =
      textdiff::DiffLines(textdiff::ToCodePoints(before), textdiff::ToCodePoints(after), deadline);
  for (const textdiff::Diff& d : diffs) {
    if (d.op == textdiff::Op::kEqual) continue;
    TakeLines(textdiff::ToUTF8(d.text),
              d.op == textdiff::Op::kInsert ? changes.added : changes.removed, budget,
              changes.truncated);
  }
  return changes;
}

}  // namespace tavry::reconcile
