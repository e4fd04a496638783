/*
 * Merges other devices' person sets into the set of one folder and carries a saved change on to
 * everything that depends on it. The merge, the repair of this device's own record and the
 * retiring of recovery phrases happen in one edit under UpdatePersonSet, so they are saved
 * together or not at all. Only after a save are new roots adopted, retired slots dropped, open
 * vaults handed the set and the change published. The edit passes what it learned to those later
 * steps through locals of MergePersonSetsAt. Publishing also wakes the mailbox, whose next round
 * leaves the merged set for the other devices.
 */
#include "identity/person_merge.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/clock.h"
#include "base/log.h"
#include "base/path.h"
#include "identity/identity.h"
#include "identity/person_diff.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "identity/person_vault.h"
#include "identity/recovery_phrases.h"
#include "identity/vault_in_person_set.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::identity {
namespace {

// Puts back this device's own vault devices when a merge brought others: only this device says
// where it is, or a device could plant vault devices under another's record before it is
// revoked. The later stamp makes this device's values win on every device.
bool KeepOwnInVaults(vsync::PersonSet& set, const std::optional<vsync::PersonDevice>& was) {
  // Empty when this device's keys could not be loaded or the set had no record of it before the
  // merge; there is nothing to restore then.
  if (!was) return false;
  bool kept = false;
  for (vsync::PersonDevice& rec : set.devices) {
    // An unchanged list is skipped without a new stamp; otherwise each merge would count as a
    // change and the devices would keep sending each other news.
    if (rec.id != was->id || rec.in_vaults == was->in_vaults) continue;
    rec.in_vaults = was->in_vaults;
    rec.updated_at = reconcile::StampAfter(rec.updated_at);
    kept = true;
  }
  return kept;
}

// The revoked devices of the set, in its order; a merge only ever adds to them.
std::vector<vsync::DeviceID> RevokedIn(const vsync::PersonSet& set) {
  std::vector<vsync::DeviceID> out;
  for (const vsync::PersonDevice& d : set.devices) {
    if (d.revoked_at != 0) out.push_back(d.id);
  }
  // Sorted by ID, so the lists taken before and after a merge compare equal when only the order of
  // the records changed.
  std::sort(out.begin(), out.end());
  return out;
}

void SayKeyConflict(reconcile::PersonContext& person, uint64_t conflicts_before) {
  // The counter covers the whole process, so only its growth since the caller's reading counts.
  // FirstKeyConflict is asked second, so that a call without a conflict does not use up the one
  // message.
  if (vsync::ScopeKeyConflicts() > conflicts_before && person.FirstKeyConflict()) {
    base::Log(
        "[person] another device holds a different key for a generation this device also holds; "
        "this device's is kept, and the doctor can say which notes either cannot open");
  }
}

}  // namespace

vsync::PersonSet CloneSet(const vsync::PersonSet& set) {
  auto bytes = set.Encode();
  // A failure looks the same to the caller as a copy of an empty set.
  if (!bytes.ok()) return vsync::PersonSet{};
  auto copy = vsync::DecodePersonSet(*bytes);
  return copy.ok() ? std::move(*copy) : vsync::PersonSet{};
}

void AdoptRootsFromSetIn(reconcile::PersonContext& person, const std::string& dir,
                         const vsync::PersonSet& set) {
  if (set.roots.empty()) return;
  std::vector<vident::RootEntry> entries;
  for (const vsync::RootEntry& r : set.roots) {
    // A root of any other length is passed over, and the remaining ones are still adopted.
    if (r.root.size() != 32) continue;
    vident::RootEntry e;
    e.root = base::ToSecret(r.root);
    e.created_at = r.created_at;
    entries.push_back(e);
  }
  auto added = AdoptRootsAt(base::JoinPath(dir, "user.json"), entries);
  if (!added.ok()) {
    base::Logf("[identity] merging the person a paired device says it is: {}",
               added.error().Text());
    return;
  }
  // Nothing was new, so the open vaults are spared a reload.
  if (!*added) return;
  base::Log("[identity] a paired device holds a root this one did not; they are one person");
  for (reconcile::Coordinator* c : person.OpenCoordinators()) {
    if (PersonVault* pv = PersonVault::Of(*c)) pv->ReloadIdentity();
  }
}

