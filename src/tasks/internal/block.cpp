/*
 * Cuts a note into line views, then works out which lines belong to a task and how they read once
 * dedented. SplitLines comes first; BlockEnd then gives the exclusive end that BlockText takes
 * with the same lines and first index. The views point into the note, which must outlive them.
 */
#include "tasks/internal/block.h"

#include "base/markdown_scan.h"
#include "base/trim_space.h"
#include "tasks/internal/scan.h"

namespace tavry::tasks::internal {
namespace {

size_t LeadingBlanks(std::string_view line) {
  size_t n = 0;
  while (n < line.size() && IsBlank(line[n])) n++;
  return n;
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view note) {
  std::vector<std::string_view> lines;
  for (size_t begin = 0;;) {
    const size_t end = note.find('\n', begin);
    if (end == std::string_view::npos) {
      lines.push_back(note.substr(begin));
      return lines;
    }
    lines.push_back(note.substr(begin, end - begin));
    begin = end + 1;
  }
}

bool IsBlankLine(std::string_view line) { return base::TrimSpace(line).empty(); }

bool IsQuoteLine(std::string_view line) {
  const size_t n = LeadingBlanks(line);
  return n < line.size() && line[n] == '>';
}

// A blank line does not end a block, but it counts only when a deeper line follows: for "- a", "
// b", "", "  c", "", "- d" and first 0 the result is 4. `first` must be a valid index.
size_t BlockEnd(const std::vector<std::string_view>& lines, size_t first) {
  const size_t width = IndentWidth(lines[first]);
  size_t end = first + 1;
  for (size_t i = first + 1; i < lines.size(); i++) {
    if (IsBlankLine(lines[i])) continue;
    if (IndentWidth(lines[i]) <= width) break;
    end = i + 1;
  }
  return end;
}

std::string BlockText(const std::vector<std::string_view>& lines, size_t first, size_t end) {
  const std::string_view prefix = lines[first].substr(0, LeadingBlanks(lines[first]));
  std::string out;
  for (size_t i = first; i < end; i++) {
    if (i > first) out.push_back('\n');
    std::string_view line = base::LineContent(lines[i]);
    if (line.starts_with(prefix)) {
      line.remove_prefix(prefix.size());
    } else if (IsBlankLine(line)) {
      continue;
    } else {
      // Counts characters, not width: under a prefix of one tab, "    b" keeps three of its four
      // spaces.
      line.remove_prefix(std::min(LeadingBlanks(line), prefix.size()));
    }
    out.append(line);
  }
  return out;
}

}  // namespace tavry::tasks::internal
