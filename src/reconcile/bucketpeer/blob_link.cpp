/*
 * Dials the bucket service and keeps the outcome of the link's single challenge: either a nonce,
 * or the error text that NoChallenge later reports.
 */
#include "reconcile/bucketpeer/blob_link.h"

#include "base/log.h"
#include "cloudproto/service_codes.h"
#include "wsconn/dial.h"

namespace tavry::reconcile {

base::Result<std::shared_ptr<BlobLink>> BlobLink::Dial(const std::string& address) {
  return DialUntil(address, {});
}

base::Result<std::shared_ptr<BlobLink>> BlobLink::DialUntil(const std::string& address,
                                                            std::stop_token stop) {
  TAVRY_ASSIGN_OR_RETURN(
      std::unique_ptr<base::NetConn> conn,
      wsconn::DialCloudMode(address, static_cast<char>(cloudproto::Service::kBucket), stop));
  return std::make_shared<BlobLink>(std::move(conn), address, std::move(stop));
}

std::vector<uint8_t> BlobLink::Challenge() {
  base::MutexLock lock(mu_);
  if (!asked_) {
    // Set before the exchange, so a failed attempt also counts and later calls return the empty
    // nonce at once.
    asked_ = true;
    cloudproto::BlobReq req;
    req.kind = "challenge";
    base::Result<cloudproto::BlobResp> resp = conn_.ExchangeWithin(req, cloudproto::kBucketWait);
    if (!resp.ok()) {
      no_nonce_ = resp.error().Text();
    } else if (!resp->nonce.empty()) {
      // An answer with an empty nonce stores neither nonce nor reason, so NoChallenge then gives
      // its bare text.
      nonce_ = std::move(resp->nonce);
    }
  }
  return nonce_;
}

std::vector<uint8_t> BlobLink::NonceHeld() {
  base::MutexLock lock(mu_);
  return nonce_;
}

base::Error BlobLink::NoChallenge() {
  std::string text = "the node answered no challenge";
  {
    base::MutexLock lock(mu_);
    if (!no_nonce_.empty()) text += ": " + no_nonce_;
  }
  base::Logf("[sync] {} ({})", text, url_);
  return base::Error::New(text);
}

}  // namespace tavry::reconcile
