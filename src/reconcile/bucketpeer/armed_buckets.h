// Armed bucket clients: a client of the home bucket or of a shared scope's bucket over a held
// link (or one dialled for it), filled with the bucket's names, and with this device's admin
// keys and signing key when it may administer the bucket: always for the home bucket, for a
// scope's bucket only when this person founded the scope.
//
//   ArmingKeys keys{ring, device_pair, owns_scope, manifest_admin};
//   std::unique_ptr<CloudBlobPeer> home = HomeBucketOn(held.link, keys);
//   auto scope = DialScopeBucket(url, keys, scope_id);   // error text names the scope
//
// Thread safety: functions over what the caller holds for the call.
#ifndef TAVRY_RECONCILE_BUCKETPEER_ARMED_BUCKETS_H_
#define TAVRY_RECONCILE_BUCKETPEER_ARMED_BUCKETS_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reconcile/bucketpeer/bucket_arms.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"

namespace tavry::reconcile {

struct ArmingKeys {
  vsync::KeyringPtr ring;  // none: no client can be armed
  std::optional<vsync::DeviceFile::SigningPair> device;
  // Whether this person founded the scope (its manifest's founder is this person's key).
  std::function<bool(const vsync::ScopeID&)> owns_scope;
  // The admin key in force now (BucketAdminNow with the scope's manifest); unset: the ring's.
  std::function<std::vector<uint8_t>(const vsync::ScopeID&)> admin_now;
  // The node links whose no-pieces flag the clients share; may be null.
  nodelinks::NodeLinks* links = nullptr;
};

// Null without a ring.
std::unique_ptr<CloudBlobPeer> HomeBucketOn(std::shared_ptr<BlobLink> link, const ArmingKeys& keys);
// Null when this device cannot address the scope's bucket.
std::unique_ptr<CloudBlobPeer> ScopeBucketOn(std::shared_ptr<BlobLink> link, const ArmingKeys& keys,
                                             const vsync::ScopeID& scope);
// On a link of the client's own; the dial's error unchanged.
base::Result<std::unique_ptr<CloudBlobPeer>> DialHomeBucket(const std::string& url,
                                                            const ArmingKeys& keys);
// "this device holds no key for scope %x, so it cannot address its bucket" (the scope's first 4
// bytes) before anything is dialled; else the dial's error unchanged.
base::Result<std::unique_ptr<CloudBlobPeer>> DialScopeBucket(const std::string& url,
                                                             const ArmingKeys& keys,
                                                             const vsync::ScopeID& scope);
// The home bucket for the vault's own id, else the scope's.
base::Result<std::unique_ptr<CloudBlobPeer>> DialAssetBucket(const std::string& url,
                                                             const ArmingKeys& keys,
                                                             const vsync::ScopeID& scope);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_BUCKETPEER_ARMED_BUCKETS_H_
