// Taking a note out of a shared scope for one reason. When that was the note's last reason
// there, the note moves to a new note generation whose key every remaining carrier is handed and
// the scope never is: it keeps what was written before, and what is written after is sealed
// with a key it does not hold. A hand-over that fails is tried again by the refresh, for every
// carrier lacking the note's current generation (RetryHandovers).
//
//   NoteUnsharing unsharing(vault);
//   TAVRY_RETURN_IF_ERROR(unsharing.UnshareNote(note, scope));   // reason "direct"
//
// Thread safety: any thread; the writes go through the registry's one door for scope edits.
#ifndef TAVRY_SHARING_NOTE_UNSHARING_H_
#define TAVRY_SHARING_NOTE_UNSHARING_H_

#include <string>

#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

inline constexpr char kOnlyManagersUnshare[] =
    "only somebody who manages who has this can stop sharing it";

class NoteUnsharing {
 public:
  // REQUIRES: `vault` has the home rights, the scope registry and the shared scopes attached,
  // and outlives this value.
  explicit NoteUnsharing(reconcile::Coordinator& vault) : vault_(vault) {}

  // UnshareNoteVia "direct", for this person when their role at the note is writer or above
  // (kOnlyManagersUnshare) and the note is this vault's own ("this note belongs to another
  // vault; only its own members can share it").
  base::Result<void> UnshareNote(const vsync::NoteID& note, const vsync::ScopeID& scope) const;
  // Nothing when the scope does not carry the note. For its last reason there: a new note
  // generation (its error returned with nothing else changed), a refresh, the new key handed to
  // every remaining carrier (failures logged "[scopes] re-keying note %x for scope %x: %v"),
  // then one edit withdrawing the reason and the note's "asset:" reasons. Otherwise one edit
  // withdrawing the reason. The edits' errors.
  base::Result<void> UnshareNoteVia(const std::string& reason, const vsync::NoteID& note,
                                    const vsync::ScopeID& scope) const;
  // Whether no live reason other than `reason` holds the note in the scope; true when the
  // scope's document does not load or records no such note.
  bool LastReasonIn(const std::string& reason, const vsync::NoteID& note,
                    const vsync::ScopeID& scope) const;
  // For every note of this vault that the home document gives a generation above 0: hands the
  // key of that generation to each counting carrier whose document lacks it. Failures are
  // logged as a first hand-over's, to be tried at the next refresh.
  void RetryHandovers() const;

 private:
  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_NOTE_UNSHARING_H_
