#include "reconcile/bucketpeer/cloud_bucket_link.h"

#include <fmt/format.h>

#include <map>

#include "base/crypto.h"
#include "base/mutex.h"
#include "reconcile/bucketpeer/vault_arming.h"

namespace tavry::reconcile {
namespace {

// What a client's requests depend on: the bucket it names and whether it may administer it.
std::string ArmedAs(const vsync::ScopeID& scope, const CloudBlobPeer& client) {
  const BucketId& bucket = client.bucket();
  return fmt::format("{}:{}:{}{}", base::Hex(scope), client.BucketKey(),
                     bucket.admin ? base::Hex(bucket.admin->pub) : "",
                     bucket.prev_admin ? "+" + base::Hex(bucket.prev_admin->pub) : "");
}

class CloudBucketLink final : public BucketLink {
 public:
  CloudBucketLink(std::string address, CloudBucketDialer::KeySource keys,
                  const vsync::ScopeID& home_scope, std::unique_ptr<CloudBlobPeer> home)
      : address_(std::move(address)),
        keys_(std::move(keys)),
        link_(home->link()),
        dialled_(Keep(home_scope, std::move(home))) {}

  const std::string& Address() const override { return address_; }
  vsync::BlobPeer& Home() override {
    const ArmingKeys keys = keys_();
    if (keys.ring == nullptr) return *dialled_;
    return *Keep(keys.ring->HomeScope(), HomeBucketOn(link_, keys));
  }
  vsync::BlobPeer* Scope(const vsync::ScopeID& scope) override {
    const ArmingKeys keys = keys_();
    if (keys.ring == nullptr) return nullptr;
    if (scope == keys.ring->HomeScope()) return &Home();
    // The scope's client shares the home client's link, and so its challenge nonce.
    std::unique_ptr<CloudBlobPeer> client = ScopeBucketOn(link_, keys, scope);
    if (client == nullptr) return nullptr;
    return Keep(scope, std::move(client));
  }

 private:
  // The client armed as `client` is, made once and kept for the link's life: a round may still
  // hold a client the keys have since moved past.
  CloudBlobPeer* Keep(const vsync::ScopeID& scope, std::unique_ptr<CloudBlobPeer> client) {
    base::MutexLock lock(mu_);
    auto& kept = clients_[ArmedAs(scope, *client)];
    if (kept == nullptr) kept = std::move(client);
    return kept.get();
  }

  const std::string address_;
  const CloudBucketDialer::KeySource keys_;
  const std::shared_ptr<BlobLink> link_;
  base::Mutex mu_;
  std::map<std::string, std::unique_ptr<CloudBlobPeer>> clients_ ABSL_GUARDED_BY(mu_);
  CloudBlobPeer* const dialled_;  // the home client the link was dialled for
};

}  // namespace

std::shared_ptr<CloudBucketDialer> CloudBucketDialer::ForVault(Coordinator& vault,
                                                               nodelinks::NodeLinks* links) {
  return std::make_shared<CloudBucketDialer>(
      [&vault, links] { return VaultArmingKeys(vault, links); });
}

base::Result<std::unique_ptr<BucketLink>> CloudBucketDialer::Dial(const std::string& address) {
  const ArmingKeys keys = keys_();
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<CloudBlobPeer> home, DialHomeBucket(address, keys));
  return std::unique_ptr<BucketLink>(
      new CloudBucketLink(address, keys_, keys.ring->HomeScope(), std::move(home)));
}

}  // namespace tavry::reconcile