bool MergePersonSetsAt(reconcile::PersonContext& person, const std::string& dir,
                       const std::vector<vsync::PersonSet>& sets, std::string_view via) {
  const uint64_t conflicts_before = vsync::ScopeKeyConflicts();
  // Stays empty when the device file cannot be loaded. The merge still runs then, but without
  // putting back this device's own vault devices.
  std::optional<cloudproto::DeviceID> self;
  if (auto device = LoadOrInitPersonDevice(dir); device.ok()) {
    self = cloudproto::DeviceID{device->device_id};
  }
  vsync::PersonSet before;
  RetiredRecovery retired;
  auto updated = UpdatePersonSet(person, dir, [&](vsync::PersonSet& set) {
    // Cleared at the start, so the result belongs to the run of the edit that returned last.
    retired = {};
    std::optional<vsync::PersonDevice> own;
    if (self) {
      // A copy, because Merge may change the very record this pointer leads to.
      if (const vsync::PersonDevice* rec = set.Device(*self)) own = *rec;
    }
    const std::vector<vsync::DeviceID> revoked = RevokedIn(set);
    // Taken before the merge, since RetireForRevocation needs the addresses that were live before
    // the revocation arrived.
    const std::vector<vsync::PubKey> live = LiveAddresses(set);
    bool changed = false;
    // Merge stands on the left of the "or" on purpose. With `changed` first, a first set that
    // brings news would cause the second never to be merged.
    for (const vsync::PersonSet& other : sets) changed = set.Merge(other) || changed;
    changed = KeepOwnInVaults(set, own) || changed;
    if (RevokedIn(set) != revoked) {
      retired = RetireForRevocation(set, base::NowUnixMillis(), &live);
      changed = changed || !retired.Empty();
    }
    // Only a change is described; the file still holds the set as it was before this edit, so
    // an equal set costs Merge's two fingerprints and no copy.
    if (changed) {
      // If this read fails, `before` stays empty and the log line describes the change from an
      // empty set; the merge itself is not affected.
      auto was = LoadPersonSet(dir);
      if (was.ok()) before = std::move(*was);
    }
    return changed;
  });
  if (!updated.ok()) {
    base::Logf("[person] merging what another device says: {}", updated.error().Text());
    SayKeyConflict(person, conflicts_before);
    return false;
  }
  if (updated->saved) {
    base::Logf("[person] another of this person's devices had news, via {}: {}", via,
               DescribeSetChange(before, updated->set));
    AdoptRootsFromSetIn(person, dir, updated->set);
    DropRetired(person, updated->set, retired);
    for (PersonVault* pv : PersonVault::OpenIn(person, dir)) pv->TakeUpSet(updated->set);
    PublishPersonEverywhere(person, dir);
  }
  SayKeyConflict(person, conflicts_before);
  return updated->saved;
}

void PublishPersonEverywhere(reconcile::PersonContext& person, const std::string& dir) {
  const reconcile::PersonHooks& hooks = person.hooks();
  if (hooks.on_person_changed) hooks.on_person_changed();
  for (PersonVault* pv : PersonVault::OpenIn(person, dir)) {
    // The task holds a plain pointer and a reference, so the PersonVault and the context's hooks
    // must outlive it.
    pv->vault().Background([pv, &hooks] {
      PublishPerson(*pv);
      if (hooks.tell_peers_person) hooks.tell_peers_person(pv->vault());
    });
  }
  person.PublishRecoverySoon(dir);
  person.mailbox().Kick();
}

}  // namespace tavry::identity
