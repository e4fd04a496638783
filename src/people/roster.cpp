/*
 * Lists, records and retires the people of a vault, working from the signed entries in its home
 * document and from the rule tables of the held scopes. Reads start from CountingRoster, so the
 * listing, the reconcile pass and the removal agree on who counts. ReconcileRoster finds the
 * missing members and leaves the writing to RosterPut. RemovePersonEverywhere first settles
 * whether the person is known and who may remove them, then takes keys away, and retires the
 * roster entry last.
 */
#include "people/roster.h"

#include <algorithm>
#include <filesystem>
#include <map>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "keygen/member_removal.h"
#include "membership/manifest_read.h"
#include "membership/rights/person_keys.h"
#include "membership/scope_names.h"
#include "membership/scopes/scope_registry.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_groups.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/roster.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/scope_removal.h"

namespace tavry::membership {
namespace {

// The signature as the byte string that the document's roster functions take;
// RemovePersonEverywhere uses it to sign a departure.
notedoc::ByteString Signed(const vident::User& by, const notedoc::ByteString& message) {
  const auto sig = base::Ed25519Sign(by.sign_priv.span(), message);
  return notedoc::ByteString(sig.begin(), sig.end());
}

// The roster's entries that count: signed by a certified adder, departures only when signed.
std::map<std::string, notedoc::Person> CountingRoster(const crdt::Reader& home) {
  std::map<std::string, notedoc::Person> out;
  for (auto& [id, p] : notedoc::CountingPeople(home)) {
    // Clears the name in this copy only: the entry still counts, and the document is not touched.
    if (!UsableName(p.name)) p.name.clear();
    out.emplace(id, std::move(p));
  }
  return out;
}

}  // namespace

void WriteJson(base::JsonWriter& w, const RosterEntry& e) {
  w.BeginObject();
  w.Field("id", e.id).Field("name", e.name).Field("role", e.role).Field("folders", e.folders);
  w.Field("addedAt", e.added_at).Field("leftAt", e.left_at).Field("self", e.self);
  w.Field("pending", e.pending);
  w.EndObject();
}

base::Result<std::vector<RosterEntry>> Roster::VaultRoster() {
  reconcile::Coordinator& vault = reads_.Vault();
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> home, vault.records().PeekManifest());
  HomeRights* rights = HomeRights::Of(vault);
  std::shared_ptr<const rights::RuleTable> table = rights ? rights->HomeRules() : nullptr;
  const std::string self = reads_.SelfUserID();
  const std::vector<HeldScope> held = reads_.HeldScopes();
  std::vector<const rights::RuleTable*> tables;
  std::vector<std::string> labels;  // of each held scope, in its order
  for (const HeldScope& s : held) {
    // `tables` and `labels` run parallel to `held`, so index i means the same scope in all three.
    // The table pointers are borrowed from `held`, which has to outlive the loop below.
    tables.push_back(s.table.get());
    labels.push_back(PeopleReads::Label(s.id, *s.doc));
  }
  std::vector<RosterEntry> rows;
  for (notedoc::Person& p : notedoc::SortedPeople(CountingRoster(*home))) {
    RosterEntry row{.id = p.id,
                    .name = std::move(p.name),
                    .role = p.role,
                    .folders = {},
                    .added_at = p.added_at,
                    .left_at = p.left_at,
                    .self = !self.empty() && p.id == self};
    for (size_t i = 0; i < tables.size(); ++i) {
      auto m = tables[i]->members.find(p.id);
      // Being in the map is not enough, since an entry can be there without being active.
      if (m != tables[i]->members.end() && m->second.Active()) {
        row.folders.push_back(labels[i]);
      }
    }
    std::sort(row.folders.begin(), row.folders.end());
    // All three conditions must hold. Somebody with a key in one held scope and none at home is
    // not pending, and neither is somebody who has left. Without home rules no home key can be
    // found, so the scopes alone decide.
    row.pending = p.left_at == 0 &&
                  (table == nullptr || rights::PersonKeys(*table, p.id).empty()) &&
                  !rights::PersonInAnyScope(tables, p.id);
    rows.push_back(std::move(row));
  }
  return rows;
}

void Roster::RosterPut(const std::string& id, const std::string& name, const std::string& role,
                       const vsync::ScopeID& scope) {
  const std::shared_ptr<const VaultIdentity> identity = reads_.Identity();
  if (identity == nullptr || id.empty() || !reads_.OfThisVault(scope)) return;
  reconcile::Coordinator& vault = reads_.Vault();
  std::string person = id;
  if (auto home = vault.records().PeekManifest(); home.ok()) {
    // Several keys can belong to one person, so the entry goes under the person id that the home
    // members give for this key. If the home document cannot be read, the id stays as it was
    // passed in.
    person = rights::HomePersonOf(ReadMembership(**home).members, id);
  }
  notedoc::Person entry{.id = person,
                        .name = UsableName(name) ? name : "",
                        .role = role,
                        .added_at = base::NowUnixMillis(),
                        .added_by = identity->user.id.Hex()};
  // Signed once the fields are filled in, with the vault's id as part of the call; a field changed
  // after this would no longer be the one that was signed.
  notedoc::SignPerson(base::Hex(vault.VaultId()), entry, identity->user.sign_priv.span());
  auto wrote = HomeRights::Of(vault)->EditStatements(
      std::nullopt, [&](crdt::Doc& doc) { return notedoc::PutPerson(doc, entry); });
  if (!wrote.ok()) {
    base::Logf("[people] recording {} on the vault's roster: {}", PersonLead(person),
               wrote.error().Text());
  }
}

