/*
 * Runs one pass that brings an open vault in step with the people document of its organisation,
 * and holds the two entry points that change which organisation groups the vault admits. A pass
 * reads the document once, and its steps work from that copy or from the newer one that
 * registering the vault or filling its keys hands back. Per-folder state outlives a single call: a
 * run lock keeps passes over one vault apart, and a pace record decides whether an unforced call
 * goes ahead. The entry points store their change first and then force a pass, which carries it
 * out.
 */
#include "tavry/host/realm_vault_settle.h"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "base/crypto.h"
#include "base/log.h"
#include "base/mutex.h"
#include "membership/rights/roles.h"
#include "membership/vault/home_rights.h"
#include "orgs/chain_carry.h"
#include "orgs/realm_groups.h"
#include "orgs/realm_settle.h"
#include "orgs/register_keys.h"
#include "people/roster.h"
#include "tavry/host/realm_access.h"
#include "tavry/host/realm_destroy_grants.h"
#include "tavry/host/realm_grants_settle.h"
#include "tavry/host/realm_group_access.h"
#include "tavry/host/realm_register.h"
#include "tavry/host/realm_vault_master.h"
#include "tavry/host/realm_vault_people.h"
#include "tavry/host/vault_ops.h"

namespace tavry {
namespace {

namespace rights = membership::rights;
using Clock = std::chrono::steady_clock;

constexpr auto kPace = std::chrono::minutes(10);

// When each vault folder's last run started and the people counter its last call saw.
struct Pace {
  // Unset until the folder's first run, so that the first call runs even when it is unforced.
  std::optional<Clock::time_point> started;
  uint64_t joins = 0;
};

// Guards the pace records only and is released before the run begins, so a long run in one vault
// does not hold up the pace check of another.
base::Mutex pace_mu;
std::map<std::string, Pace>& PaceMemory() ABSL_EXCLUSIVE_LOCKS_REQUIRED(pace_mu) {
  static auto* memory = new std::map<std::string, Pace>;
  return *memory;
}

// Whether this call runs; a run's start is remembered.
bool Due(const std::string& folder, bool force) {
  base::MutexLock lock(pace_mu);
  Pace& pace = PaceMemory()[folder];
  const uint64_t joins = orgs::RealmJoins();
  // The counter is stored even when the call is then refused. Nothing is lost by that, since a
  // refusal needs the counter to be unchanged: going from 3 to 4 lets one unforced call through,
  // and the next one sees 4 and 4 and is paced again.
  const uint64_t before = std::exchange(pace.joins, joins);
  const Clock::time_point now = Clock::now();
  if (!force && joins == before && pace.started && now - *pace.started < kPace) return false;
  // Set before the work is done, so a run that fails early also uses up its ten minutes; only a
  // forced call or a newly synced person comes sooner.
  pace.started = now;
  return true;
}

// One lock per vault folder, held for a whole run.
base::Mutex& RunLockOf(const std::string& folder) {
  // This lock covers the lookup alone and is released on return, before the caller locks the
  // folder's own mutex. Entries are never erased, which keeps the returned reference valid for the
  // life of the process.
  static base::Mutex mu;
  static auto* locks = new std::map<std::string, std::unique_ptr<base::Mutex>>;
  base::MutexLock lock(mu);
  std::unique_ptr<base::Mutex>& run = (*locks)[folder];
  if (run == nullptr) run = std::make_unique<base::Mutex>();
  return *run;
}

// People removed from the organisation leave the vault; whether everything went.
bool TakeOutRemoved(reconcile::Coordinator& vault, const VaultRealm& realm,
                    const rights::Membership& home, const vsync::RealmDoc& doc) {
  bool settled = true;
  for (const auto& [invite, p] : doc.people) {
    if (!p.Removed() || p.user.empty() || !PersonLiveHere(home, p.user)) continue;
    if (!MayTakeOut(vault, realm, p.user)) {
      base::Logf("[sync] realm: leaving {} in {}: only an owner's device takes out an admin",
                 PersonLabel(p.name), VaultLabel(vault));
      // Leaves the result untouched: a person this device may not take out does not make the run
      // count as unsettled.
      continue;
    }
    base::Result<std::vector<std::string>> failed =
        membership::Roster(vault).RemovePersonEverywhere(p.user);
    // The call can succeed and still list places where the removal failed, so only an empty list
    // counts as gone.
    if (!failed.ok() || !failed->empty()) {
      base::Logf("[sync] realm: taking {} out of {}, removed from the plan: {} {}",
                 PersonLabel(p.name), VaultLabel(vault), PlacesLabel(failed), ErrorLabel(failed));
      settled = false;
      continue;
    }
    base::Logf("[sync] realm: {} is out of {}, removed from the plan", PersonLabel(p.name),
               VaultLabel(vault));
  }
  return settled;
}

// Vault groups made from organisation groups follow them; whether every change went.
bool FollowGroups(reconcile::Coordinator& vault, const rights::RuleTable& table,
                  const vsync::RealmDoc& doc) {
  bool settled = true;
  for (const auto& [id, group] : table.groups) {
    auto theirs = doc.groups.find(id);
    // An id the organisation does not know belongs to a group of the vault's own, which is left
    // alone.
    if (theirs == doc.groups.end()) continue;
    membership::GroupChange change;
    change.id = id;
    change.realm = true;
    if (theirs->second.deleted) {
      change.del = true;
    } else {
      change.name = theirs->second.name;
      change.people = RealmGroupPeopleHere(vault, doc, theirs->second);
      // Only the person ids are compared, not their ranks, and as sets, so order does not matter.
      // With the same name, people {a, b} against {b, a} is no change and nothing is applied; {a}
      // against {a, b} is.
      std::set<std::string> have;
      for (const auto& [person, rank] : group.people) have.insert(person);
      if (group.name == change.name &&
          have == std::set<std::string>(change.people.begin(), change.people.end())) {
        continue;
      }
    }
    membership::GroupApplied applied = VaultOps().ApplyGroup(vault, change, /*preview=*/false);
    if (applied.status.ok()) continue;
    settled = false;
    if (change.del) {
      base::Logf("[sync] realm: deleting {}'s group \"{}\", deleted from the plan: {}",
                 VaultLabel(vault), group.name, applied.status.error().Text());
    } else {
      base::Logf("[sync] realm: keeping {}'s group \"{}\" as the plan has it: {}",
                 VaultLabel(vault), change.name, applied.status.error().Text());
    }
  }
  return settled;
}

void SettleLocked(reconcile::Coordinator& vault,
                  const std::shared_ptr<reconcile::PersonContext>& person,
                  const VaultRealm& realm) {
  base::Result<orgs::RealmDocument> doc = realm.manager.ReadDoc();
  if (!doc.ok()) {
    base::Logf("[sync] realm: {} reading its plan's people: {}", VaultLabel(vault),
               doc.error().Text());
    return;
  }
  membership::HomeRights* home = membership::HomeRights::Of(vault);
  if (home == nullptr) return;
  base::Result<membership::HomeRights::Reading> before = home->HomeReading();
  if (!before.ok()) return;
  // Taken from the same copy of the document that the steps below apply, so the value never covers
  // a change this run has not seen.
  const int64_t changed = doc->doc.ChangedFor(base::Hex(vault.VaultId()));
  bool settled = TakeOutRemoved(vault, realm, *before->doc, doc->doc);
  // Read again because taking people out may have changed the vault's rules; the groups must be
  // compared with what holds now.
  base::Result<membership::HomeRights::Reading> after = home->HomeReading();
  if (!after.ok() || after->table == nullptr) return;
  // The call stands left of && on purpose: the other way round, one failed removal would skip the
  // groups altogether.
  settled = FollowGroups(vault, *after->table, doc->doc) && settled;
  SettleRealmAccess(vault, person, realm, doc->doc);
  settled = SettleRealmGrants(vault, person, realm, doc->doc) && settled;
  // The change mark is passed on only when removals, groups and grants all went through; otherwise
  // the vault is registered without one.
  std::optional<orgs::RealmDocument> registered =
      RegisterVault(vault, *person, realm.manager, doc->doc,
                    settled ? std::optional<int64_t>(changed) : std::nullopt);
  // A vault registered just now gets its keys in this same run, granted from the document as
  // this run last had it.
  const orgs::RealmDocument& latest = registered ? *registered : *doc;
  std::optional<orgs::RealmDocument> filled = orgs::SettleRegisterKeys(realm.manager, latest);
  orgs::CarryRealmChain(vault, *person);
  GrantRealmDestroy(vault, realm.manager, filled ? *filled : latest);
  SettleRealmVaultMaster(vault, realm.manager, doc->doc);
  SettleRealmOwnersHere(vault, person, realm.manager, doc->doc);
  TakeRealmClaim(vault, doc->doc);
}

}  // namespace

void SettleRealmVault(reconcile::Coordinator& vault,
                      const std::shared_ptr<reconcile::PersonContext>& person, bool force) {
  if (person == nullptr) return;
  std::optional<VaultRealm> realm = VaultRealmManager(vault, *person);
  if (!realm) return;
  // Taken before the pace check, so a call that waited here is judged against the start of the run
  // it waited for, and an unforced one then usually ends without a second pass.
  base::MutexLock run(RunLockOf(vault.Root()));
  if (!Due(vault.Root(), force)) return;
  SettleLocked(vault, person, *realm);
}

base::Result<void> SetRealmGroupAccess(reconcile::Coordinator& vault,
                                       const std::shared_ptr<reconcile::PersonContext>& person,
                                       const std::string& group, const std::string& role) {
  if (person == nullptr || !VaultRealmManager(vault, *person)) {
    return base::Error::New(kNotManagedHere);
  }
  const int rank = rights::Rank(role);
  // An empty role passes, as it means withdrawal. A name that is no role ranks 0 and is refused
  // along with owner, so "editor" and the wrongly cased "Writer" both fail.
  if (!role.empty() && (rank == 0 || rank >= rights::Rank(rights::kOwner))) {
    return base::Error::New(kGroupRoleBelowOwner);
  }
  // The callback returns whether it changed the record: withdrawing a group that is not admitted,
  // or setting the role it already has, returns false.
  TAVRY_RETURN_IF_ERROR(EditRealmAccess(vault, [&](RealmAccess& a) {
    auto it = a.groups.find(group);
    if (role.empty()) {
      if (it == a.groups.end()) return false;
      a.groups.erase(it);
      return true;
    }
    if (it != a.groups.end() && it->second == role) return false;
    a.groups[group] = role;
    return true;
  }));
  // Runs even when the edit changed nothing. Its failures are logged, not returned, so success
  // here means the role was stored, not that the people have been invited.
  SettleRealmVault(vault, person, /*force=*/true);
  return base::Ok();
}

base::Result<void> UseRealmGroup(reconcile::Coordinator& vault,
                                 const std::shared_ptr<reconcile::PersonContext>& person,
                                 const std::string& group, const std::string& role) {
  std::optional<VaultRealm> realm =
      person == nullptr ? std::nullopt : VaultRealmManager(vault, *person);
  if (!realm) return base::Error::New(kNotManagedHere);
  TAVRY_ASSIGN_OR_RETURN(orgs::RealmDocument doc, realm->manager.ReadDoc());
  auto it = doc.doc.groups.find(group);
  if (it == doc.doc.groups.end() || it->second.deleted) {
    return base::Error::New(orgs::kNoSuchGroupText);
  }
  // The vault group takes the organisation group's id, which is how later runs match the two and
  // carry over renames, people and deletion.
  membership::GroupChange change{.id = group,
                                 .name = it->second.name,
                                 .people = RealmGroupPeopleHere(vault, doc.doc, it->second),
                                 .del = false,
                                 .realm = true};
  // Applied before the role is stored, so a group that could not be made is not admitted either.
  TAVRY_RETURN_IF_ERROR(VaultOps().ApplyGroup(vault, change, /*preview=*/false).status);
  return SetRealmGroupAccess(vault, person, group, role);
}

}  // namespace tavry
