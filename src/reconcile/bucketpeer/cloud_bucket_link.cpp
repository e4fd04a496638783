#include "reconcile/bucketpeer/cloud_bucket_link.h"

namespace tavry::reconcile {
namespace {

class CloudBucketLink final : public BucketLink {
 public:
  CloudBucketLink(std::string address, const vsync::Keyring& ring,
                  std::unique_ptr<CloudBlobPeer> home)
      : address_(std::move(address)), ring_(ring), home_(std::move(home)) {}

  const std::string& Address() const override { return address_; }
  vsync::BlobPeer& Home() override { return *home_; }
  vsync::BlobPeer* Scope(const vsync::ScopeID& scope) override {
    if (scope == ring_.HomeScope()) return home_.get();
    auto& peer = scopes_[scope];
    if (peer != nullptr) return peer.get();
    // The scope's client shares the home client's link, and so its challenge nonce.
    std::optional<BucketId> bucket = ScopeBucketOf(ring_, scope);
    if (!bucket) return nullptr;
    peer = std::make_unique<CloudBlobPeer>(home_->link(), std::move(*bucket));
    return peer.get();
  }

 private:
  const std::string address_;
  const vsync::Keyring& ring_;
  std::unique_ptr<CloudBlobPeer> home_;
  std::map<vsync::ScopeID, std::unique_ptr<CloudBlobPeer>> scopes_;
};

}  // namespace

base::Result<std::unique_ptr<BucketLink>> CloudBucketDialer::Dial(const std::string& address) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<CloudBlobPeer> home,
                         CloudBlobPeer::Dial(address, HomeBucketOf(ring_)));
  return std::unique_ptr<BucketLink>(new CloudBucketLink(address, ring_, std::move(home)));
}

}  // namespace tavry::reconcile
