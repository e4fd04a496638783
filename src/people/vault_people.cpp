/*
 * Answers who can reach a vault and changes that: it gathers members, invites, roster and the
 * user's own rights into one view, maps author ids to names, finds people with several keys, adds
 * people who have no key yet and replaces a person's keys. The reads work from the home document
 * together with the profiles document, and return what they have when a source is missing. The two
 * changes check the caller's rights before they write. ReplaceMemberKey also waits, so it blocks
 * its thread until the home key has moved on or the limit is reached.
 */
#include "people/vault_people.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>
#include <tuple>

#include "base/clock.h"
#include "base/crypto.h"
#include "identity/home_chain.h"
#include "keygen/home_admin.h"
#include "keygen/member_removal.h"
#include "membership/manifest_read.h"
#include "membership/rights/person_keys.h"
#include "membership/rights/roles.h"
#include "membership/scope_names.h"
#include "membership/scopes/held_keys.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_groups.h"
#include "notedoc/manifest/header.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/roster.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/ids/note_ids.h"

namespace tavry::membership {
namespace {

constexpr auto kRotationPoll = std::chrono::milliseconds(20);

// The generation of the current home key; ReplaceMemberKey compares two readings of it to see that
// a rotation has happened.
uint16_t HomeGen(reconcile::Coordinator& vault) {
  return vault.sync().CurrentKeyring()->HomeKey().gen;
}

// Rows not removed first, then by rank (highest first), time added and id.
void SortRows(std::vector<MemberInfo>& rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const MemberInfo& a, const MemberInfo& b) {
    // Tuples compare from left to right and false sorts before true, which puts current rows
    // first. The rank is negated to get a descending order: ranks 3 and 1 compare as -3 and -1.
    // The id settles equal times.
    return std::make_tuple(a.removed_at != 0, -rights::Rank(a.role), a.added_at, std::cref(a.id)) <
           std::make_tuple(b.removed_at != 0, -rights::Rank(b.role), b.added_at, std::cref(b.id));
  });
}

}  // namespace

void WriteJson(base::JsonWriter& w, const MemberInfo& m) {
  w.BeginObject();
  w.Field("id", m.id).Field("name", m.name).Field("claimed", m.claimed);
  w.Field("fingerprint", m.fingerprint).Field("color", m.color).Field("role", m.role);
  w.Field("addedAt", m.added_at).Field("removedAt", m.removed_at);
  w.Field("provisional", m.provisional).Field("isSelf", m.is_self).Field("devices", m.devices);
  w.Field("unprotected", m.unprotected).Field("away", m.away).Field("seenAt", m.seen_at);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const PersonConflict& c) {
  w.BeginObject();
  w.Field("person", c.person).Field("name", c.name).Field("keys", c.keys);
  w.EndObject();
}

void WriteJson(base::JsonWriter& w, const VaultPeopleView& v) {
  w.BeginObject();
  w.Field("members", v.members).Field("invites", v.invites).Field("myRole", v.my_role);
  w.Field("roles", v.roles).Field("mayManage", v.may_manage).Field("protection", v.protection);
  w.Field("roster", v.roster);
  w.EndObject();
}

std::vector<PersonConflict> People::PersonConflicts() {
  HomeRights* rights = HomeRights::Of(reads_.Vault());
  if (rights == nullptr) return {};
  auto reading = rights->HomeReading();
  if (!reading.ok()) return {};
  const rights::RuleTable& table = *reading->table;
  VaultPermissions permissions(reads_.Vault(), *rights, rights->Identity());
  const auto names = VaultGroups(permissions).PeopleNames(*reading->doc);
  std::set<std::string> persons;
  for (const auto& [id, m] : table.members) {
    // A person with two keys comes up twice in the table, and the set folds them into one. Members
    // with an origin do not add a person here.
    if (m.origin.empty()) persons.insert(rights::PersonKeyOf(m));
  }
  std::vector<PersonConflict> out;  // in person order, as the set is
  for (const std::string& person : persons) {
    const std::vector<const rights::Member*> keys = rights::PersonKeys(table, person);
    if (keys.size() < 2) continue;
    PersonConflict row{.person = person, .name = names(person), .keys = {}};
    // An unusable name gives way to a fingerprint of the person id, so the row can still be told
    // apart.
    if (!UsableName(row.name)) row.name = Fingerprint(person);
    for (const rights::Member* k : keys) row.keys.push_back(k->id);
    out.push_back(std::move(row));
  }
  return out;
}

