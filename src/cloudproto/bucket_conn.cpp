#include "cloudproto/bucket_conn.h"

#include "cloudproto/message.h"

namespace tavry::cloudproto {

void BucketConn::MarkProbe() {
  std::lock_guard lock(mu_);
  probe_ = true;
}

base::Result<BlobResp> BucketConn::Exchange(const BlobReq& req) {
  std::lock_guard lock(mu_);
  const std::chrono::seconds wait = probe_ ? kBucketProbeWait : kBucketWait;
  probe_ = false;
  conn_->SetDeadline(std::chrono::steady_clock::now() + wait);
  auto resp = [&]() -> base::Result<BlobResp> {
    TAVRY_RETURN_IF_ERROR(WriteMsg(*conn_, req));
    BlobResp answer;
    TAVRY_RETURN_IF_ERROR(ReadMsgLimit(*conn_, kMaxBody, answer));
    return answer;
  }();
  conn_->SetDeadline(base::kNoDeadline);
  if (resp.ok() && !resp->err.empty()) return base::Error::New(resp->err);
  return resp;
}

base::Result<void> BucketConn::Close() { return conn_->Close(); }

}  // namespace tavry::cloudproto
