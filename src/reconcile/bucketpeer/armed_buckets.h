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
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/mutex.h"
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

// The highest segment found so far of each bucket (by its id), in this process's memory: later
// clients arm the known segments at once instead of discovering them again.
class SegmentsSeen {
 public:
  // The table every armed client of this process shares.
  static SegmentsSeen& Process();
  // 0 when none was found.
  int Seen(const cp::Rendezvous& bucket) const;
  // Raises the bucket's number to `n` when that is higher.
  void Saw(const cp::Rendezvous& bucket, int n);

 private:
  mutable base::Mutex mu_;
  std::map<cp::Rendezvous, int> seen_ ABSL_GUARDED_BY(mu_);
};

// Arms `client`'s segments: the ones `seen` knows of its bucket and the maker of further ones,
// each segment with its bucket's admin key, group and rights, sharing its link; nothing for a
// client without a rendezvous key.
void ArmSegments(CloudBlobPeer& client, SegmentsSeen& seen, nodelinks::NodeLinks* links);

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
