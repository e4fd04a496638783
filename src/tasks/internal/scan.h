// Finding the task lines of a note: fenced code is masked, every other line is read as a list item
// with a check box.
#ifndef TAVRY_TASKS_INTERNAL_SCAN_H_
#define TAVRY_TASKS_INTERNAL_SCAN_H_

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "base/indent_width.h"
#include "base/markdown_scan.h"

namespace tavry::tasks::internal {

// The text a task whose text became empty is written with: a line that ends after the box would be
// no task.
inline constexpr std::string_view kEmptyText = "<br />";

// One task as found in the note. Byte positions `box`, `text_start` and `text_end` count from the
// start of the line; `line_begin` and `line_end` from the start of the note. A line's final CR is
// part of its line ending (a note saved with CRLF), so `line_end` stands before it and edits
// between `line_begin` and `line_end` keep the line ending as it was.
struct Site {
  size_t line = 0;
  size_t line_begin = 0;
  size_t line_end = 0;  // where the line's ending ("\n" or "\r\n") or the note's end begins
  bool crlf = false;    // the line ends in CR, and a line added next to it gets CRLF too
  size_t indent = 0;
  bool checked = false;
  size_t box = 0;         // the mark between "[" and "]"
  size_t text_start = 0;  // first byte of the text
  size_t text_end = 0;    // after the text, trailing blanks excluded (after "<br />" for it)
  std::string_view text;  // a view into the note; "" for the placeholder
};

// The task read from one unmasked `line` (fields other than those of the line itself), or nullopt.
std::optional<Site> ReadSite(std::string_view line);

// Whether `note` holds "[ ]", "[x]" or "[X]" anywhere: a note without one holds no task, and is
// passed in one search instead of read line by line.
bool MayHoldBox(std::string_view note);

// Calls `visit(const Site&)` for every task of `note` in line order; stops early when it returns
// false.
template <typename Visit>
void ForEachSite(std::string_view note, Visit visit) {
  if (!MayHoldBox(note)) return;
  base::FenceState fences;
  size_t begin = 0;
  for (size_t line = 0;; line++) {
    size_t end = note.find('\n', begin);
    if (end == std::string_view::npos) end = note.size();
    std::string_view whole = note.substr(begin, end - begin);
    std::string_view text = base::LineContent(whole);
    if (!fences.Step(whole)) {
      if (std::optional<Site> site = ReadSite(text)) {
        site->line = line;
        site->line_begin = begin;
        site->line_end = begin + text.size();
        site->crlf = text.size() < whole.size();
        if (!visit(*site)) return;
      }
    }
    if (end == note.size()) return;
    begin = end + 1;
  }
}

// Blanks are spaces and tabs.
inline bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The width of the leading blanks: a space counts 1, a tab 2.
using base::IndentWidth;

}  // namespace tavry::tasks::internal

#endif  // TAVRY_TASKS_INTERNAL_SCAN_H_
