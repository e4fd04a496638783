// One connection to a node's bucket service ('B'): one request and its answer at a time, and the
// challenge nonce the node hands out once per connection, which every proof on it signs.
//
//   TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<BlobLink> link, BlobLink::Dial(address));
//   std::vector<uint8_t> nonce = link->Challenge();   // asked the first time only
//   if (nonce.empty()) return link->NoChallenge();
//
// Several bucket clients may share one link; their exchanges queue on it. The challenge is
// asked once whatever its outcome: a node that gives no nonce is not asked again on this link.
//
// Thread safety: every member may be called from any thread. `mu_` guards the challenge state
// and is held across the challenge's own exchange, so two clients never both ask; it is taken
// before the connection's own lock.
#ifndef TAVRY_RECONCILE_BUCKETPEER_BLOB_LINK_H_
#define TAVRY_RECONCILE_BUCKETPEER_BLOB_LINK_H_

#include <memory>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/conn.h"
#include "base/context.h"
#include "base/mutex.h"
#include "base/result.h"
#include "cloudproto/bucket_conn.h"

namespace tavry::reconcile {

class BlobLink {
 public:
  // Dials `address` (its dialled form) with the service byte 'B'; the dial's error.
  static base::Result<std::shared_ptr<BlobLink>> Dial(const std::string& address);
  // The same, cut short by a stop requested on `stop`: the dial, and later every exchange on the
  // link, whose connection the stop closes.
  static base::Result<std::shared_ptr<BlobLink>> DialUntil(const std::string& address,
                                                           std::stop_token stop);
  BlobLink(std::unique_ptr<base::NetConn> conn, std::string url, std::stop_token stop = {})
      : conn_(std::move(conn)),
        url_(std::move(url)),
        cut_short_(std::move(stop), [this] { (void)conn_.Close(); }) {}
  BlobLink(const BlobLink&) = delete;
  BlobLink& operator=(const BlobLink&) = delete;

  const std::string& url() const { return url_; }
  // The next exchange is the first after the link lay idle: it waits 10 s, not 90 s.
  void MarkProbe() { conn_.MarkProbe(); }
  bool ProbePending() { return conn_.ProbePending(); }

  // One request and its answer (cloudproto::BucketConn::Exchange): the node's `Err` as an error
  // of exactly that text; a connection error as it is, the link left open for its owner.
  base::Result<cloudproto::BlobResp> Exchange(const cloudproto::BlobReq& req) {
    return conn_.Exchange(req);
  }
  // The link's nonce, asking the node the first time under the link's 90 s deadline (a pending
  // probe mark is left for the next request); empty when the node gave none.
  std::vector<uint8_t> Challenge();
  // The nonce held so far, never asking.
  std::vector<uint8_t> NonceHeld();
  // "the node answered no challenge", with ": " and the node's reason when there is one; logged
  // with the link's address.
  base::Error NoChallenge();

  base::Result<void> Close() { return conn_.Close(); }

 private:
  cloudproto::BucketConn conn_;
  const std::string url_;
  base::Mutex mu_;
  bool asked_ ABSL_GUARDED_BY(mu_) = false;
  std::vector<uint8_t> nonce_ ABSL_GUARDED_BY(mu_);
  std::string no_nonce_ ABSL_GUARDED_BY(mu_);
  base::OnStop cut_short_;  // last: it closes the connection until it goes
};

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_BUCKETPEER_BLOB_LINK_H_
