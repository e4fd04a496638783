// NoteMoves: moving and renaming the notes and folders of one vault, within it and into its
// trash, with the wiki links that name them rewritten where the move would change their target.
//
//   TAVRY_ASSIGN_OR_RETURN(std::string to, vault->moves().RenameNote("Inbox/Plan.md", "Roadmap"));
//
// Thread safety: any thread; one move or rename with its link rewrites runs at a time.
#ifndef TAVRY_VAULT_MOVES_H_
#define TAVRY_VAULT_MOVES_H_

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace tavry::vault {

class Vault;

class NoteMoves {
 public:
  // `vault` owns the moves and outlives them.
  explicit NoteMoves(Vault& vault) : vault_(vault) {}
  NoteMoves(const NoteMoves&) = delete;
  NoteMoves& operator=(const NoteMoves&) = delete;

  // Moves a note or folder from one vault path to another (on disk when the vault keeps files; a
  // missing source is no error), carries pinned paths along and drops the link index.
  base::Result<void> CommitMove(std::string_view from, std::string_view to);
  // The notes trashing `path` affects: the note itself, or every note below the folder ("" for
  // all), from the note list, else from disk; empty for an unknown path. Never fails.
  std::vector<std::string> NotesUnder(std::string_view path) const;
  // Moves a note, folder or attachment into the trash, unpins it and drops the link index.
  base::Result<void> MoveToTrash(std::string_view path);

  base::Result<std::string> PlanMove(std::string_view source, std::string_view dest_folder) const;
  // PlanMove, then MoveKeepingLinks; the planned path.
  base::Result<std::string> Move(std::string_view source, std::string_view dest_folder);
  base::Result<std::string> PlanRename(std::string_view path, std::string_view new_title) const;
  // The commit of a rename: the file (when present) and the pinned entry equal to `from`.
  base::Result<void> MoveNoteFile(std::string_view from, std::string_view to);
  // CommitMove with the wiki links of every Markdown note rewritten where the move would change
  // the note they name, one move or rename at a time; fails as RenameNote does.
  base::Result<void> MoveKeepingLinks(const std::string& from, const std::string& to);
  // Renames a note and rewrites the wiki links to it in every Markdown note, one rename at a time;
  // a linking note that cannot be written fails the call (the rename stands, the error names the
  // new path and the note).
  base::Result<std::string> RenameNote(std::string_view path, std::string_view new_title);

 private:
  Vault& vault_;
  // One rename with its link rewrites at a time; taken before the vault's provider lock, never
  // after it.
  std::mutex rename_mu_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_MOVES_H_
