/*
 * Lets a key held for a bucket act on it without a device identity. Both calls fill in a request
 * of their kind and pass it to KeyedRequest, which dials the node, proves the key and sends on
 * that same link.
 */
#include "orgs/realm_bucket_keys.h"

#include <algorithm>
#include <string>

#include "orgs/list_call.h"
#include "syncround/node_deletion.h"

namespace tavry::orgs {
namespace {

namespace cp = tavry::cloudproto;

// `req` of its kind on `bucket`, proved by `key` over the link's challenge.
base::Result<cp::BlobResp> KeyedRequest(const vsync::NodeRef& node, const vsync::RendezvousKey& key,
                                        const vsync::Hash32& bucket, cp::BlobReq req) {
  TAVRY_ASSIGN_OR_RETURN(ListLink link, ListLink::Dial(node));
  // The proof must answer the challenge of the link that carries the request, so one link serves
  // from dialling to the exchange.
  const std::vector<uint8_t> nonce = link.link().Challenge();
  if (nonce.empty()) return link.link().NoChallenge();
  std::copy(bucket.begin(), bucket.end(), req.rendezvous.begin());
  req.key_pub.assign(key.pub.begin(), key.pub.end());
  // The kind is part of what is proved: a deletion proves "admin:delete", a replacement
  // "admin:grant". `req.kind` must therefore be set before this point.
  const auto proof = key.Prove("admin:" + req.kind, nonce);
  req.key_proof.assign(proof.begin(), proof.end());
  return link.Exchange(req);
}

}  // namespace

base::Result<void> DeleteWithRealmKey(const vsync::NodeRef& node, const vsync::RendezvousKey& key,
                                      const vsync::Hash32& bucket, base::ByteSpan notice) {
  cp::BlobReq req{.kind = "delete"};
  req.notice.assign(notice.begin(), notice.end());
  base::Result<cp::BlobResp> resp = KeyedRequest(node, key, bucket, std::move(req));
  // Counting an already deleted bucket as done lets a caller repeat the deletion after losing the
  // first answer.
  if (resp.ok() || syncround::IsBucketDeleted(resp.error())) return base::Ok();
  return resp.error();
}

base::Result<void> ReplaceBucketKey(const vsync::NodeRef& node, const vsync::RendezvousKey& old_key,
                                    const vsync::Hash32& bucket, const vsync::PubKey& new_pub) {
  cp::BlobReq req{.kind = "grant"};
  // `replaces` names the same key that proves the request, so the old key vouches for its own
  // successor.
  req.key_grant = cp::BucketGrant{.pub = {new_pub.begin(), new_pub.end()},
                                  .caps = 0,
                                  .replaces = {old_key.pub.begin(), old_key.pub.end()},
                                  .fixed = false};
  base::Result<cp::BlobResp> resp = KeyedRequest(node, old_key, bucket, std::move(req));
  if (!resp.ok()) return resp.error();
  return base::Ok();
}

}  // namespace tavry::orgs
