// RecentActivity: the vault's recent notes, recent changes and counts, from the note list when
// there is one and from the folder on disk otherwise. Templates are left out of the recent lists.
//
//   std::vector<NoteRef> latest = vault->recent().RecentNotes(10);
//
// Nothing is cached between calls. Thread safety: any thread.
#ifndef TAVRY_VAULT_RECENT_H_
#define TAVRY_VAULT_RECENT_H_

#include <optional>
#include <utility>
#include <vector>

#include "base/result.h"
#include "vault/recent_types.h"

namespace tavry::vault {

class Vault;

class RecentActivity {
 public:
  // `vault` owns the activity and outlives it.
  explicit RecentActivity(const Vault& vault) : vault_(vault) {}
  RecentActivity(const RecentActivity&) = delete;
  RecentActivity& operator=(const RecentActivity&) = delete;

  // Newest first by whole seconds; `limit` 0 or less: every note.
  std::vector<RecentChange> RecentChanges(int limit) const;
  // Newest first by milliseconds, equal times by path.
  std::vector<NoteRef> RecentNotes(int limit) const;
  // The counts, and the error of the walk when it failed (the counts then hold what was found).
  std::pair<Stats, std::optional<base::Error>> VaultStats() const;

 private:
  struct Touched;
  std::vector<Touched> TouchedNotes() const;

  const Vault& vault_;
};

}  // namespace tavry::vault

#endif  // TAVRY_VAULT_RECENT_H_