void Roster::ReconcileRoster() {
  reconcile::Coordinator& vault = reads_.Vault();
  if (reads_.Identity() == nullptr || vault.records().HomeKeyFacts().limited) return;
  auto home = vault.records().PeekManifest();
  if (!home.ok()) return;
  // Taken once before the loop, so it does not show the entries that this pass itself puts.
  const std::map<std::string, notedoc::Person> roster = CountingRoster(**home);
  ScopeRegistry* registry = ScopeRegistry::Of(vault);
  HomeRights* rights = HomeRights::Of(vault);
  if (registry == nullptr || rights == nullptr) return;
  for (const auto& [scope, doc] : vault.records().PeekScopeManifests()) {
    if (!registry->OwnsScope(scope)) continue;
    for (const auto& [id, m] : notedoc::Members(*doc)) {
      if (!m.Active() || !m.origin.empty()) continue;
      // A member without a person id is looked up under their own member id. An entry with a
      // departure time does not count as listed, so an active member who had left is put back.
      auto listed = roster.find(m.person.empty() ? m.id : m.person);
      if (listed != roster.end() && listed->second.left_at == 0) continue;
      // A name the member gave themself is theirs to show, not this vault's to record.
      const ResolvedName name = rights->Names().CachedName(id, scope);
      RosterPut(id, name.claimed ? "" : name.value, m.role, scope);
    }
  }
}

base::Result<std::vector<std::string>> Roster::RemovePersonEverywhere(const std::string& person) {
  reconcile::Coordinator& vault = reads_.Vault();
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<const crdt::Doc> home, vault.records().PeekManifest());
  HomeRights* rights = HomeRights::Of(vault);
  if (rights == nullptr) return base::Error::New(std::string(kNoSigningKey));
  const std::shared_ptr<const rights::RuleTable> table = rights->HomeRules();
  const std::map<std::string, notedoc::Person> roster = CountingRoster(*home);
  auto entry = roster.find(person);
  // Either source is enough. A person with no live roster entry is still known while the home
  // rules certify a key of theirs that has no origin, so such a key can be removed as well.
  bool known = entry != roster.end() && entry->second.left_at == 0;
  for (const auto& [id, m] : table ? table->members : rights::MemberMap{}) {
    known = known ||
            (m.origin.empty() && rights::PersonKeyOf(m) == person && table->certified.contains(id));
  }
  if (!known) return base::Error::New(kNotOnRoster);
  const std::vector<HeldScope> held = reads_.HeldScopes();
  // Settled before the first write, with the held scopes taken into account, so a refusal here
  // leaves every key in place.
  TAVRY_ASSIGN_OR_RETURN(const vident::User remover, reads_.RemoverOf(*home, person, held));

  std::vector<std::string> failed;
  // A refused key is logged and the loop goes on, so one scope cannot keep the person in the
  // others. The label is added per key: two refused keys in one scope list it twice.
  for (const HeldScope& s : held) {
    for (const rights::Member* key : rights::PersonKeys(*s.table, person)) {
      auto removed = sharing::RevokeManyFromScope(vault, {key->id}, s.id);
      if (removed.ok()) continue;
      base::Logf("[people] removing {} from scope {}: {}", PersonLead(person),
                 base::Hex(s.id).substr(0, 8), removed.error().Text());
      failed.push_back(PeopleReads::Label(s.id, *s.doc));
    }
  }
  for (const rights::Member* key :
       table ? rights::PersonKeys(*table, person) : std::vector<const rights::Member*>{}) {
    auto removed = keygen::RemoveHomeKey(vault, key->id, {});
    if (removed.ok()) continue;
    base::Logf("[people] removing {} from the vault: {}", PersonLead(person),
               removed.error().Text());
    failed.push_back(std::filesystem::path(vault.Root()).filename().string());
  }
  VaultPermissions permissions(vault, *rights, rights->Identity());
  // From here on an error ends the call and is returned instead of the labels gathered in
  // `failed`; the keys removed above stay removed.
  TAVRY_RETURN_IF_ERROR(VaultGroups(permissions).RetireGroupMemberships(person));
  const std::string vault_hex = base::Hex(vault.VaultId());
  // Read once, because the same time goes into the signed binding and into the stored retirement;
  // two readings could differ and the signature would not match the record.
  const int64_t now = base::NowUnixMillis();
  TAVRY_RETURN_IF_ERROR(
      rights->EditStatements(std::nullopt, [&](crdt::Doc& doc) -> base::Result<bool> {
        // Looks the entry up again in the document being edited, so that the signature binds the
        // entry as it stands now and not the earlier snapshot. A person known only by a home key
        // has no entry, and the edit then answers false.
        const notedoc::PersonMap people = notedoc::VaultPeople(doc);
        auto it = people.find(person);
        if (it == people.end()) return false;
        const std::string by = remover.id.Hex();
        const notedoc::ByteString sig =
            Signed(remover, notedoc::RosterRetirementBinding(vault_hex, it->second, now, by));
        return notedoc::RetirePerson(doc, person, now, by, sig);
      }));
  // Announced after the entry is retired, so that whoever reacts reads the finished state.
  rights->MembershipChanged();
  return failed;
}

}  // namespace tavry::membership
