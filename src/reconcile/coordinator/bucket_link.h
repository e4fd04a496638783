// The coordinator's links to the buckets its vault keeps at the relay node, as the peers of the
// store's bucket rounds and pushes: the home bucket, armed with the bucket-admin keys, and the
// bucket of each shared scope this device holds a key for. The relay transport implements them
// over its pool of one idle link per vault; a vault without one reaches no bucket, and what
// needs one fails as the node being unreachable.
//
//   auto held = links.Take("node.example.org");          // the idle link, or a fresh dial
//   if (held.ok()) vsync::BucketSync(store).PullOneReport(held->link->Home(), note);
//   links.Release(*std::move(held));                     // kept for the next round unless dead
//
// Thread safety: a link and its peers are used by one holder at a time (a held link is out of
// the pool); the pool's members may be called from any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_BUCKET_LINK_H_
#define TAVRY_RECONCILE_COORDINATOR_BUCKET_LINK_H_

#include <atomic>
#include <memory>
#include <stop_token>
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
  // Writes through the buckets this link gives from now on are pushes outside a sync round,
  // which the node does not announce to the vault's other devices as a round's.
  virtual void SetQuiet(bool quiet) = 0;
  // A link marked dead is closed instead of kept for the next round.
  void MarkDead() { dead_ = true; }
  bool Dead() const { return dead_; }

 private:
  std::atomic<bool> dead_{false};
};

// A link held for the length of one round or push: `kept` when it is the idle link taken up
// again, so that an error on it may only mean it went stale; null `link` when none could be had.
struct HeldLink {
  std::unique_ptr<BucketLink> link;
  bool kept = false;
};

// The vault's one idle bucket link and the links dialled beside it.
class BucketLinks {
 public:
  virtual ~BucketLinks() = default;
  // The idle link when it goes to `address`, else a fresh dial (the idle one closed); the dial's
  // error, the pool empty then.
  virtual base::Result<HeldLink> Take(const std::string& address) = 0;
  // The idle link as a kept hold when it goes to `address`; otherwise no link and the pool as it
  // was. Never dials.
  virtual HeldLink Try(const std::string& address) = 0;
  // Ends a hold: a dead link is closed, any other kept as the idle one (closing the one it
  // replaces).
  virtual void Release(HeldLink held) = 0;
  // A link of the caller's own for requests outside rounds, closed when it is dropped; the
  // transport's error when it cannot be made. A stop requested on `stop` cuts short the dial and
  // closes the link, ending every exchange on it, as the vault's close does for the pool's.
  virtual base::Result<std::unique_ptr<BucketLink>> Dial(const std::string& address,
                                                         std::stop_token stop) = 0;
  // Closes the idle link.
  virtual void CloseIdle() = 0;
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_BUCKET_LINK_H_
