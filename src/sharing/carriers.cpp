/*
 * Judges held scopes by their founders: a scope's document is reduced to a Listed (heads, live
 * notes, founder key), JudgedFor picks the one rule table that governs the note, and FounderRoleIn
 * turns the two into a role, or "" when the scope does not count. ScopeGrantFor then uses that
 * role as the ceiling for a member's own role. Readings and rule caches are kept per scope and
 * checked against the document's heads, so nothing has to invalidate them by hand. One mutex
 * guards the three maps; it is released before a document is read, a table built or a line logged.
 */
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
  // Several certified ids may share one signing key, so the whole set is walked. The strict
  // comparison keeps the first one met when ranks are equal; null means that no counting member
  // signs with the key.
  const rights::Member* best = nullptr;
  for (const std::string& id : table.certified) {
    const rights::Member* m = table.Counting(id);
    if (m == nullptr || m->sign_pub != key) continue;
    if (best == nullptr || rights::Rank(m->role) > rights::Rank(best->role)) best = m;
  }
  return best;
}

// Turns a role ranked below writer into "", which callers read as "does not count". A role ranked
// above writer passes through unchanged and is not lowered to writer.
std::string Writing(std::string role) {
  return rights::Rank(role) >= rights::Rank(rights::kWriter) ? role : std::string();
}

}  // namespace

std::optional<vsync::ScopeID> ForeignOwnerOf(reconcile::Coordinator& vault,
                                             const vsync::NoteID& note) {
  const vsync::ScopeID home = vault.VaultId();
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  const vsync::ScopeID owner = ring->ScopeOf(note);
  if (owner == home) return std::nullopt;
  // An owner this device holds no keys for (a tag naming a scope of another vault) is somebody
  // else's, whatever vault an unknown scope would default to.
  if (ring->ScopeKeysFor(owner) && vault.records().ScopeVaultOf(owner).vault == home) {
    return std::nullopt;
  }
  return owner;
}

Carriers::Carriers(reconcile::Coordinator& vault)
    : vault_(vault), docs_(reconcile::ScopeStore::Of(vault)) {}

std::shared_ptr<const Carriers::Listed> Carriers::Read(const crdt::Doc& doc) {
  auto read = std::make_shared<Listed>();
  // The heads travel with the reading: ListedIn and ListedAll reuse it only while they equal the
  // document's present heads.
  read->heads = doc.Heads();
  for (const auto& [hex, entry] : notedoc::ScopeNotes(doc)) {
    // Entries that are no longer live, and names that do not parse as note ids, are left out
    // without an error.
    if (!entry.Live()) continue;
    if (std::optional<vsync::NoteID> id = vsync::ParseNoteIDHex(hex)) read->live.insert(*id);
  }
  std::vector<uint8_t> founder = notedoc::Founder(doc);
  // A founder of any other length stays empty, and FounderRoleIn then gives the scope no role, so
  // it still appears in Listing but never in ScopesCarrying.
  if (founder.size() == 32) read->founder = std::move(founder);
  return read;
}

std::shared_ptr<const Carriers::Listed> Carriers::ListedIn(const vsync::ScopeID& scope) {
  auto doc = docs_.Peek(membership::ManifestOf(vault_.VaultId(), scope));
  if (!doc.ok()) return nullptr;
  {
    // The lock is dropped between this lookup and the store below so that reading a document
    // blocks nobody. Two threads may therefore read the same state twice; the later store wins,
    // and each caller's shared pointer stays valid.
    base::MutexLock lock(mu_);
    auto kept = listed_.find(scope);
    if (kept != listed_.end() && kept->second->heads == (*doc)->Heads()) return kept->second;
  }
  std::shared_ptr<const Listed> read = Read(**doc);
  base::MutexLock lock(mu_);
  listed_[scope] = read;
  return read;
}

std::vector<std::pair<vsync::ScopeID, std::shared_ptr<const Carriers::Listed>>>
Carriers::ListedAll() {
  std::vector<std::pair<vsync::ScopeID, std::shared_ptr<const Listed>>> out;
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (!ring) return out;
  // Runs parallel to `out`: docs[i] is the document of out[i], so both are pushed or neither is.
  // Holding the pointers also means that the heads compared and the notes read below come from the
  // same state.
  std::vector<std::shared_ptr<const crdt::Doc>> docs;
  // Held by name: the set the ring hands out goes when a refresh installs the next one.
  const std::shared_ptr<const vsync::ScopeSet> set = ring->Scopes();
  for (const auto& [scope, keys] : set->scopes) {
    auto doc = docs_.Peek(vsync::ManifestID(scope));
    if (!doc.ok()) continue;
    out.emplace_back(scope, nullptr);
    docs.push_back(std::move(*doc));
  }
  // Both are in id order, so one walk under one lock finds every kept reading: this runs for
  // every change arriving and every presence report.
  std::vector<size_t> stale;
  {
    base::MutexLock lock(mu_);
    auto kept = listed_.begin();
    // With kept readings for scopes 1, 2, 4 and held scopes 2, 3, 4: at 2 the iterator skips 1 and
    // matches; at 3 it moves on to 4, finds no match and marks 3 stale; at 4 it matches without
    // moving. A match with other heads is stale too.
    for (size_t i = 0; i < out.size(); ++i) {
      while (kept != listed_.end() && kept->first < out[i].first) ++kept;
      if (kept != listed_.end() && kept->first == out[i].first &&
          kept->second->heads == docs[i]->Heads()) {
        out[i].second = kept->second;
      } else {
        stale.push_back(i);
      }
    }
  }
  // The documents are read without the lock, which is taken again just for each store. The
  // iterator from the walk above must not be used here, since other threads may have changed the
  // map meanwhile.
  for (size_t i : stale) {
    out[i].second = Read(*docs[i]);
    base::MutexLock lock(mu_);
    listed_[out[i].first] = out[i].second;
  }
  return out;
}

