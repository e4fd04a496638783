/*
 * Answers which member this device acts as, which scopes the vault holds and who may remove a
 * person. The identity questions go through HomeRights and give null or an empty string when there
 * is no identity. HeldScopes pairs each scope's document with its rule table, and RemoverOf takes
 * such a list to weigh a person's rank across the home document, the held scopes and the roster.
 */
#include "membership/people/people_reads.h"

#include <algorithm>

#include "base/crypto.h"
#include "identity/person_in_vault.h"
#include "keygen/home_admin.h"
#include "membership/manifest_read.h"
#include "membership/scope_names.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/roster.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"

namespace tavry::membership {
namespace {

// The highest rank any current, own record of `person` holds in `doc`.
int HighestRank(const crdt::Reader& doc, const std::string& person) {
  // Stays 0 when no record matches.
  int best = 0;
  for (const auto& [id, m] : notedoc::Members(doc)) {
    const std::string& key = m.person.empty() ? m.id : m.person;
    if (m.Active() && m.origin.empty() && key == person)
      best = std::max(best, notedoc::Rank(m.role));
  }
  return best;
}

}  // namespace

// An id shorter than eight characters comes back whole.
std::string PersonLead(const std::string& id) { return id.substr(0, 8); }

std::shared_ptr<const VaultIdentity> PeopleReads::Identity() const {
  HomeRights* rights = HomeRights::Of(vault_);
  return rights == nullptr ? nullptr : rights->Identity();
}

std::string PeopleReads::SelfUserID() const {
  const std::shared_ptr<const VaultIdentity> identity = Identity();
  return identity == nullptr ? "" : identity->user.id.Hex();
}

// The home scope uses the vault identity's own user id. For another scope the registry's answer is
// final when the vault has a registry, even an empty one; only without a registry is the id
// derived from the identity.
std::string PeopleReads::MemberIDIn(const vsync::ScopeID& scope) const {
  if (scope == vault_.VaultId()) return SelfUserID();
  if (ScopeRegistry* registry = ScopeRegistry::Of(vault_)) return registry->ScopeMemberID(scope);
  const std::shared_ptr<const VaultIdentity> identity = Identity();
  return identity == nullptr ? "" : UserIn(vault_, *identity, scope).id.Hex();
}

std::vector<HeldScope> PeopleReads::HeldScopes() const {
  HomeRights* rights = HomeRights::Of(vault_);
  std::vector<HeldScope> out;
  for (auto& [scope, doc] : vault_.records().PeekScopeManifests()) {
    // A scope with nothing pinned is still listed, its table built with empty bytes.
    const rights::Bytes pinned = rights == nullptr
                                     ? rights::Bytes{}
                                     : rights->Pins().Pinned(scope).value_or(rights::Bytes{});
    auto table = std::make_shared<const rights::RuleTable>(
        rights::RuleTableOf(ReadMembership(*doc), pinned));
    // The table is built before this line because `doc` is moved from here.
    out.push_back({scope, std::move(doc), std::move(table)});
  }
  return out;
}

// A name that is empty or not usable gives way to the first eight hex digits of the scope id: one
// starting with bytes 0x12 0x34 0x56 0x78 is labelled "12345678".
std::string PeopleReads::Label(const vsync::ScopeID& scope, const crdt::Reader& doc) {
  std::string name = notedoc::ScopeName(doc);
  return !name.empty() && UsableName(name) ? name : base::Hex(scope).substr(0, 8);
}

// Without a PersonInVault only the home scope counts as this vault's.
bool PeopleReads::OfThisVault(const vsync::ScopeID& scope) const {
  if (scope == vault_.VaultId()) return true;
  identity::PersonInVault* person = identity::PersonInVault::Of(vault_);
  return person != nullptr && person->VaultFor(scope) == vault_.VaultId();
}

base::Result<vident::User> PeopleReads::RemoverOf(const crdt::Reader& home,
                                                  const std::string& person,
                                                  const std::vector<HeldScope>& held) const {
  const std::shared_ptr<const VaultIdentity> identity = Identity();
  if (identity == nullptr) return keygen::ErrNoSigningKey;
  std::optional<vident::User> by = keygen::HomeAdmitter(home, vault_.VaultId(), identity.get());
  if (!by) return keygen::ErrOnlyOwnerOrAdmin;
  // The person is measured by the highest rank found anywhere: with rank 2 at home and 4 in a held
  // scope, the remover needs at least 4 in the home document.
  int highest = HighestRank(home, person);
  for (const HeldScope& s : held) highest = std::max(highest, HighestRank(*s.doc, person));
  const notedoc::PersonMap roster = notedoc::VaultPeople(home);
  // A roster entry raises the bar only while it is verified and carries no signed leaving time.
  if (auto entry = roster.find(person);
      entry != roster.end() && entry->second.verified && entry->second.SignedLeftAt() == 0) {
    highest = std::max(highest, notedoc::Rank(entry->second.role));
  }
  const notedoc::MemberMap members = notedoc::Members(home);
  if (notedoc::Rank(members.at(by->id.Hex()).role) < highest) return keygen::ErrOnlyOwnerOrAdmin;
  return *by;
}

}  // namespace tavry::membership
