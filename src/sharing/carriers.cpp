#include "sharing/carriers.h"

#include "base/log.h"
#include "membership/manifest_read.h"
#include "membership/rights/roles.h"
#include "membership/scopes/scope_ids.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/ids/note_ids.h"

namespace tavry::sharing {
namespace {

namespace rights = membership::rights;

// The highest role among the certified, active members of `table` signing with `key`.
const rights::Member* CertifiedUnder(const rights::RuleTable& table,
                                     const std::vector<uint8_t>& key) {
  const rights::Member* best = nullptr;
  for (const std::string& id : table.certified) {
    const rights::Member* m = table.Counting(id);
    if (m == nullptr || m->sign_pub != key) continue;
    if (best == nullptr || rights::Rank(m->role) > rights::Rank(best->role)) best = m;
  }
  return best;
}

std::string Writing(std::string role) {
  return rights::Rank(role) >= rights::Rank(rights::kWriter) ? role : std::string();
}

}  // namespace

std::optional<vsync::ScopeID> ForeignOwnerOf(reconcile::Coordinator& vault,
                                             const vsync::NoteID& note) {
  const vsync::ScopeID home = vault.VaultId();
  const vsync::ScopeID owner = vault.sync().CurrentKeyring()->ScopeOf(note);
  if (owner == home || vault.records().ScopeVaultOf(owner).vault == home) return std::nullopt;
  return owner;
}

Carriers::Carriers(reconcile::Coordinator& vault)
    : vault_(vault), docs_(reconcile::ScopeStore::Of(vault)) {}

std::shared_ptr<const Carriers::Listed> Carriers::ListedIn(const vsync::ScopeID& scope) {
  auto doc = docs_.Peek(membership::ManifestOf(vault_.VaultId(), scope));
  if (!doc.ok()) return nullptr;
  const std::string heads = membership::HeadsKey(**doc);
  {
    base::MutexLock lock(mu_);
    auto kept = listed_.find(scope);
    if (kept != listed_.end() && kept->second->heads == heads) return kept->second;
  }
  auto read = std::make_shared<Listed>();
  read->heads = heads;
  for (const auto& [hex, entry] : notedoc::ScopeNotes(**doc)) {
    if (!entry.Live()) continue;
    if (std::optional<vsync::NoteID> id = vsync::ParseNoteIDHex(hex)) read->live.insert(*id);
  }
  std::vector<uint8_t> founder = notedoc::Founder(**doc);
  if (founder.size() == 32) read->founder = std::move(founder);
  base::MutexLock lock(mu_);
  listed_[scope] = read;
  return read;
}

std::vector<vsync::ScopeID> Carriers::Listing(const vsync::NoteID& note) {
  std::vector<vsync::ScopeID> out;
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (!ring) return out;
  for (const auto& [scope, keys] : ring->Scopes()->scopes) {
    std::shared_ptr<const Listed> listed = ListedIn(scope);
    if (listed != nullptr && listed->live.count(note) != 0) out.push_back(scope);
  }
  return out;
}

std::vector<vsync::ScopeID> Carriers::ScopesCarrying(const vsync::NoteID& note) {
  std::vector<vsync::ScopeID> out;
  for (const vsync::ScopeID& scope : Listing(note)) {
    if (!FounderRole(scope, note).empty()) {
      out.push_back(scope);
    } else {
      PassOver(scope, note);
    }
  }
  return out;
}

std::string Carriers::HomeRoleOf(const std::vector<uint8_t>& founder, const vsync::NoteID& note) {
  membership::HomeRights* home = membership::HomeRights::Of(vault_);
  if (home == nullptr) return "";
  const std::shared_ptr<const rights::RuleTable> table = home->HomeRules();
  if (table == nullptr) return "";
  const rights::Member* m = CertifiedUnder(*table, founder);
  if (m == nullptr) return "";
  const rights::FolderRole at = home->FolderRoleOf(m->id, note);
  switch (at.answer) {
    case rights::FolderAnswer::kNoRulesApply:
      return m->role;
    case rights::FolderAnswer::kRole:
      return at.role;
    case rights::FolderAnswer::kUndecided:
    case rights::FolderAnswer::kNoRole:
      break;
  }
  return "";
}

std::string Carriers::FounderRole(const vsync::ScopeID& scope, const vsync::NoteID& note) {
  std::shared_ptr<const Listed> listed = ListedIn(scope);
  if (listed == nullptr || listed->founder.empty()) return "";
  const std::optional<vsync::ScopeID> owner = ForeignOwnerOf(vault_, note);
  if (!owner) return Writing(HomeRoleOf(listed->founder, note));
  // The owning scope's own members decide who writes there; its founder set it up.
  if (scope == *owner) return std::string(rights::kOwner);
  const std::shared_ptr<const rights::RuleTable> table = TableOf(*owner);
  if (table == nullptr) return "";
  const rights::Member* m = CertifiedUnder(*table, listed->founder);
  return m == nullptr ? "" : Writing(m->role);
}

std::shared_ptr<const rights::RuleTable> Carriers::TableOf(const vsync::ScopeID& scope) {
  auto doc = docs_.Peek(membership::ManifestOf(vault_.VaultId(), scope));
  if (!doc.ok()) return nullptr;
  rights::Bytes pinned;
  if (membership::HomeRights* home = membership::HomeRights::Of(vault_)) {
    pinned = home->Pins().Pinned(scope).value_or(rights::Bytes{});
  }
  std::shared_ptr<rights::RulesCache> cache;
  {
    base::MutexLock lock(mu_);
    std::shared_ptr<rights::RulesCache>& kept = tables_[scope];
    if (kept == nullptr) kept = std::make_shared<rights::RulesCache>();
    cache = kept;
  }
  const crdt::Doc& read = **doc;
  return cache->Get(membership::HeadsKey(read), pinned,
                    [&read] { return membership::ReadMembership(read); });
}

std::string Carriers::ScopeGrantFor(const vsync::ScopeID& scope, const vsync::NoteID& note,
                                    const std::string& member) {
  const std::string cap = FounderRole(scope, note);
  if (cap.empty()) return "";
  const std::shared_ptr<const rights::RuleTable> table = TableOf(scope);
  if (table == nullptr || table->certified.count(member) == 0) return "";
  const rights::Member* m = table->Counting(member);
  if (m == nullptr) return "";
  return rights::CapRole(m->role, rights::Rank(cap));
}

void Carriers::PassOver(const vsync::ScopeID& scope, const vsync::NoteID& note) {
  {
    base::MutexLock lock(mu_);
    if (!passed_over_.insert({scope, note}).second) return;
  }
  base::Logf(
      "[scopes] scope {} lists note {}, but whoever set it up may not write that note; it does "
      "not count as carrying it",
      membership::HexScope(scope), base::Hex(note));
}

}  // namespace tavry::sharing