base::Result<std::string> People::AddPendingPerson(const std::string& name,
                                                   const std::string& role) {
  const std::shared_ptr<const VaultIdentity> identity = reads_.Identity();
  if (identity == nullptr) return keygen::ErrNoSigningKey;
  // Rank 0 stands for a string that is no role, so it is turned away before anything is read.
  if (rights::Rank(role) == 0) return base::Error::New(fmt::format("{:?} is not a role", role));
  reconcile::Coordinator& vault = reads_.Vault();
  HomeRights& rights = *HomeRights::Of(vault);
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> home, vault.records().PeekManifest());
  const std::string self = identity->user.id.Hex();
  const notedoc::MemberMap members = notedoc::Members(*home);
  auto me = members.find(self);
  // The order matters: `me` is tested against end() before it is read. Rank alone is not enough,
  // as the caller must also be active and have a valid chain in a home that names a founder of 32
  // bytes.
  if (notedoc::Founder(*home).size() != 32 || me == members.end() || !me->second.Active() ||
      rights::Rank(me->second.role) < rights::kManageRank ||
      !identity::HomeChainValid(*home, vault.VaultId(), self)) {
    return base::Error::New(kOnlyVaultManagers);
  }
  // An equal rank passes: a manager of rank 3 may add somebody at rank 3 but not at rank 4.
  if (rights::Rank(role) > rights::Rank(me->second.role)) {
    return base::Error::New(std::string(kNotAboveOwnRole));
  }
  vsync::NoteID fresh{};  // any 16 random bytes
  base::RandomBytes(fresh);
  // The id is random, 32 hex digits from 16 bytes, and comes from no key. The roster therefore
  // shows the person as pending until they hold a key at home or in a held scope.
  notedoc::Person entry{.id = base::Hex(fresh),
                        .name = UsableName(name) ? name : "",
                        .role = role,
                        .added_at = base::NowUnixMillis(),
                        .added_by = self};
  notedoc::SignPerson(base::Hex(vault.VaultId()), entry, identity->user.sign_priv.span());
  TAVRY_RETURN_IF_ERROR(rights.EditStatements(
      std::nullopt, [&](crdt::Doc& doc) { return notedoc::PutPerson(doc, entry); }));
  rights.MembershipChanged();
  return entry.id;
}

base::Result<void> People::ReplaceMemberKey(const std::string& key,
                                            std::chrono::milliseconds limit) {
  reconcile::Coordinator& vault = reads_.Vault();
  HomeRights* rights = HomeRights::Of(vault);
  if (rights == nullptr) return keygen::ErrNoSigningKey;
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> home, vault.records().PeekManifest());
  const std::shared_ptr<const rights::RuleTable> table = rights->HomeRules();
  if (table == nullptr) return base::Ok();
  const std::string person = rights::HomePersonOf(table->members, key);
  const std::vector<const rights::Member*> keys = rights::PersonKeys(*table, person);
  // Nothing to replace counts as success, and no rotation is waited for.
  if (keys.empty()) return base::Ok();
  // Only the error matters here. The check covers the person as a whole and comes before the first
  // removal, so a refusal changes nothing.
  TAVRY_RETURN_IF_ERROR(reads_.RemoverOf(*home, person, reads_.HeldScopes()));
  // Has to be read before the removals: a rotation that finished between them and a later reading
  // would go unseen, and the wait would run to its limit. With 4 here, the loop ends at 5 or
  // above.
  const uint16_t before = HomeGen(vault);
  for (const rights::Member* k : keys) {
    // Group memberships are kept because the person stays and only their keys go;
    // RemovePersonEverywhere leaves this option out. An error on the second key returns with the
    // first already removed.
    TAVRY_RETURN_IF_ERROR(keygen::RemoveHomeKey(vault, k->id, {.keep_groups = true}));
  }
  // The limit starts after the removals and runs on the steady clock, so setting the system time
  // does not affect it. The generation is tested before the time, so a limit of 0 still succeeds
  // if the key has already rotated. Running out of time does not bring the removed keys back.
  const auto until = std::chrono::steady_clock::now() + limit;
  while (HomeGen(vault) <= before) {
    if (std::chrono::steady_clock::now() >= until) return base::Error::New(kKeyNotRotatedYet);
    std::this_thread::sleep_for(kRotationPoll);
  }
  return base::Ok();
}

