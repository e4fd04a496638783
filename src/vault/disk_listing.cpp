// What the search box needs of the folder on disk when no note list is attached, kept in memory:
// walking the tree at every query would cost the walk each time. Changes of the set of notes drop
// it (InvalidateLinks, which the watcher calls for them); a note written in place gets its new
// time.
#include <sys/stat.h>

#include "base/fs.h"
#include "vault/internal/search_names.h"
#include "vault/vault.h"

namespace tavry::vault {

base::Result<std::shared_ptr<const DiskListing>> Vault::DiskListingOf() const {
  uint64_t generation;
  {
    base::MutexLock lock(idx_mu_);
    if (disk_listing_) return disk_listing_;
    generation = listing_generation_;
  }
  // Walked outside idx_mu_: the tree reads titles, which take it.
  TAVRY_ASSIGN_OR_RETURN(NodeTree tree, folders().Tree());
  auto made = std::make_shared<DiskListing>();
  internal::FolderPathsOfTree(*tree, &made->folders);
  WalkNotes([&](const std::string& rel, const FileInfo& info) {
    made->notes.push_back({rel, info.mod_time});
  });
  base::MutexLock lock(idx_mu_);
  // A change that dropped the listing while this one was made may not be in it: keep it only for
  // this caller then, and walk again next time.
  if (listing_generation_ == generation) disk_listing_ = made;
  return std::shared_ptr<const DiskListing>(made);
}

void Vault::TouchListedLocked(const std::string& rel) const {
  if (!disk_listing_) return;
  auto abs = Abs(rel);
  struct stat st;
  if (!abs.ok() || lstat(abs->c_str(), &st) != 0) {
    disk_listing_.reset();
    return;
  }
  auto copy = std::make_shared<DiskListing>(*disk_listing_);
  for (auto& [path, mod] : copy->notes) {
    if (path == rel) mod = base::ModTimeMillis(st);
  }
  disk_listing_ = std::move(copy);
}

}  // namespace tavry::vault
