/*
 * Decides whether a line is a task by walking one index from left to right: blanks, quote marks,
 * one list marker, the box, then the text. A step that does not match ends the read with nullopt.
 * MayHoldBox is the cheap test ForEachSite makes before it reads any line.
 */
#include "tasks/internal/scan.h"

namespace tavry::tasks::internal {
namespace {

size_t SkipBlanks(std::string_view s, size_t i) {
  while (i < s.size() && IsBlank(s[i])) i++;
  return i;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The position after a list marker ("-", "*", "+", or digits and "." or ")") at `i`, or npos.
size_t SkipListMarker(std::string_view s, size_t i) {
  if (i >= s.size()) return std::string_view::npos;
  if (s[i] == '-' || s[i] == '*' || s[i] == '+') return i + 1;
  size_t j = i;
  while (j < s.size() && IsDigit(s[j])) j++;
  if (j == i || j >= s.size() || (s[j] != '.' && s[j] != ')')) return std::string_view::npos;
  return j + 1;
}

}  // namespace

std::optional<Site> ReadSite(std::string_view line) {
  Site site;
  size_t i = SkipBlanks(line, 0);
  // Measured from the line's start, not after the quote marks, so a line beginning with ">" has
  // indent 0; three spaces give 3 / 2 = 1.
  site.indent = IndentWidth(line) / 2;
  while (i < line.size() && line[i] == '>') i = SkipBlanks(line, i + 1);
  i = SkipListMarker(line, i);
  // Also catches npos, the result when there is no marker.
  if (i >= line.size() || !IsBlank(line[i])) return std::nullopt;
  i = SkipBlanks(line, i);
  // "[", the mark, "]" and at least one character more.
  if (line.size() - i < 4 || line[i] != '[' || line[i + 2] != ']') return std::nullopt;
  const char mark = line[i + 1];
  if (mark != ' ' && mark != 'x' && mark != 'X') return std::nullopt;
  site.box = i + 1;
  site.checked = mark != ' ';
  i += 3;
  if (!IsBlank(line[i])) return std::nullopt;
  i = SkipBlanks(line, i);
  if (i == line.size()) return std::nullopt;
  site.text_start = i;
  // Trimming stops within the text, since the byte at text_start is not blank.
  site.text_end = line.size();
  while (IsBlank(line[site.text_end - 1])) site.text_end--;
  site.text = line.substr(i, site.text_end - i);
  // text_start and text_end still enclose the placeholder; only the view becomes empty.
  if (site.text == kEmptyText) site.text = site.text.substr(0, 0);
  return site;
}

bool MayHoldBox(std::string_view note) {
  // Starting at 2 keeps close - 2 from wrapping below zero. The marks accepted here must cover
  // those ReadSite takes, or tasks would be lost.
  for (size_t close = note.find(']', 2); close != std::string_view::npos;
       close = note.find(']', close + 1)) {
    const char mark = note[close - 1];
    if (note[close - 2] == '[' && (mark == ' ' || mark == 'x' || mark == 'X')) return true;
  }
  return false;
}

}  // namespace tavry::tasks::internal
