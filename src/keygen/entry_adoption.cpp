/*
 * Moves an open vault onto the keys of a person set's vault entry or of a pairing. An entry is
 * judged against the ring in force; one with the same master and no later generation can add only
 * its bucket binding. Any other is made into a replica ring, and a refusal comes before the first
 * write. AdoptKeyring then holds the exclusive sync lock while it saves the scope keys, the
 * keyring file and the device file, and only after that replaces the ring in memory.
 */
#include "keygen/entry_adoption.h"

#include <fmt/format.h>

#include <optional>
#include <string>

#include "atomicfile/atomicfile.h"
#include "base/log.h"
#include "base/path.h"
#include "identity/entry_keys.h"
#include "identity/person_vault.h"
#include "identity/vault_replica.h"
#include "keygen/home_keys.h"
#include "keygen/keyring_offer.h"
#include "keygen/keyring_write.h"
#include "membership/scopes/shared_keys_file.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/header.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/ring_door.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/key_files.h"
#include "reconcile/vaultdir/state_seal.h"
#include "syncround/vault_round.h"
#include "vsync/ids/note_ids.h"

namespace tavry::keygen {
namespace {

// Why the entry may not replace `own`, judged before anything is written; nothing when it may.
// `made` is the replica made from it.
std::optional<std::string> EntryRefusal(reconcile::Coordinator& vault, const vsync::Keyring& own,
                                        const vsync::VaultEntry& entry,
                                        const vsync::Keyring& made) {
  // A device that holds the master does not give it up for an entry without one, whatever the
  // generations are.
  if (own.HasMaster() && !entry.master) return std::string(kEntryNoMaster);
  const uint16_t gen = entry.keyring.key_gen;
  if (gen < own.KeyGen()) return std::string(kEntryOlder);
  // With this device at generation 5, an entry at 4 was refused above and one at 6 is accepted
  // here. At 5 it is accepted unless both sides hold a master; then the home document has to
  // decide.
  if (gen > own.KeyGen() || !own.HasMaster() || !entry.master) return std::nullopt;
  base::Result<std::shared_ptr<const crdt::Doc>> peeked =
      reconcile::ScopeStore::Of(vault).Peek(vsync::kHomeManifestID);
  // A document that cannot be read, or that has no 32-byte founder, is passed on as null.
  const crdt::Reader* home =
      peeked.ok() && notedoc::Founder(**peeked).size() == 32 ? peeked->get() : nullptr;
  // The entry wins a tie only if its master names the buckets and this device's does not. If both
  // do, or neither does, the device keeps its own.
  if (MasterNamesTheBuckets(made, home, gen) && !MasterNamesTheBuckets(own, home, gen)) {
    return std::nullopt;
  }
  return fmt::format(
      "generation {}, the same as this device's, and not under the master the manifest names", gen);
}

void PinFounders(reconcile::Coordinator& vault, const vsync::VaultEntry& entry) {
  const std::string hidden = base::JoinPath(vault.Root(), ".tavry");
  // These live outside the branch because pins may point into own_pins until the end of the
  // function. The seal is declared first, so it is destroyed after the pins built with it.
  std::optional<reconcile::StateSeal> seal;
  std::optional<membership::FounderPins> own_pins;
  membership::FounderPins* pins = nullptr;
  if (membership::HomeRights* rights = membership::HomeRights::Of(vault)) {
    pins = &rights->Pins();
  } else {
    pins = &own_pins.emplace(hidden, seal.emplace(hidden), entry.vault_id);
  }
  // A failed pin is logged and goes no further, so the adoption carries on.
  if (base::Result<void> pinned = identity::PinEntryFounders(*pins, entry); !pinned.ok()) {
    base::Logf("[identity] pinning the founders the person set names: {}", pinned.error().Text());
  }
}

// Every given scope over the held ones; a held scope keeps its own fields.
void MergeGivenScopes(membership::HeldKeys& held, const membership::HeldKeys& given) {
  // If a scope is held at generation 4 with keys 3 and 4, and given at 3 with keys 2 and 3, the
  // result stays at generation 4 with keys 2, 3 and 4, key 3 being the given one. A scope not held
  // before is copied whole.
  for (const auto& [scope, keys] : given) {
    auto [it, added] = held.try_emplace(scope, keys);
    if (added) continue;
    for (const auto& [gen, key] : keys.keys) it->second.keys[gen] = key;
    it->second.gen = std::max(it->second.gen, keys.gen);
  }
}

// The master held here at the entry's KeyGen, the entry naming nothing new but perhaps the
// buckets' binding: a pairing made before the vault's first round bound them handed this copy an
// unbound entry, and without the home document it would sync on a bucket the others left. A
// binding is taken, never dropped, and put in force at once, as nothing else would bind it.
base::Result<void> TakeBucketBinding(reconcile::Coordinator& vault,
                                     const vsync::VaultEntry& entry) {
  if (!entry.keyring.buckets_bound) return base::Ok();
  {
    const reconcile::SyncLock::Exclusive key_lock = vault.sync_lock().Exclude();
    // Read again under the lock, as the ring may have changed since the caller compared it. If it
    // now stands at another KeyGen, the call succeeds without doing anything.
    const vsync::KeyringPtr own = vault.sync().CurrentKeyring();
    if (own->KeyGen() != entry.keyring.key_gen) return base::Ok();
    const vsync::RingChange bound = own->SetBucketAdminFrom(entry.keyring.bucket_admin_from);
    if (!bound.changed) return base::Ok();
    // The file goes first: if the write fails, the ring in force stays as it was.
    TAVRY_RETURN_IF_ERROR(WriteKeyringFile(vault, bound.file));
    reconcile::RingDoor::Install(vault, bound.ring);
  }
  base::Logf(
      "[identity] the vault's buckets are bound from generation {}, as the person set's "
      "entry records",
      entry.keyring.bucket_admin_from);
  // Runs after the block above has released the sync lock.
  if (syncround::VaultRound* round = syncround::VaultRound::Of(vault)) {
    vault.Background([round] { round->ReregisterAtTheNode(); });
  }
  return base::Ok();
}

}  // namespace

base::Result<void> AdoptVaultEntry(reconcile::Coordinator& vault, const vsync::VaultEntry& entry) {
  const vsync::KeyringPtr own = vault.sync().CurrentKeyring();
  if (entry.vault_id != own->vault_id()) return base::Error::New(kEntryOtherVault);
  // An entry without the master is still of use if it carries scope keys.
  if (!entry.master && entry.scopes.empty()) return base::Error::New(kEntryNoKey);
  // With the same master, this device at 6 and the entry at 5, the call ends in TakeBucketBinding,
  // which does nothing as the generations differ; at 5 and 5 the binding can be taken. An entry at
  // a later generation goes on to the full adoption.
  if (entry.master && own->HasMaster() && *own->Master() == *entry.master &&
      own->KeyGen() >= entry.keyring.key_gen) {
    return TakeBucketBinding(vault, entry);
  }
  TAVRY_ASSIGN_OR_RETURN(vsync::MadeRing made, identity::ReplicaKeys(entry));
  if (std::optional<std::string> refused = EntryRefusal(vault, *own, entry, *made.ring)) {
    return base::Error::New(*refused);
  }
  PinFounders(vault, entry);
  return AdoptKeyring(vault, entry.scopes, made.file, made.device);
}

base::Result<void> AdoptKeyring(reconcile::Coordinator& vault,
                                const std::vector<vsync::ScopeKeysWire>& scopes,
                                const vsync::KeyringFile& file, const vsync::DeviceFile& device) {
  // Held until the function returns, so the comparison with the current ring, the file writes and
  // the swap happen under one exclusive lock.
  reconcile::SyncLock::Exclusive key_lock = vault.sync_lock().Exclude();
  const vsync::KeyringPtr own = vault.sync().CurrentKeyring();
  if (file.vault_id != own->vault_id()) {
    return base::Error::New("pairing returned a different vault than the open one");
  }
  const std::string hidden = base::JoinPath(vault.Root(), ".tavry");
  // Must be read before the device file is replaced further down: the held scope keys open only
  // with these old device keys.
  TAVRY_ASSIGN_OR_RETURN(vsync::DeviceFile current, reconcile::ReadDeviceFile(hidden));
  const membership::HeldKeys given = identity::ScopesFromWire(scopes);
  // Written even with nothing given: the held keys are sealed to the device keys being replaced,
  // and would not open for the new ones.
  base::Result<membership::HeldKeys> held = membership::SharedScopeKeysFile(hidden)->UpdateFor(
      current, device, [&](membership::HeldKeys& keys) -> base::Result<bool> {
        // The result is true if any key is left after the merge, so keys already held count even
        // when none are given.
        MergeGivenScopes(keys, given);
        return !keys.empty();
      });
  if (!held.ok()) return base::Error::Wrap("keeping the paired scope keys: ", held.error());
  base::Result<vsync::KeyringPtr> opened = vsync::Open(file, device);
  if (!opened.ok()) return base::Error::Wrap("opening the paired keyring: ", opened.error());
  const vsync::KeyringPtr ring = *opened;
  ring->TakeScopesOf(*own);
  // The home keys come from the merged map, so generations held here before the adoption are kept
  // beside the given ones.
  if (auto home = held->find(ring->vault_id()); home != held->end()) {
    ring->SetHomeKeys(home->second);
  }
  // Gaining a master where none was held does not count as a change; both rings must have one and
  // the two must differ. Only then is the store re-encrypted.
  const bool master_changed =
      own->HasMaster() && ring->HasMaster() && *own->Master() != *ring->Master();
  vsync::KeyringFile written = file;
  if (master_changed) {
    TAVRY_ASSIGN_OR_RETURN(written, ring->CarryOver(own.get()));
  }
  // Marshalled ahead of both writes, so a failure here leaves the keyring and device files
  // untouched.
  TAVRY_ASSIGN_OR_RETURN(std::string device_bytes, vsync::MarshalDevice(device));
  TAVRY_RETURN_IF_ERROR(WriteKeyringFile(vault, written));
  TAVRY_RETURN_IF_ERROR(
      atomicfile::WriteFile(base::JoinPath(hidden, reconcile::kDeviceFile), device_bytes, 0600));
  syncround::VaultRound* round = syncround::VaultRound::Of(vault);
  if (!master_changed) {
    reconcile::RingDoor::Install(vault, ring);
  } else {
    reconcile::RingDoor::Adopt(vault, ring);
    // The old ring is still reachable through own, which was taken before the swap.
    if (round != nullptr) round->orphans().NoteRotatedAway(*own);
    if (HomeKeys* keys = HomeKeys::Of(vault)) {
      // An error here is returned with the new files written and the new ring already in force;
      // nothing done above is rolled back.
      if (base::Result<void> resealed = keys->ResealStore(ring); !resealed.ok()) {
        return base::Error::Wrap("re-encrypting the store under the paired key: ",
                                 resealed.error());
      }
    }
  }
  // Comes after the ring swap and the device file write, so the reload happens with both in place.
  if (identity::PersonVault* pv = identity::PersonVault::Of(vault)) pv->ReloadIdentity();
  if (round != nullptr) vault.Background([round] { round->ReregisterAtTheNode(); });
  return base::Ok();
}

}  // namespace tavry::keygen
