#include "devnode/list_service.h"

#include <algorithm>
#include <string>

#include "devnode/bucket_service.h"
#include "devnode/list_proofs.h"

namespace tavry::devnode {

namespace cp = tavry::cloudproto;

namespace {

base::Result<ListKey> KeyOf(const gob::Bytes& bytes, std::string_view what) {
  if (bytes.size() != 32) {
    return base::Error::New("devnode: " + std::string(what) + " of " +
                            std::to_string(bytes.size()) + " bytes, not 32");
  }
  ListKey key;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

}  // namespace

bool IsListKind(std::string_view kind) { return kind.starts_with("list-"); }

base::Result<cp::BlobResp> AnswerList(OrgLists& lists, const cp::BlobReq& req,
                                      ListChallenge& challenge, int64_t now_ms) {
  const std::string& kind = req.kind;
  if (!ManagerKind(kind) && !InboxKind(kind) && kind != "list-chain-get" &&
      kind != "list-chain-put") {
    return base::Error::New(kUnknownKindText);
  }
  TAVRY_ASSIGN_OR_RETURN(ListKey list, KeyOf(req.list, "a list id"));
  if (ManagerKind(kind) || InboxKind(kind)) {
    const bool fresh = !challenge.spent;
    challenge.spent = true;
    TAVRY_RETURN_IF_ERROR(
        AdmitListRequest(req, fresh ? challenge.nonce : gob::Bytes{}, lists.Root(list), now_ms));
  }
  cp::BlobResp resp;
  if (kind == "list-chain-get") {
    resp.list_chain = lists.Chain(list);
  } else if (kind == "list-chain-put") {
    TAVRY_RETURN_IF_ERROR(lists.PutRecord(list, req.list_record));
  } else if (kind == "list-mine" || kind == "list-take") {
    TAVRY_ASSIGN_OR_RETURN(ListKey inbox, KeyOf(req.signer, "an inbox key"));
    if (kind == "list-take") {
      TAVRY_RETURN_IF_ERROR(lists.Take(list, inbox, req.taken));
      return resp;
    }
    OrgLists::Inbox mine = lists.Mine(list, inbox);
    resp.list_inbox = std::move(mine.items);
    resp.list_grant = std::move(mine.grant);
  } else {
    TAVRY_ASSIGN_OR_RETURN(ListKey subject, KeyOf(req.subject, "a subject"));
    if (kind == "list-deliver") {
      TAVRY_RETURN_IF_ERROR(lists.Deliver(list, subject, req.delivery));
    } else if (kind == "list-grant") {
      TAVRY_RETURN_IF_ERROR(lists.Grant(list, subject, req.grant));
    } else {
      TAVRY_RETURN_IF_ERROR(lists.Retag(list, subject, req.tag));
    }
  }
  return resp;
}

}  // namespace tavry::devnode
