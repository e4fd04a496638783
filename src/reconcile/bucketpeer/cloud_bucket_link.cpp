#include "reconcile/bucketpeer/cloud_bucket_link.h"

#include <fmt/format.h>

#include <map>

#include "base/any_stop.h"
#include "base/crypto.h"
#include "base/mutex.h"
#include "reconcile/bucketpeer/vault_arming.h"

namespace tavry::reconcile {
namespace {

const base::Error ErrNoKeyring = base::Error::New("this device holds no keyring for the vault");

// What a client's requests depend on: the bucket it names and whether it may administer it.
std::string ArmedAs(const vsync::ScopeID& scope, const CloudBlobPeer& client) {
  const BucketId& bucket = client.bucket();
  return fmt::format("{}:{}:{}{}", base::Hex(scope), client.BucketKey(),
                     bucket.admin ? base::Hex(bucket.admin->pub) : "",
                     bucket.prev_admin ? "+" + base::Hex(bucket.prev_admin->pub) : "");
}

class CloudBucketLink final : public BucketLink {
 public:
  // `keys` (with a ring) arm the home client used while the source gives no ring.
  // `stops`, when given, is what cuts the link short; it lives as long as the link.
  CloudBucketLink(CloudBucketLinks::KeySource source, const ArmingKeys& keys,
                  std::shared_ptr<BlobLink> link, std::unique_ptr<base::AnyStop> stops = nullptr)
      : stops_(std::move(stops)),
        source_(std::move(source)),
        link_(std::move(link)),
        fallback_(Keep(keys.ring->HomeScope(), HomeBucketOn(link_, keys))) {}

  const std::string& Address() const override { return link_->url(); }
  vsync::BlobPeer& Home() override {
    const ArmingKeys keys = source_();
    if (keys.ring == nullptr) return *fallback_;
    return *Keep(keys.ring->HomeScope(), HomeBucketOn(link_, keys));
  }
  vsync::BlobPeer* Scope(const vsync::ScopeID& scope) override {
    const ArmingKeys keys = source_();
    if (keys.ring == nullptr) return nullptr;
    if (scope == keys.ring->HomeScope()) return &Home();
    // The scope's client shares the home client's link, and so its challenge nonce.
    std::unique_ptr<CloudBlobPeer> client = ScopeBucketOn(link_, keys, scope);
    if (client == nullptr) return nullptr;
    return Keep(scope, std::move(client));
  }
  void SetQuiet(bool quiet) override {
    base::MutexLock lock(mu_);
    quiet_ = quiet;
    for (auto& [name, client] : clients_) client->SetQuiet(quiet);
  }
  const std::shared_ptr<BlobLink>& blob() const { return link_; }

 private:
  // The client armed as `client` is, made once and kept for the link's life: a round may still
  // hold a client the keys have since moved past.
  CloudBlobPeer* Keep(const vsync::ScopeID& scope, std::unique_ptr<CloudBlobPeer> client) {
    base::MutexLock lock(mu_);
    auto& kept = clients_[ArmedAs(scope, *client)];
    if (kept == nullptr) kept = std::move(client);
    kept->SetQuiet(quiet_);
    return kept.get();
  }

  const std::unique_ptr<base::AnyStop> stops_;
  const CloudBucketLinks::KeySource source_;
  const std::shared_ptr<BlobLink> link_;
  base::Mutex mu_;
  bool quiet_ ABSL_GUARDED_BY(mu_) = false;
  std::map<std::string, std::unique_ptr<CloudBlobPeer>> clients_ ABSL_GUARDED_BY(mu_);
  CloudBlobPeer* const fallback_;
};

}  // namespace

CloudBucketLinks::CloudBucketLinks(KeySource keys, Dialer dial, std::stop_token closing)
    : keys_(std::move(keys)),
      dial_(dial),
      closing_(closing),
      pool_([dial, closing](const std::string& address) { return dial(address, closing); }) {}

std::shared_ptr<CloudBucketLinks> CloudBucketLinks::ForVault(Coordinator& vault,
                                                             nodelinks::NodeLinks* links,
                                                             std::stop_token stop) {
  return std::make_shared<CloudBucketLinks>(
      [&vault, links] { return VaultArmingKeys(vault, links); }, &BlobLink::DialUntil,
      std::move(stop));
}

base::Result<HeldLink> CloudBucketLinks::Take(const std::string& address) {
  const ArmingKeys keys = keys_();
  if (keys.ring == nullptr) return ErrNoKeyring;
  TAVRY_ASSIGN_OR_RETURN(BlobLinkPool::Taken taken, pool_.Take(address));
  return HeldLink{std::make_unique<CloudBucketLink>(keys_, keys, std::move(taken.link)),
                  taken.kept};
}

// The pool first: without an idle link nothing more is read.
HeldLink CloudBucketLinks::Try(const std::string& address) {
  std::optional<HeldBlobLink> idle = pool_.Try(address);
  if (!idle) return {};
  const ArmingKeys keys = keys_();
  if (keys.ring == nullptr) {
    pool_.Release(*std::move(idle));
    return {};
  }
  return HeldLink{std::make_unique<CloudBucketLink>(keys_, keys, std::move(idle->link)), true};
}

void CloudBucketLinks::Release(HeldLink held) {
  auto* link = dynamic_cast<CloudBucketLink*>(held.link.get());
  if (link == nullptr) return;
  pool_.Release(HeldBlobLink{link->blob(), held.kept, link->Dead()});
}

base::Result<std::unique_ptr<BucketLink>> CloudBucketLinks::Dial(const std::string& address,
                                                                 std::stop_token stop) {
  const ArmingKeys keys = keys_();
  if (keys.ring == nullptr) return ErrNoKeyring;
  auto stops = std::make_unique<base::AnyStop>(closing_, std::move(stop));
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<BlobLink> link, dial_(address, stops->Token()));
  return std::unique_ptr<BucketLink>(
      new CloudBucketLink(keys_, keys, std::move(link), std::move(stops)));
}

}  // namespace tavry::reconcile
