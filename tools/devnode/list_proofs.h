// Who may send which signed organisation-list request. Each carries `Signer` (32 bytes) and
// `ListProof`, the 64-byte Ed25519 signature of that key over "tavry/rendezvous-proof/v1", a
// zero byte, ListPurpose(kind, list id, subject), a zero byte and the link's challenge, which
// answers one request only (the bucket service hands out the next):
// - "list-deliver", "list-grant" and "list-retag" are a manager's: the list's current key
//   (OrgLists::Root), or a member key whose `ManagerCert` that key made for it until
//   `ManagerUntil`, which is still ahead;
// - "list-mine" and "list-take" are the inbox's own: the inbox is the signer's.
// "list-chain-get" and "list-chain-put" are not signed: a record is kept only when the chain
// verifies up to it.
//
//   TAVRY_RETURN_IF_ERROR(AdmitListRequest(req, challenge, lists.Root(list), now_ms));
#ifndef TAVRY_DEVNODE_LIST_PROOFS_H_
#define TAVRY_DEVNODE_LIST_PROOFS_H_

#include <cstdint>
#include <string_view>

#include "base/crypto.h"
#include "base/result.h"
#include "cloudproto/bucket_records.h"
#include "devnode/list_store.h"

namespace tavry::devnode {

bool ManagerKind(std::string_view kind);
bool InboxKind(std::string_view kind);

// The checks above for a signed kind (others pass); each refusal is a text beginning
// "devnode: ". `challenge` empty: the link's challenge answered a request already.
base::Result<void> AdmitListRequest(const cloudproto::BlobReq& req, base::ByteSpan challenge,
                                    const ListKey& root, int64_t now_ms);

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_LIST_PROOFS_H_
