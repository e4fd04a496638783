// The vault's buckets bound to its bucket-admin key: the key recorded in the home document by a
// certified owner, and the binding written into this device's keyring file.
#include <string>

#include "atomicfile/atomicfile.h"
#include "base/log.h"
#include "membership/bucket_binding.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/key_files.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::membership {

void HomeRights::BindBuckets() {
  const std::shared_ptr<const VaultIdentity>& id = self_.identity;
  const vsync::KeyringPtr ring = vault_.sync().CurrentKeyring();
  if (id == nullptr || ring == nullptr) return;
  const std::optional<base::Key32> master = ring->Master();
  if (!master) return;
  const vsync::AdminKeyPair admin = vsync::AdminKeyFrom(*master);
  const reconcile::VaultRecords::HomeKeys keys = vault_.records().HomeKeyFacts();
  const BindInputs in{
      .me = Admitter{id->user.id.Hex(), {id->user.sign_pub, id->user.sign_priv}},
      .has_master = true,
      .admin_pub = rights::Bytes(admin.pub.begin(), admin.pub.end()),
      .founderish = vault_.Founded() || keys.limited,
      // No home key is moved to a new generation on this device yet, so an older vault, which
      // binds only from the generation after a rotation, waits for an adoption that can rotate.
      .rotation_allowed = false,
      .home_gen = keys.gen};
  BindPlan plan;
  auto edited = EditManifest([&](rights::Membership& m) -> base::Result<bool> {
    // The edit is handed the document's reading as it stands, whose table the cache holds.
    plan = PlanBucketBinding(m, *cache_.Get(m, PinnedFounder()), in);
    return plan.recorded;
  });
  if (!edited.ok()) {
    base::Logf("[identity] publishing the vault's bucket admin key: {}", edited.error().Text());
    return;
  }
  if (!plan.bind) return;
  const vsync::RingChange bound = ring->SetBucketAdminFrom(static_cast<uint16_t>(plan.from));
  if (!bound.changed) return;
  // The keyring this open runs on stays as it was: the binding holds from the next open.
  auto written =
      atomicfile::WriteFile(vault_.Root() + "/.tavry/" + std::string(reconcile::kKeyringFile),
                            vsync::MarshalKeyring(bound.file), 0600);
  if (!written.ok()) {
    base::Logf("[identity] recording the bucket binding in the keyring: {}",
               written.error().Text());
  }
}

}  // namespace tavry::membership
