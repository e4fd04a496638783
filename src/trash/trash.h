// The vault's trash folder, '<vault>/.tavry/trash': notes, folders and attachments are moved there
// instead of being deleted, keeping their vault path below it ('Projects/plan.md' is stored as
// '.tavry/trash/Projects/plan.md'; when that is taken, as 'plan.md.1', 'plan.md.2', ...).
//
//   TAVRY_ASSIGN_OR_RETURN(std::string where, trash::Move(root, "Projects/plan.md"));
//   TAVRY_RETURN_IF_ERROR(trash::Restore(root, where, "Projects/plan.md"));
//
// Every path is confined: a vault path that cleans to outside the vault (or to the vault itself),
// a trash path outside the trash folder, and any symbolic link on the way to an item, along
// '.tavry/trash' or where the item itself is, fail with ErrEscapesTrash and touch nothing. Every
// move and deletion acts below the vault's folder and follows no link, so a link swapped in
// while a call runs leads it nowhere outside; links inside a trashed folder are removed with it,
// never followed. Nothing here replaces an existing file: moves into and out of the trash refuse
// to rename over one.
// Errors are otherwise the system's, unchanged. No lock and no state: two calls for one item may
// race, and each item ends either in its place or in the trash.
#ifndef TAVRY_TRASH_TRASH_H_
#define TAVRY_TRASH_TRASH_H_

#include <cstdint>
#include <string>
#include <vector>

#include "base/result.h"

namespace tavry::trash {

// Identity of the refusal of a path outside its folder; the text is "path escapes trash: <path>".
inline const base::Error ErrEscapesTrash = base::Error::New("path escapes trash");

// Identity of a free-name search that gave up (the text names the path and the number of tries).
inline const base::Error ErrNoFreeName = base::Error::New("no free name in the trash");

// One file in the trash, as List reports it.
struct Entry {
  std::string rel;   // relative to the trash root, e.g. 'Projects/plan.md.1'
  std::string abs;   // absolute path
  std::string name;  // last element, e.g. 'plan.md.1'
  int64_t size = 0;
  int64_t mod_time = 0;  // milliseconds since the Unix epoch
  bool is_note = false;  // notefile::IsNote(name): a numbered sibling is not a note
};

// '<root>/.tavry/trash'.
std::string TrashRoot(const std::string& root);

// Moves '<root>/<path>' (a file or a whole folder, in one rename) to a free name in the trash and
// returns that absolute path. Folders made above it stay when the rename fails.
base::Result<std::string> Move(const std::string& root, const std::string& path);

// Deletes the trashed item of the vault path '<path>' (or at the absolute trash path `path`, as
// List reports it) and its numbered siblings '.1', '.2', ... up to the first
// missing number, then prunes emptied folders. Reports nothing.
void Discard(const std::string& root, const std::string& path);

// Moves `trash_path` back to '<root>/<path>'. A target that exists fails with base::ErrExist and
// nothing moves.
base::Result<void> Restore(const std::string& root, const std::string& trash_path,
                           const std::string& path);

// Deletes one trashed file or empty folder; one that is already gone is no error.
base::Result<void> Remove(const std::string& root, const std::string& trash_path);

// Deletes everything in the trash, stopping at the first failure; the trash root stays.
base::Result<void> Empty(const std::string& root);

// Every file (not folder) in the trash, in lexical walk order. Unreadable folders and entries are
// skipped; a missing trash is an empty list, a linked one ErrEscapesTrash. Symbolic links inside
// it are reported, not followed.
base::Result<std::vector<Entry>> List(const std::string& root);

// Removes `folder` and then its parents while they are empty and lie strictly below `root`,
// following no link below `root`.
void PruneEmptyUnder(const std::string& root, const std::string& folder);

}  // namespace tavry::trash

#endif  // TAVRY_TRASH_TRASH_H_
