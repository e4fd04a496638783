// Carrying open tasks, with their sub-lines, out of a note.
#include "tasks/internal/block.h"
#include "tasks/internal/guard.h"
#include "tasks/internal/scan.h"
#include "tasks/tasks.h"

namespace tavry::tasks {

std::vector<Carry> Carryable(std::string_view note) {
  std::vector<Carry> out;
  const std::vector<std::string_view> lines = internal::SplitLines(note);
  size_t taken_end = 0;  // end of the block taken last: tasks before it travel with that block
  size_t ordinal = 0;
  internal::ForEachSite(note, [&](const internal::Site& site) {
    const size_t this_ordinal = ordinal++;
    if (site.checked || site.line < taken_end || internal::IsQuoteLine(lines[site.line])) {
      return true;
    }
    taken_end = internal::BlockEnd(lines, site.line);
    out.push_back(
        {this_ordinal, std::string(site.text), internal::BlockText(lines, site.line, taken_end)});
    return true;
  });
  return out;
}

base::Result<Taken> Take(std::string_view note, int64_t ordinal, std::string_view expected,
                         std::string_view expected_block) {
  TAVRY_ASSIGN_OR_RETURN(const internal::Site site, internal::FindTask(note, ordinal, expected));
  const std::vector<std::string_view> lines = internal::SplitLines(note);
  if (internal::IsQuoteLine(lines[site.line])) return ErrCannotCarry;
  size_t end = internal::BlockEnd(lines, site.line);
  std::string block = internal::BlockText(lines, site.line, end);
  if (block != expected_block) return ErrTaskChanged;
  // Closing the gap: a blank line after the block goes too when one stands before it (or the block
  // opened the note), so that no double blank line is left.
  if (end < lines.size() && internal::IsBlankLine(lines[end]) &&
      (site.line == 0 || internal::IsBlankLine(lines[site.line - 1]))) {
    end++;
  }
  std::string text;
  text.reserve(note.size());
  bool first = true;
  for (size_t i = 0; i < lines.size(); i++) {
    if (i >= site.line && i < end) continue;
    if (!first) text.push_back('\n');
    text.append(lines[i]);
    first = false;
  }
  return Taken{std::move(text), std::move(block)};
}

}  // namespace tavry::tasks
