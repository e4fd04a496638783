// The coordinator's bucket links over the node's bucket service: one connection per link, and on
// it the home bucket's client and each scope's, armed from the keys the link's source gives at
// every use. A link kept from round to round across a key change thus names the bucket the new
// keys address, never the one it was dialled for.
//
//   auto keys = [&vault, &links] { return VaultArmingKeys(vault, &links); };
//   vault.sync().SetBucketDialer(std::make_shared<CloudBucketDialer>(keys));
//
// Thread safety: as BucketLink and BucketDialer; what the source reads outlives the dialler.
#ifndef TAVRY_RECONCILE_BUCKETPEER_CLOUD_BUCKET_LINK_H_
#define TAVRY_RECONCILE_BUCKETPEER_CLOUD_BUCKET_LINK_H_

#include <functional>
#include <memory>
#include <string>

#include "reconcile/bucketpeer/armed_buckets.h"
#include "reconcile/coordinator/bucket_link.h"

namespace tavry::reconcile {

class Coordinator;

class CloudBucketDialer final : public BucketDialer {
 public:
  using KeySource = std::function<ArmingKeys()>;
  explicit CloudBucketDialer(KeySource keys) : keys_(std::move(keys)) {}
  // The dialler of an open vault's own keys (VaultArmingKeys); `links` may be null.
  static std::shared_ptr<CloudBucketDialer> ForVault(Coordinator& vault,
                                                     nodelinks::NodeLinks* links);
  // Dials the home bucket at once, so that an unreachable node fails here.
  base::Result<std::unique_ptr<BucketLink>> Dial(const std::string& address) override;

 private:
  const KeySource keys_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_BUCKETPEER_CLOUD_BUCKET_LINK_H_
