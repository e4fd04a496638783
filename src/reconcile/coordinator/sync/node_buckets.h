// The vault's links to its relay node, shared by the facets that reach the node on their own: the
// transport's bucket links (one idle link kept from round to round and push to push), the home
// bucket's dial, an attachment's chunks pulled from its scope's bucket, and the requests the sync
// facet answers (a push soon, whether a round is wanted). Made first in Open, so that the facets
// below sync() hold it instead of the Coordinator.
//
//   auto link = links.DialHomeBucket();   // ErrNoCloudNode, ErrNodeUnreachable, the dial's error
//   links.RequestPush();                  // the sync facet pushes what a readmission left unsent
//
// Thread safety: any thread while the vault is open. `mu_` guards only which bucket links are
// set; it is a leaf, taken under any other lock, and never held while dialling, pulling or
// pushing.
// `push_requested` and `link_idle` are set once by Open before the vault is shared.
#ifndef TAVRY_RECONCILE_COORDINATOR_SYNC_NODE_BUCKETS_H_
#define TAVRY_RECONCILE_COORDINATOR_SYNC_NODE_BUCKETS_H_

#include <functional>
#include <memory>
#include <stop_token>
#include <string>

#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/bucket_link.h"
#include "vsync/docstore/assets.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

struct VaultContext;

inline const base::Error ErrNoCloudNode =
    base::Error::New("a share link needs a cloud node; this vault has none");
inline const base::Error ErrNodeUnreachable = base::Error::New("could not reach the sync node");

class NodeBuckets {
 public:
  // `cx` outlives the links.
  explicit NodeBuckets(VaultContext& cx) : cx_(cx) {}
  NodeBuckets(const NodeBuckets&) = delete;
  NodeBuckets& operator=(const NodeBuckets&) = delete;

  // The relay transport's bucket links; without them no bucket is reached. The idle link of the
  // ones replaced is closed.
  void SetBucketLinks(std::shared_ptr<BucketLinks> links);

  // A link of the caller's own to the node's buckets; ErrNoCloudNode, ErrNodeUnreachable without
  // bucket links, or the dial's error. A stop requested on `stop` cuts short the dial and every
  // exchange on the link.
  base::Result<std::unique_ptr<BucketLink>> DialHomeBucket(std::stop_token stop = {});
  // `node` is the vault's node address in either of its spellings ("tls://host:port" or
  // "host:port"): the idle link is kept under its dialled form, so that a round, a push and a named
  // round all find the one link the last of them left.
  // The idle bucket link when it goes to `node`, else a new dial; no link when none could be had.
  // A link had ends the node's rest in the person's back-off (reconcile/node_rests.h).
  HeldLink HoldBucketLink(const std::string& node);
  // The idle bucket link when it goes to `node`; never dials.
  HeldLink TryBucketLink(const std::string& node);
  // Keeps the link for the next round unless it is dead or the vault is closing.
  void ReleaseBucketLink(HeldLink held);
  // A held link, given back (ReleaseBucketLink) when the lease ends.
  struct LinkLease {
    NodeBuckets* links;
    HeldLink held;
    ~LinkLease() { links->ReleaseBucketLink(std::move(held)); }
  };
  // The chunks of one attachment from its scope's bucket (CloudSync::pull_asset): the manifest
  // first, then each missing piece. ErrNodeUnreachable without a link, an error naming the scope
  // when this device holds no key for its bucket, ErrVaultClosing, or the bucket's and the
  // store's errors.
  base::Result<void> PullAssetChunks(const std::string& node, const vsync::AssetRef& ref,
                                     const vsync::ScopeID& scope);

  // Closes the idle link; for the close, once no task runs.
  void DropIdleLinks();

  // Asks the sync facet for a push of what is unsent, at most one per push delay.
  void RequestPush() const {
    if (push_requested) push_requested();
  }
  std::function<void()> push_requested;  // set once by Open; may be empty
  // Called when a held link went back to the pool alive (the sync facet's LinkIdleAgain).
  std::function<void()> link_idle;  // set once by Open; may be empty
  // Whether a sync round is wanted, so that long background runs give way to it: one was asked
  // and has not yet begun, or a whole-vault round is running.
  bool SyncWanted() const;

 private:
  std::shared_ptr<BucketLinks> Links();

  VaultContext& cx_;
  base::Mutex mu_;
  std::shared_ptr<BucketLinks> links_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_SYNC_NODE_BUCKETS_H_
