// The changes a person who may write another vault's shared note makes to it from this vault:
// renaming it (its first heading and its file name, a whiteboard's board title), moving it to
// another folder of what was shared with them, and putting it in the trash. Each is refused as
// SharedWithMe::MayWrite refuses.
//
//   SharedNoteOps ops(vault);
//   ops.RenameSharedNote("  Plan B ", note);     // "# Plan B" heading, "Plan B.md"
//   ops.MoveSharedNote(folder_id, note);         // only into a live folder of a writing share
//
// Thread safety: any thread while the vault is open; the engine orders the document changes.
#ifndef TAVRY_SHARING_SHARED_NOTE_OPS_H_
#define TAVRY_SHARING_SHARED_NOTE_OPS_H_

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {
class Coordinator;
}

namespace tavry::sharing {

inline const base::Error ErrNoteNeedsName = base::Error::New("a note needs a name");
inline const base::Error ErrNotSharedFolder =
    base::Error::New("that folder is not part of what was shared with you");

// The body with its first line made the heading "# " + title when it is a level-one heading
// ("# ...", "#" and a tab, or "#" alone, blanks and tabs before it allowed), everything from the
// first line feed on kept byte for byte; otherwise "# " + title and an empty line before the
// whole body. "##" and "#Word" are no headings.
std::string WithTitle(std::string_view body, std::string_view title);

class SharedNoteOps {
 public:
  // REQUIRES: as SharedWithMe's; `vault` outlives this value.
  explicit SharedNoteOps(reconcile::Coordinator& vault) : vault_(vault) {}

  // The note retitled: its body's heading through WithTitle (a whiteboard's board title through
  // its canvas instead), its file name the title's with the old extension (".md" for none).
  // MayWrite's refusals; ErrNoteNeedsName for a blank title; the store's and the engine's errors.
  // A failure after the heading was written keeps the heading.
  base::Result<void> RenameSharedNote(std::string_view title, const vsync::NoteID& note) const;
  // The note's folder set to `folder` in its document and in the scope that shows it.
  // MayWrite's refusals; ErrNotSharedFolder unless GrantShowing finds a scope.
  base::Result<void> MoveSharedNote(const std::string& folder, const vsync::NoteID& note) const;
  // The note marked deleted (one already deleted is left alone). MayWrite's refusals.
  base::Result<void> TrashSharedNote(const vsync::NoteID& note) const;

  // A scope carrying the note in which this person holds a current entry that writes and whose
  // tree holds `folder` live; none for an empty folder or without an identity.
  std::optional<vsync::ScopeID> GrantShowing(const std::string& folder,
                                             const vsync::NoteID& note) const;

 private:
  reconcile::Coordinator& vault_;
};

}  // namespace tavry::sharing

#endif  // TAVRY_SHARING_SHARED_NOTE_OPS_H_
