// Reading a note's tasks.
#include "tasks/internal/attrs.h"
#include "tasks/internal/scan.h"
#include "tasks/tasks.h"

namespace tavry::tasks {

// Task order is line order, and the visitor returns true each time so that the scan reaches the
// end of the note.
std::vector<Task> Parse(std::string_view note) {
  std::vector<Task> tasks;
  internal::ForEachSite(note, [&](const internal::Site& site) {
    Task& task = tasks.emplace_back();
    task.line = site.line;
    task.indent = site.indent;
    task.checked = site.checked;
    task.text = site.text;
    // Needs the text in place, since the attributes are read from it.
    internal::ReadAttributes(task);
    return true;
  });
  return tasks;
}

// Takes the fields as given without looking for a box; the attributes are read anew from the text,
// as in Parse.
std::vector<Task> Restore(const std::vector<Stored>& stored) {
  std::vector<Task> tasks;
  tasks.reserve(stored.size());
  for (const Stored& s : stored) {
    Task& task = tasks.emplace_back();
    task.line = s.line;
    task.indent = s.indent;
    task.checked = s.checked;
    task.text = s.text;
    internal::ReadAttributes(task);
  }
  return tasks;
}

std::string TokenText(std::string_view key, std::string_view value) {
  return internal::WriteToken(key, value);
}

}  // namespace tavry::tasks
