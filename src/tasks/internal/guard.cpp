/*
 * Picks a task by its zero-based rank among the note's tasks, checks its text, and splices a new
 * line over its byte range.
 */
#include "tasks/internal/guard.h"

#include <optional>

#include "tasks/tasks.h"

namespace tavry::tasks::internal {

base::Result<Site> FindTask(std::string_view note, int64_t ordinal, std::string_view expected) {
  if (ordinal < 0) return ErrNoTask;
  std::optional<Site> found;
  int64_t seen = 0;
  ForEachSite(note, [&](const Site& site) {
    if (seen++ < ordinal) return true;
    found = site;
    return false;
  });
  if (!found) return ErrNoTask;
  // For a task holding only "<br />" the text compared is empty.
  if (found->text != expected) return ErrTaskChanged;
  return *found;
}

std::string ReplaceLine(std::string_view note, const Site& site, std::string_view line) {
  std::string out;
  out.reserve(note.size() - (site.line_end - site.line_begin) + line.size());
  out.append(note.substr(0, site.line_begin));
  out.append(line);
  // Starts at the line ending, so "\r\n" or "\n" survives the edit.
  out.append(note.substr(site.line_end));
  return out;
}

}  // namespace tavry::tasks::internal
