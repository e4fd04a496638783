/*
 * Holds one mutex across a whole request and reply, so replies can't be mixed up between callers.
 */
#include "cloudproto/bucket_conn.h"

#include "base/mutex.h"
#include "cloudproto/message.h"

namespace tavry::cloudproto {

void BucketConn::MarkProbe() {
  base::MutexLock lock(mu_);
  probe_ = true;
}

bool BucketConn::ProbePending() {
  base::MutexLock lock(mu_);
  return probe_;
}

base::Result<BlobResp> BucketConn::Exchange(const BlobReq& req) {
  base::MutexLock lock(mu_);
  const std::chrono::seconds wait = probe_ ? kBucketProbeWait : kBucketWait;
  // Cleared before the outcome is known: a failed probe uses up the mark too, and the next
  // exchange gets 90 seconds, not 10.
  probe_ = false;
  return AskLocked(req, wait);
}

base::Result<BlobResp> BucketConn::ExchangeWithin(const BlobReq& req, std::chrono::seconds wait) {
  base::MutexLock lock(mu_);
  return AskLocked(req, wait);
}

base::Result<BlobResp> BucketConn::AskLocked(const BlobReq& req, std::chrono::seconds wait) {
  // Counted from here, with the lock held, so time spent queued behind another exchange doesn't
  // shorten `wait`.
  conn_->SetDeadline(std::chrono::steady_clock::now() + wait);
  auto resp = Ask<BlobResp>(*conn_, req);
  conn_->SetDeadline(base::kNoDeadline);
  if (resp.ok() && !resp->err.empty()) return base::Error::New(resp->err);
  return resp;
}

// Takes no lock, so it needn't wait for a running exchange.
base::Result<void> BucketConn::Close() { return conn_->Close(); }

}  // namespace tavry::cloudproto
