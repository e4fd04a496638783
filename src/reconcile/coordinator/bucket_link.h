// The coordinator's link to the buckets its vault keeps at the relay node, as the peers of the
// store's bucket rounds: the home bucket, armed with the bucket-admin keys, and the bucket of
// each shared scope this device holds a key for. The relay transport implements them; a vault
// without a dialler reaches no bucket, and what needs one fails as the node being unreachable.
//
//   auto link = dialer.Dial("node.example.org");
//   vsync::BucketSync(store).PullOneReport((*link)->Home(), note);
//
// Thread safety: a link and its peers are used by one round at a time (the coordinator lends
// its idle link to a single round); a dialler may be called from any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_BUCKET_LINK_H_
#define TAVRY_RECONCILE_COORDINATOR_BUCKET_LINK_H_

#include <atomic>
#include <memory>
#include <string>

#include "base/result.h"
#include "vsync/bucketsync/blob_peer.h"
#include "vsync/ids/ids.h"

namespace tavry::reconcile {

class BucketLink {
 public:
  virtual ~BucketLink() = default;
  virtual const std::string& Address() const = 0;
  // The vault's home bucket; its errors come from its requests.
  virtual vsync::BlobPeer& Home() = 0;
  // The bucket of a shared scope; null when this device holds no bucket key for it.
  virtual vsync::BlobPeer* Scope(const vsync::ScopeID& scope) = 0;
  // A link marked dead is closed instead of kept for the next round.
  void MarkDead() { dead_ = true; }
  bool Dead() const { return dead_; }

 private:
  std::atomic<bool> dead_{false};
};

class BucketDialer {
 public:
  virtual ~BucketDialer() = default;
  // A new link to the node at `address`; the transport's error when it cannot be made.
  virtual base::Result<std::unique_ptr<BucketLink>> Dial(const std::string& address) = 0;
};

// A link borrowed for the length of one round: `kept` when it is the coordinator's idle link,
// which outlives the round; null `link` when none could be had.
struct HeldLink {
  std::unique_ptr<BucketLink> link;
  bool kept = false;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_BUCKET_LINK_H_
