// RevokeDevice and RebindScopeBuckets of vault_devices.h.
#include <algorithm>
#include <memory>
#include <string>

#include "base/clock.h"
#include "base/crypto.h"
#include "base/log.h"
#include "identity/home_chain.h"
#include "identity/person_in_vault.h"
#include "keygen/home_admin.h"
#include "keygen/home_keys.h"
#include "keygen/keyring_write.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/safeguards.h"
#include "people/revocation/vault_devices.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/ring_door.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/scope_removal.h"
#include "sharing/scope_rotation.h"
#include "syncround/manifest_reads.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_rendezvous.h"

namespace tavry::membership {
namespace {

// Signs the revocation of `device` at `gen` (0: none named) into the home membership. Only a
// membership whose founder this device does not know yet fails the revocation.
base::Result<void> RecordRevocation(reconcile::Coordinator& vault, const vsync::DeviceID& device,
                                    int64_t gen) {
  HomeRights* rights = HomeRights::Of(vault);
  const std::shared_ptr<const VaultIdentity> identity =
      rights == nullptr ? nullptr : rights->Identity();
  if (identity == nullptr) {
    base::Log(
        "[identity] this device has no identity here, so the revocation is not recorded in the "
        "membership");
    return base::Ok();
  }
  const std::string id = base::Hex(device);
  const int64_t now = base::NowUnixMillis();
  base::Result<bool> edited =
      rights->EditStatements(std::nullopt, [&](crdt::Doc& doc) -> base::Result<bool> {
        // An admitting identity may revoke any device of those it outranks; the person's own
        // user at least their own devices.
        const vident::User by =
            keygen::HomeAdmitter(doc, vault.VaultId(), identity.get()).value_or(identity->user);
        return notedoc::RevokeUnknownDeviceBy(doc, id, by.id.Hex(), by.id.Hex(), now, gen,
                                              by.sign_priv.span());
      });
  if (edited.ok()) return base::Ok();
  if (base::Is(edited.error(), notedoc::ErrNoFounder)) {
    return base::Error::Wrap(kMembershipNotSynced, edited.error());
  }
  base::Logf("[identity] recording the device's revocation in the membership: {}",
             edited.error().Text());
  return base::Ok();
}

// A member's copy holds no master: the keyring only stops listing the device.
base::Result<void> DropFromReplica(reconcile::Coordinator& vault, const vsync::Keyring& ring,
                                   const vsync::DeviceID& device) {
  TAVRY_ASSIGN_OR_RETURN(vsync::RingChange next, ring.Revoke(device));
  TAVRY_RETURN_IF_ERROR(keygen::WriteKeyringFile(vault, next.file));
  reconcile::RingDoor::Install(vault, next.ring);
  return base::Ok();
}

// Whether `member` is a current owner of the scope `doc` records.
bool OwnsScope(const crdt::Reader& doc, const std::string& member) {
  const notedoc::MemberMap members = notedoc::Members(doc);
  auto it = members.find(member);
  return it != members.end() && it->second.role == "owner" && it->second.Active();
}

}  // namespace

base::Result<void> RevokeDevice(reconcile::Coordinator& vault, const vsync::DeviceID& device) {
  // A round takes the sync lock's shared side, so the founder comes before the key lock.
  identity::SyncForFounder(vault);
  reconcile::SyncLock::Exclusive keys = vault.sync_lock().Exclude();
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  const std::vector<vsync::DeviceInfo> rows =
      ring == nullptr ? std::vector<vsync::DeviceInfo>{} : ring->Devices();
  if (std::none_of(rows.begin(), rows.end(),
                   [&](const vsync::DeviceInfo& d) { return d.id == device; })) {
    return base::Error::New(std::string(kNoSuchDevice));
  }
  if (device == vault.DeviceId()) return base::Error::New(std::string(kCannotRevokeSelf));
  const bool master = ring->HasMaster();
  // Without the master an owner's device has to rotate: the generation after this one is owed.
  const int64_t gen = master ? 0 : int64_t{ring->HomeKey().gen} + 1;
  TAVRY_RETURN_IF_ERROR(RecordRevocation(vault, device, gen));
  if (master) {
    keygen::HomeKeys* home = keygen::HomeKeys::Of(vault);
    if (home == nullptr) return keygen::ErrNoSigningKey;
    TAVRY_RETURN_IF_ERROR(
        home->RotateMaster([device](const vsync::Keyring& r) { return r.Revoke(device); }));
  } else {
    TAVRY_RETURN_IF_ERROR(DropFromReplica(vault, *ring, device));
  }
  base::Result<void> scopes = sharing::RevokeDeviceFromScopes(vault, device);
  if (!scopes.ok()) {
    base::Logf(
        "[identity] the device was revoked from this vault but not from every scope it "
        "was in: {}",
        scopes.error().Text());
  }
  if (master) RebindScopeBuckets(vault);
  // Reported, not passed over: the device still reads what is written next in those scopes.
  return scopes;
}

void RebindScopeBuckets(reconcile::Coordinator& vault) {
  const vsync::KeyringPtr ring = vault.sync().CurrentKeyring();
  identity::PersonInVault* self = identity::PersonInVault::Of(vault);
  if (ring == nullptr || self == nullptr) return;
  const std::optional<base::Key32> master = ring->Master();
  if (!master) return;
  const vsync::PubKey admin = vsync::AdminKeyFrom(*master).pub;
  // Held whole: each rotation installs a new set.
  const std::shared_ptr<const vsync::ScopeSet> held = ring->Scopes();
  for (const auto& [scope, keys] : held->scopes) {
    auto doc = vault.records().PeekScopeManifest(scope);
    if (!doc.ok() || !OwnsScope(**doc, self->IdentityIn(scope).id.Hex())) continue;
    const std::vector<uint8_t> published = syncround::PublishedBucketAdminIn(**doc, scope).first;
    if (std::equal(published.begin(), published.end(), admin.begin(), admin.end())) continue;
    if (base::Result<void> rotated = sharing::RotateScopeKey(vault, scope); !rotated.ok()) {
      base::Logf("[identity] moving scope {} onto a bucket named by the rotated admin key: {}",
                 vsync::ShortHex(scope), rotated.error().Text());
    }
  }
}

}  // namespace tavry::membership
