/*
 * Keeps the open claims in a map under a mutex, with an atomic flag that writers refresh while
 * holding the lock, so readers can skip the lock when nothing is claimed.
 */
#include "vsync/keys/creation_claims.h"

namespace tavry::vsync {

void CreationClaims::Claim(const NoteID& note, const ScopeID& scope) {
  base::MutexLock lock(mu_);
  open_[note] = scope;
  any_.store(true);
}

void CreationClaims::Drop(const NoteID& note) {
  base::MutexLock lock(mu_);
  open_.erase(note);
  any_.store(!open_.empty());
}

std::optional<ScopeID> CreationClaims::Find(const NoteID& note) const {
  if (!any_.load()) return std::nullopt;
  base::MutexLock lock(mu_);
  auto it = open_.find(note);
  if (it == open_.end()) return std::nullopt;
  return it->second;
}

void CreationClaims::Settle(const std::map<NoteID, ScopeID>& owners) {
  if (!any_.load()) return;
  base::MutexLock lock(mu_);
  // Just the note is compared, so a claim closes even when the named owner is a different scope.
  std::erase_if(open_, [&owners](const auto& claim) { return owners.contains(claim.first); });
  any_.store(!open_.empty());
}

std::map<NoteID, ScopeID> CreationClaims::Over(std::map<NoteID, ScopeID> owners) const {
  if (!any_.load()) return owners;
  base::MutexLock lock(mu_);
  // emplace keeps an existing entry, so an owner already named wins over the claim.
  for (const auto& [note, scope] : open_) owners.emplace(note, scope);
  return owners;
}

}  // namespace tavry::vsync
