// The organisation-list kinds of the bucket service, each one exchange on a link opened for the
// list id:
//   "list-chain-get"  `List` (the list id or the organisation key) -> `ListChain`
//   "list-chain-put"  `List`, `ListRecord`
//   "list-deliver"    `List`, `Subject` (an inbox address), `Delivery`
//   "list-mine"       `List` -> `ListInbox` (the signer's inbox), `ListGrant` (left for it)
//   "list-take"       `List`, `Taken` (SHA-256 digests of the signer's items)
//   "list-grant"      `List`, `Subject` (a member key), `Grant` (empty: withdrawn)
//   "list-retag"      `List`, `Subject` (a member key), `Tag`
//   "list-join"       `List`, `Tag`: the signer's member key on the list with that tag
//   "list-read"       `List` -> `ListMembers` (in key order), `ListTags` beside them
//   "list-remove"     `List`, `Subject` (a member key)
//   "list-doc-get"    `List` -> `ListDoc` (empty: none held), `ListDocRev`
//   "list-doc-put"    `List`, `ListDoc`, `ListDocRev` (the revision read) -> `ListDocRev`
//   "list-protect", "list-unprotect", "list-unmanager"  `List`, `Subject` (a member key)
//   "list-box-open"   `List`, `Subject` (an invitation box key), `BoxUntil`
//   "list-box-close"  `List`, `Subject` (an invitation box key)
// Signed kinds are admitted as devnode/list_proofs.h says; what is kept, as org_lists.h says.
// Any other kind beginning "list-" is answered "unknown blob request".
#ifndef TAVRY_DEVNODE_LIST_SERVICE_H_
#define TAVRY_DEVNODE_LIST_SERVICE_H_

#include <cstdint>
#include <string_view>

#include "base/result.h"
#include "cloudproto/bucket_records.h"
#include "devnode/org_lists.h"

namespace tavry::devnode {

bool IsListKind(std::string_view kind);

// The link's challenge as list requests spend it: each signed one is checked against it once.
struct ListChallenge {
  gob::Bytes nonce;
  bool spent = false;
};

// Answers one list request at the node's clock `now_ms`.
base::Result<cloudproto::BlobResp> AnswerList(OrgLists& lists, const cloudproto::BlobReq& req,
                                              ListChallenge& challenge, int64_t now_ms);

}  // namespace tavry::devnode

#endif  // TAVRY_DEVNODE_LIST_SERVICE_H_
