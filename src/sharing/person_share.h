// Sharing one note with one person of the vault: into the share of the note this person founded,
// or, when there is none, into a new share under the vault's home named after the note's title;
// then the person is admitted there with the role asked for.
//
//   TAVRY_RETURN_IF_ERROR(ShareNoteWithPerson(vault, person, "writer", note, view_target));
//
// Thread safety: any thread; every write is an edit through the registry's one door.
#ifndef TAVRY_SHARING_PERSON_SHARE_H_
#define TAVRY_SHARING_PERSON_SHARE_H_

#include <optional>
#include <string>

#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

inline constexpr char kNotJoinedYet[] =
    "{} has not joined this vault yet, so nothing can be shared with them directly";

inline constexpr char kNarrowedNeedsOwner[] =
    "a note of a folder readable by fewer people than the vault is shared on an owner's device, "
    "which this is not";

// The note's title; "Untitled" when the note has no path, no record or an empty title.
std::string SharedTitle(reconcile::Coordinator& vault, const vsync::NoteID& note);

// `target` is the note's own share this person founded (the access view's `Scope`); none: a new
// share named SharedTitle, into which the note goes for the reason "direct", under the home, or
// under the vault master for a note a narrowed folder's scope owns (kNarrowedNeedsOwner on a
// device without it).
// Fails first, founding nothing, when the person has not exactly one current home record
// (kNotJoinedYet with their roster name, else their fingerprint). The founding's, the share's
// and the admission's errors unchanged.
base::Result<void> ShareNoteWithPerson(reconcile::Coordinator& vault, const std::string& person,
                                       const std::string& role, const vsync::NoteID& note,
                                       const std::optional<vsync::ScopeID>& target);

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_PERSON_SHARE_H_
