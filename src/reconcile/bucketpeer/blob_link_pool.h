// The vault's one idle bucket link, handed from round to round so that consecutive rounds reuse
// one connection (and its challenge nonce), and the holds a round or a push takes on it.
//
//   HeldBlobLink held = pool.Hold(url);            // the idle link when it goes to `url`
//   if (held.link) { ...requests...; if (gone) held.dead = true; }
//   pool.Release(std::move(held));                 // kept for the next round unless dead
//
// A link taken up again is marked as a probe: its first exchange waits 10 s, so that a
// connection gone stale while idle is found out soon. Two links never idle at once: a newer one
// offered back closes the older.
//
// Thread safety: every member may be called from any thread. `mu_` guards only the idle link and
// is never held while a link is dialled or closed.
#ifndef TAVRY_RECONCILE_BUCKETPEER_BLOB_LINK_POOL_H_
#define TAVRY_RECONCILE_BUCKETPEER_BLOB_LINK_POOL_H_

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/bucketpeer/blob_link.h"

namespace tavry::reconcile {

// A bucket link held for the length of one round.
struct HeldBlobLink {
  std::shared_ptr<BlobLink> link;  // null when none could be had
  bool kept = false;  // the idle link taken up again: an error may only mean it went stale
  bool dead = false;  // found broken: closed at the release, not kept
};

class BlobLinkPool {
 public:
  using Dialer = std::function<base::Result<std::shared_ptr<BlobLink>>(const std::string& url)>;
  explicit BlobLinkPool(Dialer dial = &BlobLink::Dial) : dial_(std::move(dial)) {}
  ~BlobLinkPool() { Close(); }
  BlobLinkPool(const BlobLinkPool&) = delete;
  BlobLinkPool& operator=(const BlobLinkPool&) = delete;

  struct Taken {
    std::shared_ptr<BlobLink> link;
    bool kept = false;
  };
  // The idle link when it goes to `url` byte for byte (marked as a probe), else a new dial; an
  // idle link to another address is closed first. The dial's error; the pool is empty then.
  base::Result<Taken> Take(const std::string& url);
  // Take for a round: a dial failure gives a hold without a link.
  HeldBlobLink Hold(const std::string& url);
  // The idle link as a kept hold (marked as a probe) when it goes to `url`; otherwise none and
  // the pool as it was.
  // Never dials.
  std::optional<HeldBlobLink> Try(const std::string& url);
  // Ends a hold: a dead link is closed, any other offered back.
  void Release(HeldBlobLink held);
  // Offers a link back; with a failure it is closed instead. A different idle link it replaces is
  // closed.
  void Keep(std::shared_ptr<BlobLink> link, bool failed);
  // Closes the idle link.
  void Close();
  // Replaces the held link's connection with a fresh dial of `url`; false (and `dead`, no link)
  // when the dial fails.
  bool Redial(HeldBlobLink& held, const std::string& url);

 private:
  const Dialer dial_;
  base::Mutex mu_;  // the vault's bucketMu
  std::shared_ptr<BlobLink> idle_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_BUCKETPEER_BLOB_LINK_POOL_H_
