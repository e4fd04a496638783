// Setting aside the notes of other vaults that no held scope carries to this person any more:
// withdrawn from every scope that carried them, or this person removed from those scopes. The
// last stage ("sweep") of every scope refresh.
//
//   NoteSweep(vault).SweepUnreachable();   // logs what it set aside
//
// Nothing is deleted: the note's history moves into the salvage area under the reason
// "withdrawn", and a note file this device owns moves there too (sealed, as "file"), so that an
// edit on disk not yet taken in survives. A note this vault owns is never swept, and while any
// held scope's membership document cannot be read nothing is.
//
// Thread safety: any thread while the vault is open; the refresh runs it on its own task.
#ifndef TAVRY_SHARING_NOTE_SWEEP_H_
#define TAVRY_SHARING_NOTE_SWEEP_H_

#include <set>
#include <string>

#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

inline constexpr std::string_view kWithdrawn = "withdrawn";

class NoteSweep {
 public:
  // `vault` outlives this value.
  explicit NoteSweep(reconcile::Coordinator& vault) : vault_(vault) {}

  // Sets aside every foreign note held that is not still reachable; stops at once when none is
  // held, and touches nothing when reachability cannot be told.
  void SweepUnreachable();
  // The notes the held scopes record as another vault's of which the store holds a chunk.
  std::set<vsync::NoteID> ForeignNotesHeld();
  // The notes some held scope carries now in which this person is not removed (a member record
  // whose removal is at or after its addition counts as removed). When one held scope's
  // document cannot be read: everything held, since none can be told unreachable.
  base::Result<std::set<vsync::NoteID>> NotesStillReachable();
  // Every note with a folder in the store; the listing's error.
  base::Result<std::set<vsync::NoteID>> EverythingHeld();
  // Whether this device owns the file at the vault-relative `rel`: plain files are on, or it
  // wrote one there.
  bool OwnsFileAt(const std::string& rel);

 private:
  // The note leaves the folder (when its file is ours), the store and the index; logged.
  void SetAside(const vsync::NoteID& note);

  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_NOTE_SWEEP_H_
