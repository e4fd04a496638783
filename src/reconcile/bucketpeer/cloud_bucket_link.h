// The coordinator's bucket links over the node's bucket service: one connection per link, the
// home bucket's client armed with the vault's bucket-admin keys and each scope's client made on
// the same connection when first asked for.
//
//   coordinator.sync().SetBucketDialer(std::make_shared<CloudBucketDialer>(coordinator.keyring()));
//
// Thread safety: as BucketLink and BucketDialer; the key ring outlives the dialler.
#ifndef TAVRY_RECONCILE_BUCKETPEER_CLOUD_BUCKET_LINK_H_
#define TAVRY_RECONCILE_BUCKETPEER_CLOUD_BUCKET_LINK_H_

#include <map>
#include <memory>
#include <string>

#include "reconcile/bucketpeer/bucket_arms.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/bucket_link.h"
#include "vsync/keys/keyring.h"

namespace tavry::reconcile {

class CloudBucketDialer final : public BucketDialer {
 public:
  explicit CloudBucketDialer(const vsync::Keyring& ring) : ring_(ring) {}
  // Dials the home bucket at once, so that an unreachable node fails here.
  base::Result<std::unique_ptr<BucketLink>> Dial(const std::string& address) override;

 private:
  const vsync::Keyring& ring_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_BUCKETPEER_CLOUD_BUCKET_LINK_H_