std::vector<vsync::ScopeID> Carriers::Listing(const vsync::NoteID& note) {
  std::vector<vsync::ScopeID> out;
  for (const auto& [scope, listed] : ListedAll()) {
    if (listed->live.count(note) != 0) out.push_back(scope);
  }
  return out;
}

std::vector<vsync::ScopeID> Carriers::ScopesCarrying(const vsync::NoteID& note) {
  std::vector<vsync::ScopeID> out;
  // Filled at the first scope that lists the note, so a note listed nowhere costs no rule lookup,
  // and all scopes in one answer are judged against the same table.
  std::optional<Judged> judged;
  for (const auto& [scope, listed] : ListedAll()) {
    if (listed->live.count(note) == 0) continue;
    if (!judged) judged = JudgedFor(note);
    if (!FounderRoleIn(*listed, scope, note, *judged).empty()) {
      out.push_back(scope);
    } else {
      PassOver(scope, note);
    }
  }
  return out;
}

// A null `rules` in the result has two meanings. With `foreign` set, the owning scope is not held
// or its document cannot be read, and founders are taken as writers; without it, the home has no
// rules to offer and no scope counts.
Carriers::Judged Carriers::JudgedFor(const vsync::NoteID& note) {
  Judged j;
  j.foreign = ForeignOwnerOf(vault_, note);
  if (j.foreign) {
    // Only a held owning scope's document is the owner's: any other reads as an empty one.
    if (vault_.sync().CurrentKeyring()->ScopeKeysFor(*j.foreign)) j.rules = TableOf(*j.foreign);
  } else if (membership::HomeRights* home = membership::HomeRights::Of(vault_)) {
    j.rules = home->HomeRules();
  }
  return j;
}

std::string Carriers::FounderRoleIn(const Listed& listed, const vsync::ScopeID& scope,
                                    const vsync::NoteID& note, const Judged& judged) {
  // The order of these tests matters. The owning scope is accepted before the rules are looked at,
  // so it counts even when its rule table is missing, but a scope without a usable founder key is
  // refused before anything else.
  if (listed.founder.empty()) return "";
  // The owning scope's own members decide who writes there; its founder set it up.
  if (judged.foreign && scope == *judged.foreign) return std::string(rights::kOwner);
  // Without the owning scope's document this device cannot place the founder there: the scope
  // it holds the note through decides, at writer at most. The owner's devices still judge every
  // change by the owning scope's rules.
  if (judged.foreign && judged.rules == nullptr) return std::string(rights::kWriter);
  if (judged.rules == nullptr) return "";
  const rights::Member* m = CertifiedUnder(*judged.rules, listed.founder);
  if (m == nullptr) return "";
  // For another vault's note the member's role in the owning scope is the whole answer; folder
  // rules are consulted for home notes alone.
  if (judged.foreign) return Writing(m->role);
  const rights::FolderRole at =
      membership::HomeRights::Of(vault_)->FolderRoleIn(*judged.rules, m->id, note);
  switch (at.answer) {
    // Where no folder rule applies, the member's general role stands. A folder role replaces it
    // even when lower, so a founder who is a writer in general but ranks below writer at this note
    // yields "". An undecided answer refuses, like no role.
    case rights::FolderAnswer::kNoRulesApply:
      return Writing(m->role);
    case rights::FolderAnswer::kRole:
      return Writing(at.role);
    case rights::FolderAnswer::kUndecided:
    case rights::FolderAnswer::kNoRole:
      break;
  }
  return "";
}

std::string Carriers::FounderRole(const vsync::ScopeID& scope, const vsync::NoteID& note) {
  std::shared_ptr<const Listed> listed = ListedIn(scope);
  if (listed == nullptr) return "";
  return FounderRoleIn(*listed, scope, note, JudgedFor(note));
}

std::shared_ptr<const rights::RuleTable> Carriers::TableOf(const vsync::ScopeID& scope) {
  auto doc = docs_.Peek(membership::ManifestOf(vault_.VaultId(), scope));
  if (!doc.ok()) return nullptr;
  rights::Bytes pinned;
  if (membership::HomeRights* home = membership::HomeRights::Of(vault_)) {
    // Empty when the home rights are not attached or nothing is pinned for the scope. It goes to
    // the cache along with the key made from the document's heads.
    pinned = home->Pins().Pinned(scope).value_or(rights::Bytes{});
  }
  std::shared_ptr<rights::RulesCache> cache;
  {
    base::MutexLock lock(mu_);
    // The lock covers just finding or creating the scope's cache. The table is fetched after it is
    // released, so building one scope's table does not hold up questions about others.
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
  // The founder's role comes first because it is the ceiling: with a founder at writer, a member
  // who is owner of the scope gets writer, while a member ranked below writer keeps their own
  // role. The member must be both certified and counting in the scope's table.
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
    // The insert is test and mark in one step, so of several threads passing over the same pair
    // just one logs it. Pairs are never removed, so the line appears once in this object's
    // lifetime.
    if (!passed_over_.insert({scope, note}).second) return;
  }
  base::Logf(
      "[scopes] scope {} lists note {}, but whoever set it up may not write that note; it does "
      "not count as carrying it",
      membership::HexScope(scope), base::Hex(note));
}

}  // namespace tavry::sharing
