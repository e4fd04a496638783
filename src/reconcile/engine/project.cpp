// The engine's projection writes: whenever a note's content becomes current here (created,
// absorbed, edited, written out, flushed from a live note) its projection is built once for those
// heads, stored in the note's slot, and its record handed on.
#include "base/clock.h"
#include "reconcile/engine/engine.h"
#include "reconcile/engine/engine_internal.h"

namespace tavry::reconcile {

bool Engine::ProjectedAsLocked(const vsync::Heads& heads, const std::string& rel,
                               const vsync::NoteID& note) const {
  auto kept = st_.projections.Get(note);
  return kept && kept->path == rel && SameHeads(kept->heads, heads);
}

void Engine::ProjectLocked(const crdt::Doc& doc, const vsync::NoteID& note) {
  const std::string rel = st_.deps.index->PathForID(note).value_or("");
  if (ProjectedAsLocked(DocHeads(doc), rel, note)) return;
  ProjectContentLocked(rel, doc, note, std::nullopt, false);
}

void Engine::ProjectContentLocked(const std::string& rel, const crdt::Doc& doc,
                                  const vsync::NoteID& note, std::optional<ContentOf> known,
                                  bool just_stored) {
  ContentOf content;
  if (known) {
    content = *std::move(known);
  } else {
    auto read = ContentOfDoc(doc);
    if (!read.ok()) return;
    content = *std::move(read);
  }
  const std::optional<int64_t> changed_at =
      just_stored ? std::optional<int64_t>(base::NowUnixMillis()) : std::nullopt;
  Projection p{RecordOfContent(doc, rel, content, changed_at), std::move(content.body),
               std::move(content.board)};
  if (st_.deps.tasks != nullptr) {
    st_.deps.tasks->Set(p.board || p.record.tasks.empty()
                            ? nullptr
                            : std::make_shared<const TaskList>(p.record.tasks),
                        note);
  }
  // A projection that could not be stored leaves the one before it in the slot, which readers
  // check against the stored heads; the record still follows the content.
  (void)st_.projections.Write(p, std::move(content.svg), note);
  if (!rel.empty() && on_projected) on_projected(note, rel, p.record);
}

std::optional<Projected> Engine::CurrentProjection(const vsync::NoteID& note) const {
  auto projection = st_.projections.Get(note);
  if (!projection) return std::nullopt;
  auto stored = st_.deps.docs->GraphHeads(note);
  if (!stored || !SameHeads(projection->heads, *stored)) return std::nullopt;
  return projection;
}

}  // namespace tavry::reconcile
