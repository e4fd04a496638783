// Changes made on an agent's behalf, marked with the agent's client and run: the note's editor
// lock held around the write, so that no typed text lands between an agent's read and its write
// and no keystroke is signed as the agent's.
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"

namespace tavry::reconcile {

base::Result<void> NoteEdits::WithProvenance(const vsync::NoteID& note,
                                             const vsync::Provenance& prov,
                                             const std::function<base::Result<void>()>& fn) {
  return cx_.provs.With(note, prov, fn);
}

base::Result<void> NoteEdits::WithProvenanceAt(const std::string& rel,
                                               const std::function<base::Result<void>()>& fn,
                                               const vsync::Provenance& prov) {
  std::optional<vsync::NoteID> note = cx_.index.IDForPath(rel);
  if (prov.IsZero() || !note) return fn();
  return cx_.provs.With(*note, prov, fn);
}

base::Result<void> NoteEdits::WithProvenanceCreating(
    const vsync::Provenance& prov, const std::function<base::Result<void>()>& fn) {
  return cx_.provs.Creating(prov, fn);
}

}  // namespace tavry::reconcile
