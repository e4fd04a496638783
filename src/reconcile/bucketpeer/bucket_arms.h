// How a bucket client is armed from the vault's key ring: the bucket's names (rendezvous key,
// admin key in force, bucket id, group) and, for a bucket this device may administer, the
// bucket-admin keys and this device's signing key.
//
//   BucketId home = HomeBucketOf(ring);              // administered when the ring holds the master
//   std::optional<BucketId> scope = ScopeBucketOf(ring, scope_id);   // none: no key for it
//
// The admin key in force is the ring's alone here (its bound home and its scope keys); a caller
// that reads the scope manifest passes the key BucketAdminAt found instead.
//
// Thread safety: pure functions over a ring the caller holds.
#ifndef TAVRY_RECONCILE_BUCKETPEER_BUCKET_ARMS_H_
#define TAVRY_RECONCILE_BUCKETPEER_BUCKET_ARMS_H_

#include <optional>
#include <vector>

#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "vsync/keys/keyring.h"

namespace tavry::reconcile {

// The home bucket: the current home rendezvous key, `admin_pub` (by default the key the ring
// says is in force now) and the vault's discovery id, administered.
BucketId HomeBucketOf(const vsync::Keyring& ring);
BucketId HomeBucketOf(const vsync::Keyring& ring, std::vector<uint8_t> admin_pub);
// A shared scope's bucket, not administered; none when the ring holds no key for the scope's
// current generation.
std::optional<BucketId> ScopeBucketOf(const vsync::Keyring& ring, const vsync::ScopeID& scope);
std::optional<BucketId> ScopeBucketOf(const vsync::Keyring& ring, const vsync::ScopeID& scope,
                                      std::vector<uint8_t> admin_pub);

// Gives `bucket` the admin keys of the ring's master (and of the master it replaced, while held)
// and `device`'s signing key; nothing without the master.
void Administer(BucketId& bucket, const vsync::Keyring& ring,
                const std::optional<vsync::DeviceFile::SigningPair>& device);
// The same with the ring's admin pairs derived once by the caller, for many buckets at a time.
void Administer(BucketId& bucket, const vsync::Keyring& ring,
                const std::optional<vsync::AdminKeyPair>& admin,
                const std::optional<vsync::AdminKeyPair>& prev_admin,
                const std::optional<vsync::DeviceFile::SigningPair>& device);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_BUCKETPEER_BUCKET_ARMS_H_
