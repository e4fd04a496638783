/*
 * Answers who this person is in an open vault, what the held membership documents say, and which
 * of this person's users may act on somebody else. Rule tables come through Reading, which passes
 * the founder pinned for the scope to the process-wide cache. The rights checks build on one
 * another: RemoverOf asks Admitter for a user who can manage the home, then compares that user's
 * rank with the highest one the target holds. A missing identity becomes a null, an empty id or an
 * error, depending on the method.
 */
#include "people/people_reads.h"

#include <algorithm>

#include "base/crypto.h"
#include "identity/person_in_vault.h"
#include "keygen/home_admin.h"
#include "membership/rights/roles.h"
#include "membership/scope_names.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/roster.h"
#include "notedoc/manifest/scope_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"

namespace tavry::membership {
namespace {

// The highest rank any current, own record of `person` holds among `members`.
int HighestRank(const rights::MemberMap& members, const std::string& person) {
  // Zero means no matching record, so a scope where the person has no key leaves the caller's
  // maximum as it was.
  int best = 0;
  for (const auto& [id, m] : members) {
    if (m.Active() && m.origin.empty() && rights::PersonKeyOf(m) == person) {
      best = std::max(best, rights::Rank(m.role));
    }
  }
  return best;
}

}  // namespace

std::string PersonLead(const std::string& id) { return id.substr(0, 8); }

std::shared_ptr<const VaultIdentity> PeopleReads::Identity() const {
  HomeRights* rights = HomeRights::Of(vault_);
  return rights == nullptr ? nullptr : rights->Identity();
}

std::string PeopleReads::SelfUserID() const {
  const std::shared_ptr<const VaultIdentity> identity = Identity();
  return identity == nullptr ? "" : identity->user.id.Hex();
}

std::string PeopleReads::MemberIDIn(const vsync::ScopeID& scope) const {
  if (scope == vault_.VaultId()) return SelfUserID();
  // A registry, when there is one, has the final say on the member id; the identity is used to
  // work it out only without one.
  if (ScopeRegistry* registry = ScopeRegistry::Of(vault_)) return registry->ScopeMemberID(scope);
  const std::shared_ptr<const VaultIdentity> identity = Identity();
  return identity == nullptr ? "" : UserIn(vault_, *identity, scope).id.Hex();
}

std::shared_ptr<const ScopeReading> PeopleReads::Reading(const vsync::ScopeID& scope,
                                                         const crdt::Doc& doc) const {
  HomeRights* rights = HomeRights::Of(vault_);
  // Without HomeRights the founder stays empty, and the reading is then checked from the
  // document's own founder.
  const rights::Bytes pinned =
      rights == nullptr ? rights::Bytes{} : rights->Names().PinnedFor(scope);
  return PeopleReadings::Shared().Get(doc, pinned);
}

std::vector<HeldScope> PeopleReads::HeldScopes() const {
  std::vector<HeldScope> out;
  for (auto& [scope, doc] : vault_.records().PeekScopeManifests()) {
    // The table must be read before doc is moved into the result on the next line.
    std::shared_ptr<const rights::RuleTable> table = Reading(scope, *doc)->table;
    out.push_back({scope, std::move(doc), std::move(table)});
  }
  return out;
}

std::string PeopleReads::Label(const vsync::ScopeID& scope, const crdt::Reader& doc) {
  std::string name = notedoc::ScopeName(doc);
  return !name.empty() && UsableName(name) ? name : base::Hex(scope).substr(0, 8);
}

bool PeopleReads::OfThisVault(const vsync::ScopeID& scope) const {
  if (scope == vault_.VaultId()) return true;
  identity::PersonInVault* person = identity::PersonInVault::Of(vault_);
  // Without a PersonInVault just the home counts as part of this vault.
  return person != nullptr && person->VaultFor(scope) == vault_.VaultId();
}

std::optional<vident::User> PeopleReads::Admitter(const crdt::Doc& home) const {
  const std::shared_ptr<const VaultIdentity> identity = Identity();
  if (identity == nullptr || notedoc::Founder(home).size() != 32) return std::nullopt;
  const std::shared_ptr<const ScopeReading> reading = Reading(vault_.VaultId(), home);
  auto admits = [&](const std::string& id) {
    const rights::Member* m = reading->table->Counting(id);
    return m != nullptr && m->origin.empty() && rights::Rank(m->role) >= rights::kManageRank;
  };
  if (admits(identity->user.id.Hex())) return identity->user;
  for (const auto& [id, user] : HomeUsersOf(*identity)) {
    if (admits(id)) return user;
  }
  return std::nullopt;
}

base::Result<vident::User> PeopleReads::RemoverOf(const crdt::Doc& home, const std::string& person,
                                                  const std::vector<HeldScope>& held) const {
  const std::shared_ptr<const VaultIdentity> identity = Identity();
  if (identity == nullptr) return keygen::ErrNoSigningKey;
  std::optional<vident::User> by = Admitter(home);
  if (!by) return keygen::ErrOnlyOwnerOrAdmin;
  const rights::RuleTable& table = *Reading(vault_.VaultId(), home)->table;
  int highest = HighestRank(table.members, person);
  for (const HeldScope& s : held)
    highest = std::max(highest, HighestRank(s.table->members, person));
  const notedoc::PersonMap roster = notedoc::CountingPeople(home);
  // A live roster entry counts even when the person holds no key yet, so somebody still pending is
  // protected by the role they were given.
  if (auto entry = roster.find(person); entry != roster.end() && entry->second.Live()) {
    highest = std::max(highest, rights::Rank(entry->second.role));
  }
  // Equal rank passes; the refusal comes when the person ranks higher in any place looked at, even
  // if their rank in the home is low.
  if (rights::Rank(table.members.at(by->id.Hex()).role) < highest) {
    return keygen::ErrOnlyOwnerOrAdmin;
  }
  return *by;
}

}  // namespace tavry::membership
