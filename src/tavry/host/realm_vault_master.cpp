/*
 * Keeps a vault's master within reach of its organization's owners, and carries owner roles and
 * signed claims from the people document into the vault. SettleRealmVaultMaster branches on the
 * keyring: with a master it may rotate and then calls SealHere, without one it calls TakeUpHere,
 * which ends in AdoptRealmMaster. OwnersOf decides who counts as an owner, and its `listed` flag
 * gates rotation, take-up and promotion. Register edits are decided again on the document being
 * edited. Keyring changes are made with the vault's sync lock held exclusively.
 */
#include "tavry/host/realm_vault_master.h"

#include <algorithm>
#include <utility>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "keygen/home_admin.h"
#include "keygen/home_keys.h"
#include "keygen/keyring_write.h"
#include "membership/vault/home_rights.h"
#include "orgs/chain_pins.h"
#include "orgs/realm_admins.h"
#include "people/home_member_role.h"
#include "reconcile/coordinator/person_set.h"
#include "reconcile/coordinator/ring_door.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/host/realm_access.h"
#include "tavry/host/realm_deliveries.h"
#include "tavry/host/realm_vault_people.h"
#include "vident/identity.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/realm/realm_claim.h"

namespace tavry {
namespace {

// An invite id missing from the people document and one whose person is removed count alike: both
// are off the plan.
bool OnPlan(const vsync::RealmDoc& doc, const std::string& invite) {
  auto it = doc.people.find(invite);
  return it != doc.people.end() && !it->second.Removed();
}

// No HomeRights, a failed read and a reading without a document all become nullopt, so callers may
// dereference `doc` unchecked and simply do nothing this time.
std::optional<membership::HomeRights::Reading> HomeOf(reconcile::Coordinator& vault) {
  membership::HomeRights* home = membership::HomeRights::Of(vault);
  if (home == nullptr) return std::nullopt;
  base::Result<membership::HomeRights::Reading> read = home->HomeReading();
  if (!read.ok() || read->doc == nullptr) return std::nullopt;
  return *read;
}

// The register entry for the vault as `doc` holds it; an empty one when absent.
vsync::RealmVaultEntry EntryOf(const vsync::RealmDoc& doc, const std::string& id) {
  auto it = doc.vaults.find(id);
  return it == doc.vaults.end() ? vsync::RealmVaultEntry{} : it->second;
}

// Whether the entry's copy is the keyring's master as it stands; a device that cannot tell the
// owners judges by epoch and generation only, so that it never undoes what an owner's device
// wrote.
bool CopyCurrent(const vsync::RealmVaultEntry& e, uint16_t epoch, const OwnersBox& box,
                 const PlanOwners& owners, const std::vector<std::string>& recipients) {
  // With the keyring at epoch 4 and the box at generation 2, an entry of 4 and 2 made for {a, b}
  // is stale on an owner's device once the recipients are {a}, yet still current where `listed` is
  // false. Comparing the vectors directly works because both come sorted from MasterRecipients.
  return !e.master.empty() && e.master_epoch == epoch && e.master_gen == box.gen &&
         (!owners.listed || e.master_for == recipients);
}

// Seals the keyring's master into the register unless the entry's copy is current.
void SealHere(reconcile::Coordinator& vault, const orgs::RealmManager& manager,
              const OwnersBox& box, const PlanOwners& owners, const vsync::RealmDoc& doc,
              const std::string& founder) {
  // Master and epoch are read from one ring pointer, so a rotation happening meanwhile cannot pair
  // an old master with a new epoch.
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  const std::optional<base::Key32> master = ring->Master();
  if (!master) return;
  const uint16_t epoch = ring->KeyGen();
  const std::string id = base::Hex(vault.VaultId());
  const std::vector<std::string> recipients = MasterRecipients(owners, doc, founder);
  // Judged on the upkeep's read, this spares the sealing and the edit when nothing changed. The
  // edit below repeats the test, since that read may be behind.
  if (CopyCurrent(EntryOf(doc, id), epoch, box, owners, recipients)) return;
  base::Result<std::vector<uint8_t>> sealed =
      vsync::SealVaultMaster(box.pub, vault.VaultId(), epoch, *master);
  if (!sealed.ok()) return;
  base::Result<orgs::RealmDocument> edited = manager.EditDoc([&](orgs::RealmDocument& d) {
    auto it = d.doc.vaults.find(id);
    // The entry may have gone or been marked deleted since `doc` was read. The edit is then
    // declined, so a deleted vault gets no new copy.
    if (it == d.doc.vaults.end() || it->second.deleted != 0) return false;
    vsync::RealmVaultEntry& e = it->second;
    // Recomputed from the edited document: a person added or removed since the upkeep's read would
    // otherwise be recorded wrongly in `master_for`, the list by which MasterOwed later decides on
    // a rotation.
    const PlanOwners now = OwnersOf(manager, d.doc);
    const std::vector<std::string> to = MasterRecipients(now, d.doc, founder);
    if (CopyCurrent(e, epoch, box, now, to)) return false;
    // The bytes and the fields describing them change together, because CopyCurrent and MasterOwed
    // judge a copy by these fields without opening it.
    e.master = *sealed;
    e.master_epoch = epoch;
    e.master_gen = box.gen;
    e.master_for = to;
    // MasterOwed has no home document to ask and rebuilds the recipients from this field. Without
    // it, a founder who is not an owner would look like somebody who left, and a rotation would
    // seem owed.
    e.master_founder = OnPlan(d.doc, founder) ? founder : "";
    e.updated_at = reconcile::StampAfter(e.updated_at);
    return true;
  });
  if (!edited.ok()) {
    base::Logf("[sync] realm: sealing {}'s master to the organization's owners: {}",
               VaultLabel(vault), edited.error().Text());
  }
}

// An owner's device without the master takes a current copy up.
void TakeUpHere(reconcile::Coordinator& vault, const orgs::RealmManager& manager,
                const OwnersBox& box, const std::vector<std::string>& recipients,
                const vsync::RealmVaultEntry& entry, const membership::rights::Membership& home) {
  // A missing copy, or one sealed for another generation, is passed over without a log line; it
  // has to be sealed again by a device holding the master.
  if (entry.master.empty() || entry.master_gen != box.gen) return;
  // Without a bucket admin in the home document the key stays empty, and MasterToTakeUp refuses
  // the copy because the lengths differ.
  const std::vector<uint8_t> admin =
      home.bucket_admin ? home.bucket_admin->pub : std::vector<uint8_t>{};
  base::Result<vsync::VaultMaster> opened =
      MasterToTakeUp(entry, *manager.realm(), recipients, vault.VaultId(), admin);
  if (!opened.ok()) {
    base::Logf("[sync] realm: {}'s master in the register does not open: {}", VaultLabel(vault),
               opened.error().Text());
    return;
  }
  if (base::Result<void> took = AdoptRealmMaster(vault, opened->epoch, opened->master);
      !took.ok()) {
    base::Logf("[sync] realm: taking up {}'s master: {}", VaultLabel(vault), took.error().Text());
    return;
  }
  base::Logf("[sync] realm: this device holds {} as one of the organization's owners",
             VaultLabel(vault));
}

// Every current member key of the owner here that is not at "owner" is set to it.
void PromoteHere(reconcile::Coordinator& vault, const membership::rights::Membership& home,
                 const vsync::RealmPerson& owner) {
  for (const auto& [id, m] : home.members) {
    // Roles are set per member key, not per person: somebody with three active keys, one already
    // at "owner", gets two changes. A key that fails is logged and the rest are still tried.
    if (membership::rights::PersonKeyOf(m) != owner.user || !m.Active() || m.role == "owner") {
      continue;
    }
    if (base::Result<void> set = membership::SetHomeMemberRole(vault, id, "owner"); !set.ok()) {
      base::Logf("[sync] realm: making {} an owner of {}: {}", PersonLabel(owner.name),
                 VaultLabel(vault), set.error().Text());
    }
  }
}

}  // namespace

std::optional<OwnersBox> RealmOwnersBox(const orgs::RealmManager& manager) {
  if (manager.realm()) return OwnersBox{manager.realm()->OwnersBoxKey().pub, manager.realm()->gen};
  const std::vector<uint8_t>& realm = manager.mine().realm_pub;
  // The length is checked before the copy into the fixed-size key, which a longer value would
  // overrun.
  if (realm.size() != 32) return std::nullopt;
  vsync::PubKey key{};
  std::copy(realm.begin(), realm.end(), key.begin());
  std::optional<vsync::RealmChainPin> pin = orgs::PinOf(key);
  // A pin that does not know the owners' key gives no box, and SettleRealmVaultMaster then leaves
  // the vault alone.
  if (!pin || orgs::Unknown(pin->owners)) return std::nullopt;
  return OwnersBox{pin->owners, pin->gen};
}

PlanOwners OwnersOf(const orgs::RealmManager& manager, const vsync::RealmDoc& doc) {
  PlanOwners out;
  if (manager.owner()) {
    base::Result<vsync::OwnersPart> part = orgs::OpenOwners(manager, doc.owners);
    if (part.ok()) {
      out.listed = true;
      for (const auto& [invite, keys] : part->owners) {
        if (OnPlan(doc, invite)) out.invites.insert(invite);
      }
      // Returning here keeps the two sources apart. If the owners' part lists a and b while the
      // document gives a and c the role, the result is {a, b}, as long as both are on the plan.
      return out;
    }
  }
  for (const auto& [invite, p] : doc.people) {
    if (!p.Removed() && p.role == "owner") out.invites.insert(invite);
  }
  return out;
}

std::string FounderInvite(const membership::rights::Membership& home,
                          const std::map<std::string, vsync::RealmPerson>& people) {
  if (home.founder.empty()) return "";
  // The home document names its founder by key, the people document by user id, so the key is
  // converted before comparing. Should two invites carry that user, the first in invite order is
  // returned.
  const std::string user = vident::UserIDFor(home.founder).Hex();
  for (const auto& [invite, p] : people) {
    if (p.user == user) return invite;
  }
  return "";
}

std::vector<std::string> MasterRecipients(const PlanOwners& owners, const vsync::RealmDoc& doc,
                                          const std::string& founder) {
  // The set gives the sorted order that the binary searches and CopyCurrent's comparison depend
  // on. Owners c and a with founder b give {a, b, c}; a founder who is also an owner appears once.
  std::set<std::string> all = owners.invites;
  if (!founder.empty() && OnPlan(doc, founder)) all.insert(founder);
  return {all.begin(), all.end()};
}

bool MasterOwed(const vsync::RealmVaultEntry& entry, const PlanOwners& owners,
                const vsync::RealmDoc& doc) {
  if (entry.master.empty()) return false;
  const std::vector<std::string> now = MasterRecipients(owners, doc, entry.master_founder);
  // Only departures count. A copy for {a, b} is owed when the recipients are {a, c}, since b is
  // gone. A copy for {a} is not: the newcomer c only needs the same master sealed again under a
  // longer list, which SealHere does.
  return std::any_of(entry.master_for.begin(), entry.master_for.end(), [&](const std::string& i) {
    return !std::binary_search(now.begin(), now.end(), i);
  });
}

base::Result<vsync::VaultMaster> MasterToTakeUp(const vsync::RealmVaultEntry& entry,
                                                const vsync::Realm& realm,
                                                const std::vector<std::string>& recipients,
                                                const vsync::VaultID& vault,
                                                const std::vector<uint8_t>& admin_pub) {
  // Each name on the copy must still be a recipient: with recipients {a, b}, a copy for {a} passes
  // and one for {a, x} is refused. `recipients` must be sorted for the search.
  const bool current_only =
      std::all_of(entry.master_for.begin(), entry.master_for.end(), [&](const std::string& i) {
        return std::binary_search(recipients.begin(), recipients.end(), i);
      });
  if (entry.master_gen != realm.gen || !current_only) {
    return base::Error::New("not a current copy of the vault's master");
  }
  TAVRY_ASSIGN_OR_RETURN(vsync::VaultMaster opened,
                         vsync::OpenVaultMaster(realm, entry.master, vault));
  const vsync::PubKey derived = vsync::AdminKeyFrom(opened.master).pub;
  // The sizes are compared first because this form of std::equal would read past the end of a
  // shorter `admin_pub`.
  if (admin_pub.size() != derived.size() ||
      !std::equal(derived.begin(), derived.end(), admin_pub.begin())) {
    return base::Error::New("not the vault's current master");
  }
  return opened;
}

void SettleRealmVaultMaster(reconcile::Coordinator& vault, const orgs::RealmManager& manager,
                            const vsync::RealmDoc& doc) {
  std::optional<OwnersBox> box = RealmOwnersBox(manager);
  if (!box) return;
  // A vault absent from the register gets an empty entry: nothing is owed on it, and SealHere's
  // edit turns it down.
  const vsync::RealmVaultEntry entry = EntryOf(doc, base::Hex(vault.VaultId()));
  if (entry.deleted != 0) return;
  std::optional<membership::HomeRights::Reading> home = HomeOf(vault);
  if (!home) return;
  const PlanOwners owners = OwnersOf(manager, doc);
  const std::string founder = FounderInvite(*home->doc, doc.people);
  if (vault.sync().CurrentKeyring()->HasMaster()) {
    // Rotation comes before sealing, so the new copy carries a master that the departed recipient
    // has not been given.
    if (owners.listed && MasterOwed(entry, owners, doc)) {
      if (base::Result<void> rotated = RotateMasterForRealm(vault); !rotated.ok()) {
        base::Logf(
            "[sync] realm: rotating {}'s master past somebody who left the organization (will "
            "try again): {}",
            VaultLabel(vault), rotated.error().Text());
        // Sealing must not follow a failed rotation: it would put the shortened recipient list
        // beside the old master, and MasterOwed would no longer see that a rotation is due.
        return;
      }
      base::Logf(
          "[sync] realm: {}'s master is rotated past somebody who is no longer an owner of the "
          "organization",
          VaultLabel(vault));
    }
    // SealHere fetches the keyring again. After a rotation its epoch no longer matches the entry
    // in `doc`, so the copy is replaced.
    SealHere(vault, manager, *box, owners, doc, founder);
    return;
  }
  // An owner's device that could not open the owners' part also stops here, as it cannot tell
  // whether the copy was made for current recipients only.
  if (!manager.owner() || !owners.listed) return;
  TakeUpHere(vault, manager, *box, MasterRecipients(owners, doc, founder), entry, *home->doc);
}

void SettleRealmOwnersHere(reconcile::Coordinator& vault,
                           const std::shared_ptr<reconcile::PersonContext>& person,
                           const orgs::RealmManager& manager, const vsync::RealmDoc& doc) {
  if (!vault.sync().CurrentKeyring()->HasMaster()) return;
  std::optional<membership::HomeRights::Reading> home = HomeOf(vault);
  if (!home) return;
  const PlanOwners owners = OwnersOf(manager, doc);
  // Only an owner's device knows who the owners are.
  if (!owners.listed) return;
  // One reading serves the whole loop: each invite is visited once, so records written on the way
  // need not be seen.
  const std::map<std::string, RealmSent> sent = RealmAccessNow(vault).sent;
  const int64_t now = base::NowUnixMillis();
  for (const std::string& invite : owners.invites) {
    // at() finds each invite, because OwnersOf admits only people present in this same document.
    const vsync::RealmPerson& p = doc.people.at(invite);
    if (p.user.empty() || invite == manager.mine().invite) continue;
    if (PersonLiveHere(*home->doc, p.user)) {
      PromoteHere(vault, *home->doc, p);
      continue;
    }
    auto was = sent.find(invite);
    // An invitation sent at time t blocks another up to t + 604,799,999 ms; at t + 604,800,000 a
    // new one goes out. Only the time is looked at, whatever role the record carries.
    if (was != sent.end() && now - was->second.at < kOwnerInviteEveryMs) continue;
    base::Result<std::string> link = DeliverToRealmPerson(vault, person, "owner", manager, p);
    if (!link.ok()) {
      base::Logf("[sync] realm: inviting {} into {} as an owner: {}", PersonLabel(p.name),
                 VaultLabel(vault), link.error().Text());
      // Nothing is recorded for a failed delivery, so the next run tries again without waiting out
      // the interval.
      continue;
    }
    // Recording follows delivery. In the other order a failed delivery would count as sent and
    // silence the invitation for a week.
    base::Result<void> recorded = EditRealmAccess(vault, [&](RealmAccess& a) {
      a.sent[invite] = RealmSent{.at = now, .user = p.user, .link = *link, .role = "", .via = {}};
      return true;
    });
    if (!recorded.ok()) {
      base::Logf("[sync] realm: recording the invitation of {} into {}: {}", PersonLabel(p.name),
                 VaultLabel(vault), recorded.error().Text());
    }
  }
}

void TakeRealmClaim(reconcile::Coordinator& vault, const vsync::RealmDoc& doc) {
  auto it = doc.vaults.find(base::Hex(vault.VaultId()));
  if (it == doc.vaults.end() || it->second.claim.empty()) return;
  // Held from reading the ring until Install: a keyring change made in between would be lost when
  // `next`, derived from the older ring, replaced it.
  const reconcile::SyncLock::Exclusive locked = vault.sync_lock().Exclude();
  const vsync::RingChange next =
      vault.sync().CurrentKeyring()->WithRealmClaim(it->second.claim, vsync::RealmClaimRules{});
  // A claim that does not verify, or one the ring already has, changes nothing, and the file keeps
  // its bytes.
  if (!next.changed) return;
  // The file is written before the ring is installed. If the write fails, the old ring stays in
  // use and memory does not run ahead of the disk.
  if (base::Result<void> wrote = keygen::WriteKeyringFile(vault, next.file); !wrote.ok()) {
    base::Logf("[sync] realm: keeping {}'s claim signed under the plan's current generation: {}",
               VaultLabel(vault), wrote.error().Text());
    return;
  }
  reconcile::RingDoor::Install(vault, next.ring);
  base::Logf("[sync] realm: {}'s claim is signed under the plan's generation {}", VaultLabel(vault),
             it->second.claim_gen);
}

base::Result<void> RotateMasterForRealm(reconcile::Coordinator& vault) {
  keygen::HomeKeys* keys = keygen::HomeKeys::Of(vault);
  if (keys == nullptr) return keygen::ErrNoSigningKey;
  // The lock ends with this function, so the sealing that follows a rotation runs outside it.
  const reconcile::SyncLock::Exclusive locked = vault.sync_lock().Exclude();
  return keys->RotateMaster([](const vsync::Keyring& r) { return r.Rotate(); });
}

base::Result<void> AdoptRealmMaster(reconcile::Coordinator& vault, uint16_t epoch,
                                    const base::Key32& master) {
  const reconcile::SyncLock::Exclusive locked = vault.sync_lock().Exclude();
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  // Asked again under the lock, since another thread may have brought a master in after the caller
  // looked. That counts as success, and the master held is kept over the one passed in.
  if (ring->HasMaster()) return base::Ok();
  TAVRY_ASSIGN_OR_RETURN(vsync::RingChange next, ring->TakeUpMaster(epoch, master));
  // An error here or in TakeUpMaster returns before Install, so the ring in use stays without a
  // master.
  TAVRY_RETURN_IF_ERROR(keygen::WriteKeyringFile(vault, next.file));
  reconcile::RingDoor::Install(vault, next.ring);
  return base::Ok();
}

}  // namespace tavry
