// The coordinator's face of the folder registry and its history.
#include <sys/stat.h>

#include "base/fs.h"
#include "base/log.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/plain_files_choice.h"

namespace tavry::reconcile {

base::Result<void> Coordinator::FolderCreated(const std::string& path) {
  return registry_->Register(path, true);
}

base::Result<void> Coordinator::FolderMovedInRegistry(const std::string& from,
                                                      const std::string& to) {
  return registry_->MovedInRegistry(from, to);
}

base::Result<void> Coordinator::FolderTrashed(const std::string& path) {
  return registry_->Trashed(path);
}

base::Result<std::vector<FolderEvent>> Coordinator::FolderHistoryOf(const std::string& path) {
  return history_->For(path);
}

// The snapshot must be taken before Load changes the registry, as the reconciling step works from
// the state before it.
void Coordinator::LoadFolders() {
  const FolderMap before = folders_.Snapshot();
  registry_->Load();
  ReconcileFoldersFor(before, false);
}

std::vector<std::string> Coordinator::WalkDirs() const {
  std::vector<std::string> dirs;
  (void)base::WalkTree(
      root_,
      [&dirs](const std::string& rel, const struct stat& st) {
        // Returning false leaves out files and skipped folders, and the walk does not go down into
        // the latter. Read errors are passed over, so the list can be incomplete.
        if (!S_ISDIR(st.st_mode) || SkipVaultDir(rel)) return false;
        dirs.push_back(rel);
        return true;
      },
      base::WalkErrors::kSkip);
  return dirs;
}

void Coordinator::RegisterDirsOnDisk() {
  // With an unread registry, known folders could not be told from new ones, and each would be
  // registered again.
  if (!engine_->PlainFiles() || folders_.IsUnread()) return;
  for (const std::string& dir : WalkDirs()) {
    // A folder that already has an id keeps it, so repeated runs add only what is new. One failed
    // registration does not stop the others.
    if (!folders_.IdAt(dir).empty()) continue;
    if (auto done = registry_->Register(dir, false); !done.ok()) {
      base::Logf("[sync] registering folder {}: {}", dir, done.error().Text());
    }
  }
}

}  // namespace tavry::reconcile
