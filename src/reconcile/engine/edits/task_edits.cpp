// Task edits and carries: made on the note's current body under the engine lock and stored like
// an editor's change, so no absorb or other edit of the vault interleaves with them.
#include <algorithm>

#include "notedoc/absorb.h"
#include "notedoc/note.h"
#include "reconcile/engine/edits/body_edits.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"
#include "tasks/tasks.h"

namespace tavry::reconcile {

// Edits single tasks inside a note's body and takes carried tasks out of their source notes. Each
// edit reads the current body, lets the tasks library compute a new text, and hands that to
// SetNoteBodyLocked together with the body it started from. Reading and storing happen under one
// hold of the engine lock, so the text the edit was computed from is still the current one when it
// is stored.
base::Result<std::string> BodyEdits::CurrentBodyLocked(const vsync::NoteID& note) {
  TAVRY_ASSIGN_OR_RETURN(crdt::Doc * doc, engine_.LoadLocked(note));
  return notedoc::Body(*doc);
}

// An error from `edit`, such as a task whose text has changed, returns before anything is stored.
base::Result<void> BodyEdits::EditTask(const std::string& rel, const TextEdit& edit) {
  if (st_.read_only) return ErrReadOnly;
  base::MutexLock guard(mu());
  auto note = st_.deps.index->IDForPath(rel);
  if (!note) return ErrNoDocument;
  TAVRY_ASSIGN_OR_RETURN(std::string body, CurrentBodyLocked(*note));
  TAVRY_ASSIGN_OR_RETURN(tasks::Edit edited, edit(body));
  if (!edited.changed) return base::Ok();
  return SetNoteBodyLocked(&rel, *note, edited.text, &body);
}

// `ordinal` counts from zero: in "- [ ] pay rent\n- [ ] call Ann\n", "call Ann" is task 1.
base::Result<void> BodyEdits::SetTaskChecked(const std::string& rel, int64_t ordinal,
                                             std::string_view text, bool checked) {
  return EditTask(
      rel, [&](std::string_view body) { return tasks::SetChecked(body, ordinal, text, checked); });
}

// A `new_text` of nothing but white space leaves the task line in place with "<br />" as its text.
base::Result<void> BodyEdits::SetTaskText(const std::string& rel, int64_t ordinal,
                                          std::string_view text, std::string_view new_text) {
  return EditTask(
      rel, [&](std::string_view body) { return tasks::SetText(body, ordinal, text, new_text); });
}

// Setting "priority" to "high" on "- [x] call Ann" gives "- [x] call Ann !high".
base::Result<void> BodyEdits::SetTaskAttr(const std::string& rel, int64_t ordinal,
                                          std::string_view text, std::string_view key,
                                          std::string_view value) {
  return EditTask(
      rel, [&](std::string_view body) { return tasks::SetAttr(body, ordinal, text, key, value); });
}

// Stores nothing, so it also answers while the engine is read-only.
std::map<std::string, std::vector<tasks::Carry>> BodyEdits::Carryable(
    const std::vector<std::string>& paths) {
  base::MutexLock guard(mu());
  std::map<std::string, std::vector<tasks::Carry>> out;
  for (const std::string& rel : paths) {
    auto note = st_.deps.index->IDForPath(rel);
    if (!note) continue;
    auto body = CurrentBodyLocked(*note);
    if (!body.ok()) continue;
    std::vector<tasks::Carry> open = tasks::Carryable(*body);
    if (!open.empty()) out[rel] = std::move(open);
  }
  return out;
}

// Expects the copies to be in `target` already and only removes the originals, so a task the
// target lacks stays in its source.
Counted BodyEdits::CarryTasks(const std::string& target, const std::vector<CarryRef>& refs) {
  if (st_.read_only) return {0, ErrReadOnly};
  base::MutexLock guard(mu());
  auto target_id = st_.deps.index->IDForPath(target);
  if (!target_id) return {0, ErrNoDocument};
  auto target_body = CurrentBodyLocked(*target_id);
  if (!target_body.ok()) return {0, target_body.error()};
  std::vector<std::string> waiting;  // unticked task texts of the target
  for (const tasks::Task& t : tasks::Parse(*target_body)) {
    // A ticked task in the target does not count as a carried copy.
    if (!t.checked) waiting.push_back(t.text);
  }
  // By source, in the order each source first occurs.
  std::vector<std::pair<std::string, std::vector<const CarryRef*>>> sources;
  for (const CarryRef& ref : refs) {
    // The target's own tasks would match themselves in `waiting` and be taken out of the very note
    // they were carried to.
    if (ref.rel == target) continue;
    auto it = std::find_if(sources.begin(), sources.end(),
                           [&](const auto& s) { return s.first == ref.rel; });
    // The iterator is replaced by the one insert returns, since growing the vector may invalidate
    // the old one.
    if (it == sources.end()) it = sources.insert(sources.end(), {ref.rel, {}});
    it->second.push_back(&ref);
  }
  int carried = 0;
  for (auto& [rel, group] : sources) {
    auto note = st_.deps.index->IDForPath(rel);
    if (!note) continue;
    auto body = CurrentBodyLocked(*note);
    if (!body.ok()) continue;
    // Highest ordinal first, so a task taken out does not move those still to be taken.
    std::stable_sort(group.begin(), group.end(),
                     [](const CarryRef* a, const CarryRef* b) { return a->ordinal > b->ordinal; });
    // `before` stays as loaded, to be passed on as the current body, while `text` shrinks with
    // each task taken.
    const std::string before = std::move(*body);
    std::string text = before;
    int taken = 0;
    for (const CarryRef* ref : group) {
      if (std::find(waiting.begin(), waiting.end(), ref->text) == waiting.end()) continue;
      auto out = tasks::Take(text, ref->ordinal, ref->text, ref->block);
      // A reference that no longer fits its source is passed over, and the others of the group are
      // still tried.
      if (!out.ok()) continue;
      text = std::move(out->text);
      ++taken;
    }
    if (taken == 0) continue;
    // `carried` grows only after a source is stored: if the first source gave 2 tasks and the
    // second fails, the answer is 2 with the error.
    if (auto stored = SetNoteBodyLocked(&rel, *note, text, &before); !stored.ok()) {
      return {carried, stored.error()};
    }
    carried += taken;
  }
  return {carried, base::Ok()};
}

}  // namespace tavry::reconcile
