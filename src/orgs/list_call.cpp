/*
 * Sends organisation-list requests that carry a signed proof. SignedListCall dials a link, takes
 * its challenge and hands both to SignedExchange, which builds the request, signs and sends it;
 * the link closes when it goes out of scope.
 */
#include "orgs/list_call.h"

#include <algorithm>
#include <memory>
#include <string>

#include "cloudproto/list_purpose.h"
#include "vsync/keys/key_rendezvous.h"
#include "wsconn/node_address.h"

namespace tavry::orgs {

namespace cp = tavry::cloudproto;

namespace {

// A view, not a copy: the bytes must outlive it.
std::string_view Raw(base::ByteSpan bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

base::Result<ListLink> ListLink::Dial(const vsync::NodeRef& node) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<reconcile::BlobLink> link,
                         reconcile::BlobLink::Dial(wsconn::NativeCloudUrl(node.addr)));
  return ListLink(std::move(link));
}

ListLink::~ListLink() {
  // A moved-from link holds null and has nothing to close. A destructor has no way to report the
  // result, so it is dropped.
  if (link_ != nullptr) (void)link_->Close();
}

base::Ed25519Pair PairOf(const base::SecretArray<64>& priv) {
  base::Ed25519Pair pair{{}, priv};
  // Bytes 0 to 31 are the seed and 32 to 63 the public half.
  std::copy(priv.begin() + 32, priv.end(), pair.pub.begin());
  return pair;
}

base::Result<cp::BlobResp> SignedExchange(ListLink& link, base::ByteSpan nonce,
                                          const base::Ed25519Pair& signer,
                                          const vsync::PubKey& list, std::string_view kind,
                                          base::ByteSpan subject, const ListFill& fill) {
  cp::BlobReq req{.kind = std::string(kind)};
  req.list.assign(list.begin(), list.end());
  req.subject.assign(subject.begin(), subject.end());
  req.signer.assign(signer.pub.begin(), signer.pub.end());
  // Kind, list and subject all enter the signed text, so a proof made for one list or kind does
  // not match another.
  const std::string purpose = cp::ListPurpose(kind, Raw(req.list), Raw(subject));
  auto proof = vsync::RendezvousKey{signer.pub, signer.priv}.Prove(purpose, nonce);
  req.list_proof.assign(proof.begin(), proof.end());
  // Calling an empty std::function throws, hence the test. `fill` runs last and sees the request
  // with its proof already set.
  if (fill) fill(req);
  return link.Exchange(req);
}

base::Result<cp::BlobResp> SignedListCall(const vsync::NodeRef& node,
                                          const base::Ed25519Pair& signer,
                                          const vsync::PubKey& list, std::string_view kind,
                                          base::ByteSpan subject, const ListFill& fill) {
  TAVRY_ASSIGN_OR_RETURN(ListLink link, ListLink::Dial(node));
  std::vector<uint8_t> nonce = link.link().Challenge();
  // Without a challenge there is nothing to sign, so no request is sent.
  if (nonce.empty()) return link.link().NoChallenge();
  return SignedExchange(link, nonce, signer, list, kind, subject, fill);
}

}  // namespace tavry::orgs
