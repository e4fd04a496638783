// The coordinator's face of the folder registry and its history.
#include <sys/stat.h>

#include "base/fs.h"
#include "base/log.h"
#include "reconcile/coordinator/context.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/plain_files_choice.h"

namespace tavry::reconcile {

// Passes folder changes to the registry and answers lookups from cx_.folders, its in-memory view.
// Two calls go further: a reload hands the earlier snapshot to the folder pass, and a graft that
// changed something moves the notes at once. Register's second argument separates a folder the
// vault made, which enters the history, from a directory found on disk, which does not.
base::Result<void> FolderTree::FolderCreated(const std::string& path) {
  return cx_.registry->Register(path, true);
}

base::Result<void> FolderTree::FolderMovedInRegistry(const std::string& from,
                                                     const std::string& to) {
  return cx_.registry->MovedInRegistry(from, to);
}

base::Result<void> FolderTree::FolderTrashed(const std::string& path) {
  return cx_.registry->Trashed(path);
}

base::Result<std::vector<FolderEvent>> FolderTree::FolderHistoryOf(const std::string& path) {
  return cx_.folder_history->For(path);
}

void FolderTree::LoadFolders() {
  // Taken before Load replaces the view: the folder pass needs the old paths to tell a moved
  // folder from a new one.
  const FolderMap before = cx_.folders.Snapshot();
  cx_.registry->Load();
  ReconcileFoldersFor(before, false);
}

std::vector<std::string> FolderTree::WalkDirs() const {
  std::vector<std::string> dirs;
  (void)base::WalkTree(
      cx_.root,
      [&dirs](const std::string& rel, const struct stat& st) {
        // Returning false for a directory also keeps the walk out of everything below it.
        if (!S_ISDIR(st.st_mode) || SkipVaultDir(rel)) return false;
        dirs.push_back(rel);
        return true;
      },
      base::WalkErrors::kSkip);
  return dirs;
}

void FolderTree::RegisterDirsOnDisk() {
  // An unread registry cannot say which directories it already names, so nothing is registered
  // from disk until it is read.
  if (!cx_.engine->PlainFiles() || cx_.folders.IsUnread()) return;
  for (const std::string& dir : WalkDirs()) {
    if (!cx_.folders.IdAt(dir).empty()) continue;
    // A directory that cannot be registered is logged and passed over, so the rest still get their
    // ids.
    if (auto done = cx_.registry->Register(dir, false); !done.ok()) {
      base::Logf("[sync] registering folder {}: {}", dir, done.error().Text());
    }
  }
}

std::vector<std::string> FolderTree::LiveFolders() const { return cx_.folders.Paths(); }

std::string FolderTree::FolderIDAt(std::string_view path) const { return cx_.folders.IdAt(path); }

FolderMap FolderTree::FolderSnapshot() const { return cx_.folders.Snapshot(); }

void FolderTree::GraftFolders(FolderMap grafted) {
  if (cx_.folders.Graft(std::move(grafted))) RekeyNotesToDerivedPaths();
}

FolderMap FolderTree::GraftedFolders() const { return cx_.folders.Grafted(); }

base::Result<void> FolderTree::FolderFollowsMove(const std::string& from, const std::string& to) {
  // The engine moved the folders in memory only; the registry document must say so too, or the
  // next reading of it would put the notes back under the old path. Nothing for a note moved.
  if (cx_.folders.RegisteredUnder(to).empty()) return base::Ok();
  return cx_.registry->MovedInRegistry(from, to);
}

}  // namespace tavry::reconcile
