// The coordinator's bucket links over the node's bucket service: the vault's pool of one idle
// link (BlobLinkPool), and on each held or dialled link the home bucket's client and each
// scope's, armed from the keys the source gives at every use. A link kept from round to round
// across a key change thus names the bucket the new keys address, never the one it was dialled
// for.
//
//   vault.sync().SetBucketLinks(CloudBucketLinks::ForVault(vault, &node_links));
//
// Thread safety: as BucketLinks and BucketLink; what the source reads outlives the links.
#ifndef TAVRY_RECONCILE_BUCKETPEER_CLOUD_BUCKET_LINK_H_
#define TAVRY_RECONCILE_BUCKETPEER_CLOUD_BUCKET_LINK_H_

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "reconcile/bucketpeer/armed_buckets.h"
#include "reconcile/bucketpeer/blob_link_pool.h"
#include "reconcile/coordinator/bucket_link.h"

namespace tavry::reconcile {

class Coordinator;

class CloudBucketLinks final : public BucketLinks {
 public:
  using KeySource = std::function<ArmingKeys()>;
  // A dial cut short, with every exchange on its link, by a stop requested on the token.
  using Dialer =
      std::function<base::Result<std::shared_ptr<BlobLink>>(const std::string&, std::stop_token)>;
  // Every link these give is cut short by a stop requested on `closing`.
  explicit CloudBucketLinks(KeySource keys, Dialer dial = &BlobLink::DialUntil,
                            std::stop_token closing = {});
  // The links of an open vault's own keys (VaultArmingKeys); `links` may be null. A stop requested
  // on `stop` cuts short every dial and exchange of these links.
  static std::shared_ptr<CloudBucketLinks> ForVault(Coordinator& vault, nodelinks::NodeLinks* links,
                                                    std::stop_token stop = {});

  // Without a key ring: "this device holds no keyring for the vault", nothing dialled.
  base::Result<HeldLink> Take(const std::string& address) override;
  HeldLink Try(const std::string& address) override;
  // A link these links did not give is closed.
  void Release(HeldLink held) override;
  // Cut short by a stop on `stop` or on the links' own.
  base::Result<std::unique_ptr<BucketLink>> Dial(const std::string& address,
                                                 std::stop_token stop) override;
  void CloseIdle() override { pool_.Close(); }

 private:
  const KeySource keys_;
  const Dialer dial_;
  const std::stop_token closing_;
  BlobLinkPool pool_;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_BUCKETPEER_CLOUD_BUCKET_LINK_H_
