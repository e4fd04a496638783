// The bucket service ('B') on one connection: any number of request/reply exchanges, one at a
// time, each under its own deadline.
//
//   BucketConn bucket(std::move(conn));  // the 'B' code already written
//   TAVRY_ASSIGN_OR_RETURN(BlobResp resp, bucket.Exchange(req));
//
// Thread safety: every member may be called from any thread; exchanges wait for each other.
#ifndef TAVRY_CLOUDPROTO_BUCKET_CONN_H_
#define TAVRY_CLOUDPROTO_BUCKET_CONN_H_

#include <chrono>
#include <memory>

#include "base/conn.h"
#include "base/mutex.h"
#include "base/result.h"
#include "cloudproto/bucket_records.h"

namespace tavry::cloudproto {

inline constexpr std::chrono::seconds kBucketWait{90};
// The first exchange after the link is marked as a probe gets this instead.
inline constexpr std::chrono::seconds kBucketProbeWait{10};

class BucketConn {
 public:
  explicit BucketConn(std::unique_ptr<base::NetConn> conn) : conn_(std::move(conn)) {}
  BucketConn(const BucketConn&) = delete;
  BucketConn& operator=(const BucketConn&) = delete;

  // The next exchange waits kBucketProbeWait rather than kBucketWait.
  void MarkProbe();
  // Whether the next exchange is still marked as a probe.
  bool ProbePending();

  // Writes `req` and reads the reply under a deadline, cleared afterwards. A non-empty `Err`
  // fails with exactly that text; a connection error (the deadline's included) is returned as it
  // is, and the connection is then out of step: close it.
  base::Result<BlobResp> Exchange(const BlobReq& req);
  // As Exchange under a deadline of `wait`, leaving a pending probe mark for the next exchange.
  base::Result<BlobResp> ExchangeWithin(const BlobReq& req, std::chrono::seconds wait);

  base::Result<void> Close();

 private:
  base::Result<BlobResp> AskLocked(const BlobReq& req, std::chrono::seconds wait)
      ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  base::Mutex mu_;  // one exchange at a time
  std::unique_ptr<base::NetConn> conn_;
  bool probe_ ABSL_GUARDED_BY(mu_) = false;
};

}  // namespace tavry::cloudproto

#endif  // TAVRY_CLOUDPROTO_BUCKET_CONN_H_
