/*
 * Collects from an open vault what its bucket clients sign with, and answers per scope who founded
 * it and which admin key holds. The ring and device key are fixed when the keys are made, while
 * the scope's manifest is looked up again on each call of the returned functions.
 */
#include "reconcile/bucketpeer/vault_arming.h"

#include <algorithm>
#include <optional>

#include "notedoc/manifest/header.h"
#include "reconcile/bucketpeer/bucket_admin_at.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/key_files.h"

namespace tavry::reconcile {

ArmingKeys VaultArmingKeys(Coordinator& vault, nodelinks::NodeLinks* links) {
  ArmingKeys keys;
  keys.ring = vault.sync().CurrentKeyring();
  keys.links = links;
  // A device file that can't be read is no error here: the device key stays unset and owns_scope
  // then answers false for every scope.
  if (auto device = ReadDeviceFile(vault.Root() + "/.tavry"); device.ok()) {
    keys.device = device->SigningKey();
  }
  VaultRecords& records = vault.records();
  // A founder is this person's own signing key; until person identities arrive that is the
  // device's, as the vault's change signer has it.
  std::optional<vsync::PubKey> own;
  if (keys.device) own = keys.device->pub;
  keys.owns_scope = [&records, own](const vsync::ScopeID& scope) {
    if (!own) return false;
    auto manifest = records.PeekScopeManifest(scope);
    if (!manifest.ok()) return false;
    const notedoc::ByteString founder = notedoc::Founder(**manifest);
    // The form with both ends also compares lengths, so a founder of another length is a mismatch
    // and not a read past the end.
    return std::equal(founder.begin(), founder.end(), own->begin(), own->end());
  };
  keys.admin_now = AdminNowOf(vault, keys.ring);
  return keys;
}

std::function<std::vector<uint8_t>(const vsync::ScopeID&)> AdminNowOf(Coordinator& vault,
                                                                      vsync::KeyringPtr ring) {
  // The function keeps its own hold on the ring, because BucketAdminNow is given only a raw
  // pointer.
  return [&records = vault.records(), ring = std::move(ring)](const vsync::ScopeID& scope) {
    auto manifest = records.PeekScopeManifest(scope);
    const OwnerCheck stands = [&records, &scope](const std::string& by,
                                                 std::span<const uint8_t> sign_pub) {
      return records.OwnerStands(scope, by, sign_pub);
    };
    return BucketAdminNow(ring.get(), manifest.ok() ? manifest->get() : nullptr, scope, stands);
  };
}

}  // namespace tavry::reconcile