AuthorIndex People::Authors() {
  AuthorIndex out;
  reconcile::Coordinator& vault = reads_.Vault();
  auto home = vault.records().PeekManifest();
  HomeRights* rights = HomeRights::Of(vault);
  if (!home.ok() || rights == nullptr) return out;
  auto profiles = reconcile::ScopeStore::Of(vault).Peek(vsync::ProfilesID(vault.VaultId()));
  // Borrowed from `profiles`, which has to stay in scope while names are resolved; null when the
  // profiles cannot be read.
  const crdt::Doc* names_doc = profiles.ok() ? profiles->get() : nullptr;
  const std::shared_ptr<const ScopeReading> reading = reads_.Reading(vault.VaultId(), **home);
  const NamingMembers& naming = reading->naming;
  const std::string hex = base::Hex(vault.VaultId());
  const std::string self = reads_.SelfUserID();
  std::string my_person;
  if (!self.empty()) {
    out.mine.insert(self);
    if (auto it = naming.members.find(self); it != naming.members.end()) {
      // A member without a person id counts as a person of their own, under the member id.
      my_person = it->second.person.empty() ? self : it->second.person;
    }
  }
  for (const auto& [id, m] : naming.members) {
    const std::string name = ResolveName(names_doc, hex, id, naming).value;
    out.names[id] = name.empty() ? Fingerprint(id) : name;
    // Takes in the user's other keys too: if keys A and B both name person P and this device signs
    // as A, then B is mine as well.
    if (!my_person.empty() && (m.person.empty() ? id : m.person) == my_person) out.mine.insert(id);
  }
  return out;
}

VaultPeopleView People::VaultPeople() {
  reconcile::Coordinator& vault = reads_.Vault();
  VaultPeopleView v;
  HomeRights* rights = HomeRights::Of(vault);
  if (rights != nullptr) v.members = rights->Members();
  v.protection = vault.records().Protection();
  if (auto roster = Roster(vault).VaultRoster(); roster.ok()) v.roster = std::move(*roster);
  auto home = vault.records().PeekManifest();
  // What was filled in above is still returned when the home document does not load; roles, rights
  // and invites then keep their defaults.
  if (!home.ok() || rights == nullptr) return v;
  const std::shared_ptr<const ScopeReading> reading = reads_.Reading(vault.VaultId(), **home);
  const NamingMembers& naming = reading->naming;
  const notedoc::MemberMap& members = naming.members;
  if (auto me = members.find(reads_.SelfUserID()); me != members.end() && me->second.Active()) {
    v.my_role = me->second.role;
  }
  // An admitting identity of this person may rotate the home key, too.
  if (const std::optional<vident::User> admitter = reads_.Admitter(**home)) {
    v.may_manage = true;
    // The cap is the rank of the admitting identity, which may differ from `my_role`. A rank of 3
    // offers the roles of ranks 1, 2 and 3, lowest first.
    const int cap = rights::Rank(members.at(admitter->id.Hex()).role);
    for (int rank = 1; rank <= cap; ++rank) v.roles.push_back(rights::RoleOfRank(rank));
  }
  auto profiles = reconcile::ScopeStore::Of(vault).Peek(vsync::ProfilesID(vault.VaultId()));
  const crdt::Doc* names_doc = profiles.ok() ? profiles->get() : nullptr;
  const std::string hex = base::Hex(vault.VaultId());
  const int64_t now = base::NowUnixMillis();
  for (const notedoc::Invite& i : reading->unredeemed) {
    if (!i.Open(now)) continue;
    // An invite that names no person is looked up by its link instead, so a name given to the link
    // is found.
    const std::string& subject = i.person.empty() ? i.link : i.person;
    v.invites.push_back({.scope = hex,
                         .link = i.link,
                         .name = VouchedName(names_doc, hex, subject, naming, {}),
                         .role = i.role,
                         .created = i.at,
                         .expires = i.redeem_by,
                         .person = i.person});
  }
  std::sort(v.invites.begin(), v.invites.end(), [](const ShareInvite& a, const ShareInvite& b) {
    // The link breaks ties, so invites created in the same millisecond keep a fixed order.
    return std::tie(a.created, a.link) < std::tie(b.created, b.link);
  });
  SortRows(v.members);
  return v;
}

}  // namespace tavry::membership
