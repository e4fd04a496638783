/*
 * Keeps a vault's entry in the organisation's register and turns the register into rows for
 * display. At upkeep RegisterVault collects the vault's facts and lets RegisterIn decide whether
 * the entry needs writing, first against the document already read and then again inside the edit.
 * RealmVaults reads the document and has RegisterRows add what depends on this device and person,
 * and StrikeRealmVault lets an owner hide an entry. PersonRoleHere, the lookup of a person's role
 * among the members, serves the people report here and the grant step as well.
 */
#include "tavry/host/realm_register.h"

#include <algorithm>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "membership/rights/roles.h"
#include "membership/vault/home_rights.h"
#include "orgs/destroy_keys.h"
#include "orgs/org_node.h"
#include "orgs/person_cache.h"
#include "reconcile/coordinator/person_set.h"
#include "syncround/vault_round.h"
#include "tavry/host/realm_vault_master.h"
#include "tavry/host/realm_vault_people.h"

namespace tavry {
namespace {

namespace rights = membership::rights;

// The vault's buckets at its node: the home bucket first, then its own shared scopes' buckets.
std::vector<vsync::Hash32> BucketsOf(reconcile::Coordinator& vault) {
  syncround::VaultRound* round = syncround::VaultRound::Of(vault);
  if (round == nullptr) return {};
  std::vector<syncround::OwnedBucket> owned = round->deletion().OurBucketKeys();
  std::vector<vsync::Hash32> out;
  auto home = std::find_if(owned.begin(), owned.end(), [](const auto& b) { return b.home; });
  // Without a home bucket the list stays empty, so a non-empty list has the home bucket at its
  // front.
  if (home == owned.end()) return out;
  out.push_back(home->bucket.rendezvous);
  for (const syncround::OwnedBucket& b : owned) {
    if (!b.home && b.bucket.rendezvous != out.front()) out.push_back(b.bucket.rendezvous);
  }
  return out;
}

// Leaves out `settled_at`, `measured_at` and `updated_at`, which can move while nothing else does;
// RegisterIn weighs the first two by age instead. A struck entry never counts as the same, so the
// next registration writes it back.
bool SameAsRegistered(const vsync::RealmVaultEntry& was, const vsync::RealmVaultEntry& now) {
  return was.name == now.name && was.removed == 0 && was.settled_to == now.settled_to &&
         was.bytes == now.bytes && was.node == now.node && was.buckets == now.buckets &&
         was.people == now.people;
}

// A person set that cannot be read gives an empty list: the register is still shown, with no vault
// marked as here.
std::vector<std::string> VaultsHere(reconcile::PersonContext& person, const std::string& dir) {
  std::vector<std::string> here;
  base::Result<std::shared_ptr<const vsync::PersonSet>> set = orgs::PersonSnapshot(person, dir);
  if (!set.ok() || *set == nullptr) return here;
  for (const vsync::VaultEntry& v : (*set)->vaults) {
    if (v.forgotten_at == 0 && v.deleted_at == 0) here.push_back(base::Hex(v.vault_id));
  }
  return here;
}

}  // namespace

// Returns the highest role among the person's active entries without an origin, or nullopt if
// there are none. Taking the highest matters to the grant step, where a single admin entry has to
// protect the person whatever their other entries say.
std::optional<std::string> PersonRoleHere(const rights::Membership& home,
                                          const std::string& person) {
  std::optional<std::string> role;
  for (const auto& [id, m] : home.members) {
    if (!m.origin.empty() || !m.Active() || rights::PersonKeyOf(m) != person) continue;
    if (!role || rights::Rank(m.role) > rights::Rank(*role)) role = m.role;
  }
  return role;
}

// Reports each person not removed as a member, as invited, or not at all. Membership is looked at
// first, so an invitation record left over after joining only supplies the `group` flag.
std::map<std::string, vsync::RealmVaultMember> VaultPeopleReport(
    const rights::Membership& home, const std::map<std::string, RealmSent>& sent,
    const std::map<std::string, vsync::RealmPerson>& people) {
  std::map<std::string, vsync::RealmVaultMember> report;
  for (const auto& [invite, p] : people) {
    if (p.Removed()) continue;
    auto it = sent.find(invite);
    const RealmSent* s = it == sent.end() ? nullptr : &it->second;
    if (!p.user.empty()) {
      if (std::optional<std::string> role = PersonRoleHere(home, p.user)) {
        report[invite] = {.role = *role, .invited = false, .group = s && !s->via.empty()};
      } else if (s && !s->link.empty()) {
        // An invitation recorded without a role is reported as writer. For somebody without a user
        // key, below, the same gap leaves them out of the report.
        report[invite] = {.role = s->role.empty() ? std::string(rights::kWriter) : s->role,
                          .invited = true,
                          .group = !s->via.empty()};
      }
    } else if (s && !s->link.empty() && !s->role.empty()) {
      report[invite] = {.role = s->role, .invited = true, .group = false};
    }
  }
  return report;
}

// Returns whether `doc` was changed, which makes it usable both as a trial on a copy and as the
// body of an edit.
bool RegisterIn(vsync::RealmDoc& doc, const VaultFacts& facts, int64_t now) {
  auto it = doc.vaults.find(facts.vault);
  const vsync::RealmVaultEntry* was = it == doc.vaults.end() ? nullptr : &it->second;
  // Deletion is final: such an entry is never registered again, whereas `removed` is cleared
  // further down.
  if (was != nullptr && was->deleted != 0) return false;
  // Starting from the old entry keeps the fields that the facts say nothing about.
  vsync::RealmVaultEntry entry = was ? *was : vsync::RealmVaultEntry{};
  entry.vault = facts.vault;
  entry.name = facts.name;
  entry.node = facts.node;
  entry.buckets = facts.buckets;
  entry.removed = 0;
  entry.people = facts.people;
  // A vault the organisation never changed anything for settles too, so that its entry falls
  // under the day rule rather than being written at every upkeep.
  if (facts.settled_to && *facts.settled_to >= entry.settled_to) {
    // The settled mark never moves back. With 50 recorded, a run settled to 40 changes nothing,
    // and one settled to 50 renews only the time.
    entry.settled_to = *facts.settled_to;
    entry.settled_at = now;
  }
  // Without a measurement the earlier size and its time stay as they were.
  if (facts.measured_at > 0) {
    entry.bytes = facts.bytes;
    entry.measured_at = facts.measured_at;
  }
  // An unchanged entry is written again once the later of its two times is a full kRegisterDayMs
  // old. If it settled at T and was measured before that, upkeeps until T + kRegisterDayMs write
  // nothing and the first one from then on does. The times compared are the stored ones, since
  // `entry` may already carry a new `settled_at`.
  if (was != nullptr && SameAsRegistered(*was, entry) &&
      now - std::max(was->settled_at, was->measured_at) < kRegisterDayMs) {
    return false;
  }
  entry.updated_at = reconcile::StampAfter(was ? was->updated_at : 0);
  doc.vaults[facts.vault] = std::move(entry);
  return true;
}

// Returns the edited document after an edit that succeeded, and nullopt both when nothing needed
// writing and when the edit failed; a failure shows only in the log.
std::optional<orgs::RealmDocument> RegisterVault(reconcile::Coordinator& vault,
                                                 reconcile::PersonContext& person,
                                                 const orgs::RealmManager& manager,
                                                 const vsync::RealmDoc& read,
                                                 std::optional<int64_t> settled_to) {
  VaultFacts facts;
  facts.vault = base::Hex(vault.VaultId());
  facts.name = VaultLabel(vault);
  facts.node = orgs::NodeRefOf(vault, person);
  facts.buckets = BucketsOf(vault);
  facts.settled_to = settled_to;
  // The report is made from each read of the document, so it needs the vault's side once.
  std::shared_ptr<const rights::Membership> home;
  if (membership::HomeRights* rights = membership::HomeRights::Of(vault)) {
    if (auto reading = rights->HomeReading(); reading.ok()) home = reading->doc;
  }
  const std::map<std::string, RealmSent> sent = RealmAccessNow(vault).sent;
  // The people are worked out anew for the document at hand, because the one inside the edit may
  // list others than `read` does.
  auto register_in = [&](vsync::RealmDoc& doc) {
    facts.people = home ? VaultPeopleReport(*home, sent, doc.people)
                        : std::map<std::string, vsync::RealmVaultMember>{};
    return RegisterIn(doc, facts, base::NowUnixMillis());
  };
  // The run's own read spares the settled vault's upkeep a second fetch of the document; a
  // change made since is written by the next upkeep.
  vsync::RealmDoc mine;
  // The trial needs only the people and this vault's own entry, so the other vaults are not
  // copied. `mine` is dropped afterwards.
  mine.people = read.people;
  if (auto it = read.vaults.find(facts.vault); it != read.vaults.end()) mine.vaults.insert(*it);
  if (!register_in(mine)) return std::nullopt;
  base::Result<orgs::RealmDocument> edited =
      manager.EditDoc([&](orgs::RealmDocument& d) { return register_in(d.doc); });
  if (!edited.ok()) {
    base::Logf("[sync] realm: writing {} into the realm's register: {}", facts.name,
               edited.error().Text());
    return std::nullopt;
  }
  return std::move(*edited);
}

void WriteJson(base::JsonWriter& w, const RealmVaultView& v) {
  w.BeginObject();
  w.Field("vault", v.vault).Field("name", v.name).Field("bytes", v.bytes);
  w.Field("measuredAt", v.measured_at).Field("settledAt", v.settled_at);
  w.Field("behind", v.behind).Field("here", v.here).Field("deletable", v.deletable);
  // This flag and the two per person below are written only when true; a reader has to take a
  // missing one as false.
  if (v.keys_owed) w.Field("keysOwed", true);
  w.Key("people");
  w.BeginObject();
  for (const auto& [invite, m] : v.people) {
    w.Key(invite);
    w.BeginObject();
    w.Field("role", m.role);
    if (m.invited) w.Field("invited", true);
    if (m.group) w.Field("group", true);
    w.EndObject();
  }
  w.EndObject();
  w.EndObject();
}

std::vector<RealmVaultView> RegisterRows(const vsync::RealmDoc& doc,
                                         const std::vector<std::string>& here,
                                         const PlanOwners& owners, const DeletableTest& deletable) {
  const std::set<std::string> held(here.begin(), here.end());
  std::vector<RealmVaultView> rows;
  for (const auto& [id, e] : doc.vaults) {
    // Struck and deleted entries stay in the document but get no row.
    if (e.removed != 0 || e.deleted != 0) continue;
    RealmVaultView row;
    row.vault = id;
    row.name = e.name;
    row.bytes = e.bytes;
    row.measured_at = e.measured_at;
    row.settled_at = e.settled_at;
    // Behind means that the organisation changed something for this vault after the point it
    // settled to: a change at 120 against a mark of 100 is behind, a mark of 120 is not.
    row.behind = e.settled_to < doc.ChangedFor(id);
    row.here = held.contains(id);
    row.people = e.people;
    row.keys_owed = MasterOwed(e, owners, doc);
    row.deletable = deletable(e);
    rows.push_back(std::move(row));
  }
  ByLowerName(rows);
  return rows;
}

base::Result<std::vector<RealmVaultView>> RealmVaults(reconcile::PersonContext& person,
                                                      const std::string& dir,
                                                      const std::string& org) {
  TAVRY_ASSIGN_OR_RETURN(orgs::RealmManager manager, orgs::RealmManager::Of(person, dir, org));
  TAVRY_ASSIGN_OR_RETURN(orgs::RealmDocument doc, manager.ReadDoc());
  // The lambda refers to `doc` and `manager` by reference, which holds because RegisterRows calls
  // it before returning and does not keep it.
  return RegisterRows(
      doc.doc, VaultsHere(person, dir), OwnersOf(manager, doc.doc),
      [&](const vsync::RealmVaultEntry& e) { return orgs::CanDestroy(doc.gen, manager, e); });
}

base::Result<void> StrikeRealmVault(reconcile::PersonContext& person, const std::string& dir,
                                    const std::string& org, const std::string& vault) {
  TAVRY_ASSIGN_OR_RETURN(orgs::RealmManager manager, orgs::RealmManager::Of(person, dir, org));
  if (!manager.owner()) return base::Error::New(orgs::kOwnerOnlyText);
  base::Result<orgs::RealmDocument> edited = manager.EditDoc([&](orgs::RealmDocument& d) {
    auto it = d.doc.vaults.find(vault);
    // A vault that is unknown or already struck is left as it is, so the first strike keeps its
    // time.
    if (it == d.doc.vaults.end() || it->second.removed != 0) return false;
    // The entry is only marked, not erased. The mark lasts until a device registers the vault
    // again, as RegisterIn resets it to 0.
    it->second.removed = base::NowUnixMillis();
    it->second.updated_at = reconcile::StampAfter(it->second.updated_at);
    return true;
  });
  if (!edited.ok()) return edited.error();
  return base::Ok();
}

}  // namespace tavry
