#include "reconcile/bucketpeer/armed_buckets.h"

#include <fmt/format.h>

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
  return peer;
}

std::optional<BucketId> ArmedScope(const ArmingKeys& keys, const vsync::ScopeID& scope) {
  if (keys.ring == nullptr) return std::nullopt;
  std::optional<BucketId> bucket = ScopeBucketOf(*keys.ring, scope, AdminNow(keys, scope));
  if (bucket && keys.owns_scope && keys.owns_scope(scope)) {
    Administer(*bucket, *keys.ring, keys.device);
  }
  return bucket;
}

BucketId ArmedHome(const ArmingKeys& keys) {
  BucketId bucket = HomeBucketOf(*keys.ring, AdminNow(keys, keys.ring->HomeScope()));
  Administer(bucket, *keys.ring, keys.device);
  return bucket;
}

}  // namespace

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
  if (keys.ring != nullptr && scope == keys.ring->vault_id()) return DialHomeBucket(url, keys);
  return DialScopeBucket(url, keys, scope);
}

}  // namespace tavry::reconcile
