// The folder registry: stable folder ids kept in a replicated document, so that a note names its
// folder by id and follows it when the folder is renamed or moved on any device. Every edit loads
// the document, changes it, commits it when it changed and swaps the new map into the in-memory
// FolderState; edits that matter to people are recorded in the folder history.
//
//   FolderRegistry registry(docs, folders, vault_id, &history);
//   registry.Load();                                  // at open
//   registry.Register("Projects", true);              // "folder.create"
//   registry.MovedInRegistry("Projects", "Archive/Projects");   // "folder.move"
//
// Thread safety: edits and reloads are serialised by the edit lock, held across the store; the
// state's own lock is taken inside it for short reads and swaps (edit lock before state lock).
#ifndef TAVRY_RECONCILE_FOLDERS_REGISTRY_H_
#define TAVRY_RECONCILE_FOLDERS_REGISTRY_H_

#include <functional>
#include <mutex>
#include <string>

#include "base/error.h"
#include "base/result.h"
#include "crdt/doc.h"
#include "reconcile/folders/folder_state.h"
#include "reconcile/folders/history.h"
#include "vsync/docstore/docstore.h"

namespace tavry::reconcile {

inline const base::Error ErrRegistryUnread =
    base::Error::New("reconcile: the folder registry cannot be read, so no folder is registered");

class FolderRegistry {
 public:
  // All outlive the registry; `history` may be null (nothing is recorded).
  FolderRegistry(vsync::DocStore& docs, FolderState& folders, const vsync::VaultID& vault,
                 FolderHistory* history)
      : docs_(docs), folders_(folders), vault_(vault), history_(history) {}

  // After a commit of the registry document, outside the edit lock; may be empty.
  std::function<void()> on_committed;
  // After a folder moved, so that shared folders' scopes are looked at again; may be empty.
  std::function<void()> on_moved;
  // The clock, in Unix ms; tests fix it.
  std::function<int64_t()> now;

  // Reads the registry document into the state. A document that cannot be read leaves the state
  // empty and unread (logged); a later Load that succeeds clears it (logged).
  void Load();
  // Runs `edit` on the registry document and commits what it changed. Errors: the store's, and
  // the edit's (then nothing is committed and the state is unchanged).
  base::Result<void> Edit(const std::function<base::Result<void>(notedoc::Doc&)>& edit);
  // Registers a folder at `path` ("folder.create" recorded with `record`). Nothing for the root,
  // a note file's path or a live folder's path. The derived id is replaced by a random one when
  // a live folder elsewhere holds it (the folder made here before and moved since).
  base::Result<void> Register(const std::string& path, bool record);
  // Registers every directory of a note path that no live folder covers, outermost first.
  // ErrRegistryUnread while the registry is unread; the first failure as "registering folder %s:
  // %w", the ones registered before it staying.
  base::Result<void> EnsureFolders(const std::string& note_path, bool record);
  // The folder at `from` and every live folder below it now lie at `to` ("folder.rename" when the
  // parent stays, else "folder.move"); registers `to` when no folder was there.
  base::Result<void> MovedInRegistry(const std::string& from, const std::string& to);
  // Marks the live folders at `path` and below deleted at one time, in one commit, recording one
  // "folder.delete" first (while the folder still has its id). Directories and notes are the
  // caller's.
  base::Result<void> Trashed(const std::string& path);

 private:
  int64_t Now() const;
  void Record(std::string_view kind, const std::string& folder, const std::string& path,
              const std::string& from);

  vsync::DocStore& docs_;
  FolderState& folders_;
  const vsync::VaultID vault_;
  FolderHistory* const history_;
  std::mutex edit_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_FOLDERS_REGISTRY_H_
