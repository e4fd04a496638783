// The task edits of the page, made by the engine.
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"

namespace tavry::reconcile {

// Passes each task edit of a page straight to the engine's edits and returns its answer untouched,
// keeping no state here.
base::Result<void> NoteEdits::SetTaskChecked(const std::string& rel, int64_t ordinal,
                                             std::string_view text, bool checked) {
  return cx_.engine->edits().SetTaskChecked(rel, ordinal, text, checked);
}

base::Result<void> NoteEdits::SetTaskText(const std::string& rel, int64_t ordinal,
                                          std::string_view text, std::string_view new_text) {
  // `text` comes before `new_text`, and both are string views, so swapping them would still
  // compile.
  return cx_.engine->edits().SetTaskText(rel, ordinal, text, new_text);
}

base::Result<void> NoteEdits::SetTaskAttr(const std::string& rel, int64_t ordinal,
                                          std::string_view text, std::string_view key,
                                          std::string_view value) {
  // The key goes before the value; the order matters for the same reason.
  return cx_.engine->edits().SetTaskAttr(rel, ordinal, text, key, value);
}

std::map<std::string, std::vector<tasks::Carry>> NoteEdits::Carryable(
    const std::vector<std::string>& paths) {
  return cx_.engine->edits().Carryable(paths);
}

Counted NoteEdits::CarryTasks(const std::string& target, const std::vector<CarryRef>& refs) {
  // The result is a Counted, not a base::Result, so callers read the outcome from it and have no
  // error to unwrap.
  return cx_.engine->edits().CarryTasks(target, refs);
}

}  // namespace tavry::reconcile
