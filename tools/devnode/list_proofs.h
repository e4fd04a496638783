// Who may send which signed organisation-list request. Each carries `Signer` (32 bytes) and
// `ListProof`, the 64-byte Ed25519 signature of that key over "tavry/rendezvous-proof/v1", a
// zero byte, ListPurpose(kind, list id, subject), a zero byte and the link's challenge, which
// answers one request only (the bucket service hands out the next):
// - the manager kinds (ManagerKind) are a manager's: the list's current key (OrgLists::Root),
//   or a member key whose `ManagerCert` that key made for it until `ManagerUntil`, which is
//   still ahead, and which no "list-unmanager" took off since;
// - the marks ("list-protect", "list-unprotect", "list-unmanager") and the removal of a
//   protected key are the list key's alone, so that an admin cannot unmake an owner or another
//   admin;
// - "list-mine", "list-take" and "list-join" are the signer's own: its inbox, its place on the
//   list.
// "list-chain-get" and "list-chain-put" are not signed: a record is kept only when the chain
// verifies up to it.
//
//   TAVRY_RETURN_IF_ERROR(AdmitListRequest(req, challenge, lists, list, now_ms));
#ifndef TAVRY_DEVNODE_LIST_PROOFS_H_
#define TAVRY_DEVNODE_LIST_PROOFS_H_

#include <cstdint>
#include <string_view>

#include "base/crypto.h"
#include "base/result.h"
#include "cloudproto/bucket_records.h"
#include "devnode/list_store.h"
#include "devnode/org_lists.h"

namespace tavry::devnode {

bool ManagerKind(std::string_view kind);
bool OwnKind(std::string_view kind);

// The checks above for a signed kind (others pass); each refusal is a text beginning
// "devnode: ". `challenge` empty: the link's challenge answered a request already.
base::Result<void> AdmitListRequest(const cloudproto::BlobReq& req, base::ByteSpan challenge,
                                    const OrgLists& lists, const ListKey& list, int64_t now_ms);

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_LIST_PROOFS_H_
