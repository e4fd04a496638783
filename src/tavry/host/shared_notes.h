// Notes another vault shares with this one, as far as this build keeps them: no vault shares
// into this one yet, so no note has sharing authors and none can be restored as shared.
//
// Thread safety: pure over the coordinator, which locks what it reads.
#ifndef TAVRY_TAVRY_HOST_SHARED_NOTES_H_
#define TAVRY_TAVRY_HOST_SHARED_NOTES_H_

#include <map>
#include <string>
#include <string_view>

#include "base/result.h"
#include "reconcile/coordinator/coordinator.h"

namespace tavry {

inline const base::Error ErrNotSharedHere =
    base::Error::New("reconcile: not a note shared with this vault");

// The names of a shared note's authors by person id, and the id this person has there.
struct SharedAuthors {
  std::map<std::string, std::string> names;
  std::string self;
};
SharedAuthors SharedAuthorsOf(reconcile::Coordinator& c, const vsync::NoteID& note);

// Replaces a shared note's body by `text`; ErrNotSharedHere for a note no scope shares here.
base::Result<void> RestoreSharedNote(reconcile::Coordinator& c, const vsync::NoteID& note,
                                     std::string_view text);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_SHARED_NOTES_H_
