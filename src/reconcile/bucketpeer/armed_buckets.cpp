/*
 * Builds bucket clients in two steps: the keyring gives a bucket's names and, where this device
 * may administer it, its admin rights; then a client is made on a link and armed with segments.
 * The Dial functions settle the bucket before they dial, so a missing key costs no connection.
 * Clients made here share one process-wide table of the highest segment found per bucket, which
 * each reads when armed and raises as it finds more.
 */
#include "reconcile/bucketpeer/armed_buckets.h"

#include <fmt/format.h>

#include <algorithm>

#include "base/crypto.h"
#include "reconcile/bucketpeer/bucket_admin_at.h"

namespace tavry::reconcile {

namespace {

std::vector<uint8_t> AdminNow(const ArmingKeys& keys, const vsync::ScopeID& scope) {
  if (keys.admin_now) return keys.admin_now(scope);
  return BucketAdminNow(keys.ring.get(), nullptr, scope);
}

std::unique_ptr<CloudBlobPeer> Client(std::shared_ptr<BlobLink> link, BucketId bucket,
                                      const ArmingKeys& keys) {
  auto peer = std::make_unique<CloudBlobPeer>(std::move(link), std::move(bucket));
  peer->ShareNoPiecesFlag(keys.links);
  ArmSegments(*peer, SegmentsSeen::Process(), keys.links);
  return peer;
}

// Segment `n` of the parent's bucket: its key derived from the bucket's, named under the same
// admin key, with the same rights, on the same link.
std::unique_ptr<CloudBlobPeer> SegmentOf(const CloudBlobPeer& parent, int n,
                                         nodelinks::NodeLinks* links) {
  const BucketId& of = parent.bucket();
  BucketId seg;
  // The parent's key must be set. ArmSegments, the caller here, returns early for a client without
  // one. The segment's id is then computed from this derived key, so the key has to come first.
  seg.key = vsync::SegmentKey(*of.key, n);
  seg.rendezvous = cp::Rendezvous{vsync::BucketID(of.admin_pub, seg.key->ID())};
  seg.admin_pub = of.admin_pub;
  seg.group = of.group;
  seg.admin = of.admin;
  seg.prev_admin = of.prev_admin;
  seg.device = of.device;
  seg.device_priv = of.device_priv;
  // The segment takes the parent's link rather than dialling, and is not itself passed to
  // ArmSegments, so segments do not nest.
  auto peer = std::make_unique<CloudBlobPeer>(parent.link(), std::move(seg));
  peer->ShareNoPiecesFlag(links);
  return peer;
}

std::optional<BucketId> ArmedScope(const ArmingKeys& keys, const vsync::ScopeID& scope) {
  if (keys.ring == nullptr) return std::nullopt;
  std::optional<BucketId> bucket = ScopeBucketOf(*keys.ring, scope, AdminNow(keys, scope));
  // An unset owns_scope counts as not owning: the bucket is still returned, but without going
  // through Administer.
  if (bucket && keys.owns_scope && keys.owns_scope(scope)) {
    Administer(*bucket, *keys.ring, keys.device);
  }
  return bucket;
}

BucketId ArmedHome(const ArmingKeys& keys) {
  // Dereferences the ring unchecked, so callers must rule out a null ring first.
  BucketId bucket = HomeBucketOf(*keys.ring, AdminNow(keys, keys.ring->HomeScope()));
  Administer(bucket, *keys.ring, keys.device);
  return bucket;
}

}  // namespace

SegmentsSeen& SegmentsSeen::Process() {
  // Allocated once and never deleted, so clients still running during process exit can use it.
  static SegmentsSeen* seen = new SegmentsSeen();
  return *seen;
}

int SegmentsSeen::Seen(const cp::Rendezvous& bucket) const {
  base::MutexLock lock(mu_);
  auto it = seen_.find(bucket);
  return it == seen_.end() ? 0 : it->second;
}

void SegmentsSeen::Saw(const cp::Rendezvous& bucket, int n) {
  base::MutexLock lock(mu_);
  // A bucket not yet in the map starts at 0. With 3 kept, a late report of 2 leaves 3 and a report
  // of 5 makes it 5, so reports may arrive in any order.
  int& kept = seen_[bucket];
  kept = std::max(kept, n);
}

void ArmSegments(CloudBlobPeer& client, SegmentsSeen& seen, nodelinks::NodeLinks* links) {
  if (!client.bucket().key) return;
  const cp::Rendezvous id = client.bucket().rendezvous;
  std::vector<std::unique_ptr<CloudBlobPeer>> segs;
  // Segments count from 1: a seen value of 3 builds segments 1, 2 and 3, and 0 builds none.
  for (int i = 1; i <= seen.Seen(id); ++i) segs.push_back(SegmentOf(client, i, links));
  // The callbacks hold references to the client and the table, so both must outlive their use.
  // Client() keeps its peer on the heap, so the reference stays valid when the owning pointer
  // moves. The bucket id is held by copy.
  client.ArmSegments(
      std::move(segs), [&client, links](int n) { return SegmentOf(client, n, links); },
      [&seen, id](int n) { seen.Saw(id, n); });
}

std::unique_ptr<CloudBlobPeer> HomeBucketOn(std::shared_ptr<BlobLink> link,
                                            const ArmingKeys& keys) {
  if (keys.ring == nullptr) return nullptr;
  return Client(std::move(link), ArmedHome(keys), keys);
}

std::unique_ptr<CloudBlobPeer> ScopeBucketOn(std::shared_ptr<BlobLink> link, const ArmingKeys& keys,
                                             const vsync::ScopeID& scope) {
  std::optional<BucketId> bucket = ArmedScope(keys, scope);
  if (!bucket) return nullptr;
  return Client(std::move(link), std::move(*bucket), keys);
}

base::Result<std::unique_ptr<CloudBlobPeer>> DialHomeBucket(const std::string& url,
                                                            const ArmingKeys& keys) {
  if (keys.ring == nullptr) return base::Error::New("this device holds no keyring for the vault");
  BucketId bucket = ArmedHome(keys);
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<BlobLink> link, BlobLink::Dial(url));
  return Client(std::move(link), std::move(bucket), keys);
}

base::Result<std::unique_ptr<CloudBlobPeer>> DialScopeBucket(const std::string& url,
                                                             const ArmingKeys& keys,
                                                             const vsync::ScopeID& scope) {
  std::optional<BucketId> bucket = ArmedScope(keys, scope);
  if (!bucket) {
    return base::Error::New(
        fmt::format("this device holds no key for scope {}, so it cannot address its bucket",
                    base::Hex(std::span(scope).first(4))));
  }
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<BlobLink> link, BlobLink::Dial(url));
  return Client(std::move(link), std::move(*bucket), keys);
}

base::Result<std::unique_ptr<CloudBlobPeer>> DialAssetBucket(const std::string& url,
                                                             const ArmingKeys& keys,
                                                             const vsync::ScopeID& scope) {
  // A null ring falls through to DialScopeBucket, whose error names the scope, and is never
  // dereferenced here.
  if (keys.ring != nullptr && scope == keys.ring->vault_id()) return DialHomeBucket(url, keys);
  return DialScopeBucket(url, keys, scope);
}

}  // namespace tavry::reconcile
