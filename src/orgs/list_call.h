// One signed organisation-list request: a connection of its own to the node's bucket service,
// its challenge, and one exchange whose proof is the signer's Ed25519 signature over
// "tavry/rendezvous-proof/v1", a zero byte, ListPurpose(kind, list id, subject), a zero byte and
// the challenge. Managers, and members asking for themselves, all send through it.
//
//   TAVRY_ASSIGN_OR_RETURN(auto resp, SignedListCall(home, key, list, "list-mine", {}));
//
// Unsigned list kinds go through a ListLink of their own:
//
//   TAVRY_ASSIGN_OR_RETURN(ListLink link, ListLink::Dial(node));
//   TAVRY_ASSIGN_OR_RETURN(cloudproto::BlobResp resp, link.Exchange(req));   // closed when it goes
//
// Thread safety: any thread; calls share nothing, and a ListLink belongs to one caller.
#ifndef TAVRY_ORGS_LIST_CALL_H_
#define TAVRY_ORGS_LIST_CALL_H_

#include <functional>
#include <memory>
#include <string_view>

#include "base/crypto.h"
#include "base/result.h"
#include "cloudproto/bucket_records.h"
#include "reconcile/bucketpeer/blob_link.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/node_ref.h"

namespace tavry::orgs {

using ListFill = std::function<void(cloudproto::BlobReq&)>;

// A connection to a node's bucket service for list requests, closed on every path when the
// value goes.
class ListLink {
 public:
  // Dials the node's address in its dialled form; the dial's error.
  static base::Result<ListLink> Dial(const vsync::NodeRef& node);
  ListLink(ListLink&&) = default;
  ListLink& operator=(ListLink&&) = delete;
  ~ListLink();

  reconcile::BlobLink& link() { return *link_; }
  // One request and its answer; the node's refusal as an error of exactly its text.
  base::Result<cloudproto::BlobResp> Exchange(const cloudproto::BlobReq& req) {
    return link_->Exchange(req);
  }

 private:
  explicit ListLink(std::shared_ptr<reconcile::BlobLink> link) : link_(std::move(link)) {}
  std::shared_ptr<reconcile::BlobLink> link_;  // null once moved from
};

// `fill` sets what the kind carries besides the proof. The node's refusal is an error of exactly
// its text; a node that gives no challenge, the link's NoChallenge.
base::Result<cloudproto::BlobResp> SignedListCall(const vsync::NodeRef& node,
                                                  const base::Ed25519Pair& signer,
                                                  const vsync::PubKey& list, std::string_view kind,
                                                  base::ByteSpan subject,
                                                  const ListFill& fill = {});

// The same on `link`, whose challenge is `nonce`; for a caller that treats a node without a
// challenge apart.
base::Result<cloudproto::BlobResp> SignedExchange(ListLink& link, base::ByteSpan nonce,
                                                  const base::Ed25519Pair& signer,
                                                  const vsync::PubKey& list, std::string_view kind,
                                                  base::ByteSpan subject,
                                                  const ListFill& fill = {});

// The pair of a 64-byte Ed25519 private key (seed, then public half).
base::Ed25519Pair PairOf(const base::SecretArray<64>& priv);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_LIST_CALL_H_
