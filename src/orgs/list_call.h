// One signed organisation-list request: a connection of its own to the node's bucket service,
// its challenge, and one exchange whose proof is the signer's Ed25519 signature over
// "tavry/rendezvous-proof/v1", a zero byte, ListPurpose(kind, list id, subject), a zero byte and
// the challenge. Managers, and members asking for themselves, all send through it.
//
//   TAVRY_ASSIGN_OR_RETURN(auto resp, SignedListCall(home, key, list, "list-mine", {}));
//
// Thread safety: any thread; calls share nothing.
#ifndef TAVRY_ORGS_LIST_CALL_H_
#define TAVRY_ORGS_LIST_CALL_H_

#include <functional>
#include <string_view>

#include "base/crypto.h"
#include "base/result.h"
#include "cloudproto/bucket_records.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/node_ref.h"

namespace tavry::orgs {

using ListFill = std::function<void(cloudproto::BlobReq&)>;

// `fill` sets what the kind carries besides the proof. The node's refusal is an error of exactly
// its text; a node that gives no challenge, the link's NoChallenge.
base::Result<cloudproto::BlobResp> SignedListCall(const vsync::NodeRef& node,
                                                  const base::Ed25519Pair& signer,
                                                  const vsync::PubKey& list, std::string_view kind,
                                                  base::ByteSpan subject,
                                                  const ListFill& fill = {});

// The pair of a 64-byte Ed25519 private key (seed, then public half).
base::Ed25519Pair PairOf(const base::SecretArray<64>& priv);

}  // namespace tavry::orgs

#endif  // TAVRY_ORGS_LIST_CALL_H_
