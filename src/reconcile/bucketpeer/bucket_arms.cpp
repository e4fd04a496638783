/*
 * Builds BucketId values from the key ring in two steps: Named fills in the bucket's names and the
 * rendezvous key, and Administer adds the admin pairs and the device's signing key. The home
 * bucket goes through both, a shared scope's bucket only through the first, so it comes back
 * without admin pairs. The overloads without `admin_pub` look that key up in the ring and pass it
 * to those that take it.
 */
#include "reconcile/bucketpeer/bucket_arms.h"

#include "reconcile/bucketpeer/bucket_admin_at.h"

namespace tavry::reconcile {

namespace {

BucketId Named(const vsync::RendezvousKey& key, const vsync::Hash32& group,
               std::vector<uint8_t> admin_pub) {
  BucketId bucket;
  // The id is computed from `admin_pub`, so this has to come before the move below empties it.
  bucket.rendezvous = cp::Rendezvous{vsync::BucketID(admin_pub, key.ID())};
  bucket.admin_pub = std::move(admin_pub);
  bucket.group = cp::Rendezvous{group};
  bucket.key = key;
  return bucket;
}

}  // namespace

BucketId HomeBucketOf(const vsync::Keyring& ring) {
  return HomeBucketOf(ring, BucketAdminNow(&ring, nullptr, ring.HomeScope()));
}

BucketId HomeBucketOf(const vsync::Keyring& ring, std::vector<uint8_t> admin_pub) {
  BucketId bucket = Named(ring.HomeRendezvousKey(), ring.DiscoveryID(), std::move(admin_pub));
  // No device is passed, so the home bucket gets the admin pairs but no device signing key.
  Administer(bucket, ring, std::nullopt);
  return bucket;
}

std::optional<BucketId> ScopeBucketOf(const vsync::Keyring& ring, const vsync::ScopeID& scope) {
  return ScopeBucketOf(ring, scope, BucketAdminNow(&ring, nullptr, scope));
}

std::optional<BucketId> ScopeBucketOf(const vsync::Keyring& ring, const vsync::ScopeID& scope,
                                      std::vector<uint8_t> admin_pub) {
  std::optional<vsync::RendezvousKey> key = ring.RendezvousKeyFor(scope);
  std::optional<vsync::Hash32> group = ring.ScopeRendezvous(scope);
  if (!key || !group) return std::nullopt;
  return Named(*key, *group, std::move(admin_pub));
}

void Administer(BucketId& bucket, const vsync::Keyring& ring,
                const std::optional<vsync::DeviceFile::SigningPair>& device) {
  const std::optional<vsync::AdminKeyPair> admin = ring.AdminKey();
  Administer(bucket, ring, admin, admin ? ring.RetiringAdminKey() : std::nullopt, device);
}

void Administer(BucketId& bucket, const vsync::Keyring& ring,
                const std::optional<vsync::AdminKeyPair>& admin,
                const std::optional<vsync::AdminKeyPair>& prev_admin,
                const std::optional<vsync::DeviceFile::SigningPair>& device) {
  bucket.admin = admin;
  // The device's key is set only beside an admin pair.
  if (!bucket.admin) return;
  bucket.prev_admin = prev_admin;
  if (device) {
    bucket.device = ring.device_id();
    bucket.device_priv = device->priv;
  }
}

}  // namespace tavry::reconcile
