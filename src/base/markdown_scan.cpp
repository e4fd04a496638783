/*
 * Implements the line-by-line fence state and the index of backtick runs. Reset scans a text once
 * and builds two views of its runs, one in text order and one sorted by length; the lookups then
 * search these instead of the text. FindRow also keeps a cursor that only moves forward until the
 * next Reset.
 */
#include "base/markdown_scan.h"

#include <algorithm>

namespace tavry::base {
namespace {

constexpr size_t kNone = std::string_view::npos;

size_t SkipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
  return i;
}

}  // namespace

bool FenceState::Step(std::string_view line) {
  line = LineContent(line);
  size_t i = SkipBlanks(line, 0);
  // A blank line gives 0, which cannot close a fence because mark_ is nonzero while one is open.
  const char c = i < line.size() ? line[i] : 0;
  size_t run = 0;
  if (c == '`' || c == '~') {
    while (i + run < line.size() && line[i + run] == c) run++;
  }
  if (mark_ == 0) {
    if (run < 3) return false;
    mark_ = c;
    run_ = run;
    return true;
  }
  // With a fence of three open, "```js" has a long enough run, but the skip stops at "j", short of
  // the line's end, so the fence stays open.
  if (c == mark_ && run >= run_ && SkipBlanks(line, i + run) == line.size()) mark_ = 0;
  return true;
}

void BacktickRuns::Reset(std::string_view text) {
  runs_.clear();
  by_length_.clear();
  suffix_longest_.clear();
  cursor_ = 0;
  for (size_t i = text.find('`'); i != kNone; i = text.find('`', i)) {
    size_t end = text.find_first_not_of('`', i);
    if (end == kNone) end = text.size();
    by_length_.push_back({end - i, runs_.size()});
    runs_.push_back({i, end});
    i = end;
  }
  // Pairs sort by length, then by run index, the order the binary search in NextOfLength needs.
  std::sort(by_length_.begin(), by_length_.end());
}

size_t BacktickRuns::RunAt(size_t pos) const {
  // Finds the first run starting after pos and steps back one; a pos before the first run would
  // wrap below zero, hence the precondition.
  auto it = std::upper_bound(runs_.begin(), runs_.end(), pos,
                             [](size_t p, const Range& r) { return p < r.start; });
  return static_cast<size_t>(it - runs_.begin()) - 1;
}

size_t BacktickRuns::NextOfLength(size_t index, size_t length) const {
  // For runs of lengths 2, 1, 2, 3, asking for length 2 after run 0 searches for {2, 1} and lands
  // on {2, 2}, so the answer is run 2.
  auto it = std::lower_bound(by_length_.begin(), by_length_.end(),
                             std::pair<size_t, size_t>{length, index + 1});
  return it != by_length_.end() && it->first == length ? it->second : kNone;
}

size_t BacktickRuns::FindRow(size_t from, size_t length) {
  while (cursor_ < runs_.size() && runs_[cursor_].end <= from) cursor_++;
  for (size_t k = cursor_; k < runs_.size(); k++) {
    // Only a run that `from` falls inside is cut short: from 10 in a run at 9-12 leaves two
    // backticks.
    size_t start = std::max(runs_[k].start, from);
    if (runs_[k].end - start >= length) return start;
    // Gives up as soon as no later run is long enough, rather than walking the rest on each call.
    if (SuffixLongest(k + 1) < length) return kNone;
  }
  return kNone;
}

size_t BacktickRuns::SuffixLongest(size_t index) {
  // Built on the first need after a Reset, from the back; lengths 2, 1, 2, 3 give 3, 3, 3, 3, 0.
  // The extra final 0 answers for the index just past the last run.
  if (suffix_longest_.empty()) {
    suffix_longest_.assign(runs_.size() + 1, 0);
    for (size_t k = runs_.size(); k-- > 0;) {
      suffix_longest_[k] = std::max(suffix_longest_[k + 1], runs_[k].end - runs_[k].start);
    }
  }
  return suffix_longest_[index];
}

}  // namespace tavry::base
