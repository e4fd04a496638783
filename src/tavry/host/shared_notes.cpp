/*
 * Gives every caller the same two answers whatever the note: an empty author set, and
 * ErrNotSharedHere for a restore.
 */
#include "tavry/host/shared_notes.h"

namespace tavry {

SharedAuthors SharedAuthorsOf(reconcile::Coordinator&, const vsync::NoteID&) { return {}; }

base::Result<void> RestoreSharedNote(reconcile::Coordinator&, const vsync::NoteID&,
                                     std::string_view) {
  return ErrNotSharedHere;
}

}  // namespace tavry
