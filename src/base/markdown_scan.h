// Pieces every scanner of Markdown note text shares: a line without its line ending, the fenced
// code blocks over successive lines, a forward search that reuses its last answer, and the
// backtick runs that open and close code spans.
//
//   FenceState fence;
//   for (std::string_view line : lines) {
//     if (fence.Step(line)) continue;  // inside fenced code
//     Scan(LineContent(line));
//   }
#ifndef TAVRY_BASE_MARKDOWN_SCAN_H_
#define TAVRY_BASE_MARKDOWN_SCAN_H_

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace tavry::base {

// `line` (split at LF) without one final CR: on a note saved with CRLF line ends, the CR belongs to
// the line ending, not to the line's syntax.
inline std::string_view LineContent(std::string_view line) {
  return line.ends_with('\r') ? line.substr(0, line.size() - 1) : line;
}

// The code-fence state over successive lines. A run of three or more backticks or tildes after
// any leading spaces and tabs opens a fence (anything may follow); while open, every line is
// fenced, and a line of the same character, a run at least as long, and only blanks after it (and
// a line ending) closes it. The opening and closing lines are fenced too; an unclosed fence runs
// to the end of the text.
class FenceState {
 public:
  // Whether `line` (split at LF; a final CR is its line ending) is fenced; advances the state.
  bool Step(std::string_view line);

 private:
  char mark_ = 0;  // the open fence's character; 0 when none is open
  size_t run_ = 0;
};

// Finds `needle` at or after positions that never decrease, reusing the last answer while it still
// holds: a text of many openers and no closer is searched to its end once, not once per opener.
class ForwardFinder {
 public:
  ForwardFinder(std::string_view hay, std::string_view needle) : hay_(hay), needle_(needle) {}

  // The first occurrence at or after `from`; npos when none.
  size_t Find(size_t from) {
    if (!(asked_ && from >= from_ && from <= found_)) {
      found_ = hay_.find(needle_, from);
      from_ = from;
      asked_ = true;
    }
    return found_;
  }

 private:
  std::string_view hay_;
  std::string_view needle_;
  size_t from_ = 0;
  size_t found_ = std::string_view::npos;  // npos sorts after every position: "none" is kept too
  bool asked_ = false;
};

// The maximal backtick runs of a text, for finding the run that closes a code span in time linear
// in the text (up to a log factor) however the runs are arranged. Reusable from text to text so
// that its buffers are allocated once.
class BacktickRuns {
 public:
  // A half-open byte range of the text.
  struct Range {
    size_t start;
    size_t end;
  };

  void Reset(std::string_view text);

  // The run holding byte `pos`. REQUIRES: pos is a backtick.
  size_t RunAt(size_t pos) const;
  const Range& Run(size_t index) const { return runs_[index]; }

  // The first run after run `index` whose length is exactly `length`; npos when there is none.
  size_t NextOfLength(size_t index, size_t length) const;

  // The first position at or after `from` where `length` backticks stand in a row; npos when none
  // does. REQUIRES: `from` does not decrease between calls after a Reset.
  size_t FindRow(size_t from, size_t length);

 private:
  size_t SuffixLongest(size_t index);  // the longest run from run `index` on

  std::vector<Range> runs_;
  std::vector<std::pair<size_t, size_t>> by_length_;  // (length, run index), sorted
  std::vector<size_t> suffix_longest_;
  size_t cursor_ = 0;
};

}  // namespace tavry::base

#endif  // TAVRY_BASE_MARKDOWN_SCAN_H_
