/*
 * Answers one list request: the kind is checked, the list id parsed, a signed kind admitted
 * against the link's challenge, and the matching OrgLists call made. Failures of any of these
 * steps return at once, so a refused request reaches no list operation. Whole-list kinds and
 * per-key marks have helpers of their own, which count on the kind having been checked before.
 */
#include "devnode/list_service.h"

#include <algorithm>
#include <string>

#include "devnode/bucket_service.h"
#include "devnode/list_proofs.h"

namespace tavry::devnode {

namespace cp = tavry::cloudproto;

namespace {

// Unlike a padded copy, this refuses a wrong length and says which field had it, such as "a
// subject of 31 bytes, not 32".
base::Result<ListKey> KeyOf(const gob::Bytes& bytes, std::string_view what) {
  if (bytes.size() != 32) {
    return base::Error::New("devnode: " + std::string(what) + " of " +
                            std::to_string(bytes.size()) + " bytes, not 32");
  }
  ListKey key;
  std::copy(bytes.begin(), bytes.end(), key.begin());
  return key;
}

// The kinds that read or write the list or its document whole.
base::Result<cp::BlobResp> AnswerWhole(OrgLists& lists, const ListKey& list,
                                       const cp::BlobReq& req) {
  cp::BlobResp resp;
  if (req.kind == "list-read") {
    OrgLists::Members members = lists.Read(list);
    resp.list_members = std::move(members.keys);
    resp.list_tags = std::move(members.tags);
  } else if (req.kind == "list-doc-get") {
    OrgLists::Doc doc = lists.DocOf(list);
    resp.list_doc = std::move(doc.sealed);
    resp.list_doc_rev = doc.rev;
  } else {
    // Only "list-doc-put" is left here. The revision sent is the one the writer read, and the one
    // answered is the new one.
    TAVRY_ASSIGN_OR_RETURN(resp.list_doc_rev, lists.PutDoc(list, req.list_doc_rev, req.list_doc));
  }
  return resp;
}

// The kinds that change what the list holds of one member key or invitation box.
base::Result<void> AnswerMark(OrgLists& lists, const ListKey& list, const ListKey& subject,
                              const cp::BlobReq& req) {
  const std::string& kind = req.kind;
  if (kind == "list-remove") return lists.Remove(list, subject);
  if (kind == "list-protect") return lists.Protect(list, subject, true);
  if (kind == "list-unprotect") return lists.Protect(list, subject, false);
  if (kind == "list-unmanager") return lists.Unmanager(list, subject);
  if (kind == "list-box-open") return lists.OpenBox(list, subject, req.box_until);
  // What remains is "list-box-close": AnswerList admits known kinds only and handles the others
  // itself.
  return lists.CloseBox(list, subject);
}

}  // namespace

bool IsListKind(std::string_view kind) { return kind.starts_with("list-"); }

base::Result<cp::BlobResp> AnswerList(OrgLists& lists, const cp::BlobReq& req,
                                      ListChallenge& challenge, int64_t now_ms) {
  const std::string& kind = req.kind;
  // Unknown kinds are turned away before the list id is parsed or the challenge touched, so they
  // leave the challenge usable.
  if (!ManagerKind(kind) && !OwnKind(kind) && kind != "list-chain-get" &&
      kind != "list-chain-put") {
    return base::Error::New(kUnknownKindText);
  }
  TAVRY_ASSIGN_OR_RETURN(ListKey list, KeyOf(req.list, "a list id"));
  if (ManagerKind(kind) || OwnKind(kind)) {
    const bool fresh = !challenge.spent;
    // Spent before the proof is looked at, so a refused request uses up the challenge as well. A
    // later signed request then passes an empty nonce, which AdmitListRequest answers by asking
    // for a new challenge.
    challenge.spent = true;
    TAVRY_RETURN_IF_ERROR(
        AdmitListRequest(req, fresh ? challenge.nonce : gob::Bytes{}, lists, list, now_ms));
  }
  // Branches before the subject is parsed, because these kinds need none.
  if (kind.starts_with("list-doc-") || kind == "list-read") return AnswerWhole(lists, list, req);
  cp::BlobResp resp;
  if (kind == "list-chain-get") {
    resp.list_chain = lists.Chain(list);
  } else if (kind == "list-chain-put") {
    TAVRY_RETURN_IF_ERROR(lists.PutRecord(list, req.list_record));
  } else if (OwnKind(kind)) {
    // The inbox or member key is the signer itself, never a field the sender could point at
    // another key.
    TAVRY_ASSIGN_OR_RETURN(ListKey inbox, KeyOf(req.signer, "an inbox key"));
    if (kind == "list-join") {
      TAVRY_RETURN_IF_ERROR(lists.Join(list, inbox, req.tag));
      return resp;
    }
    if (kind == "list-take") {
      TAVRY_RETURN_IF_ERROR(lists.Take(list, inbox, req.taken));
      return resp;
    }
    OrgLists::Inbox mine = lists.Mine(list, inbox);
    resp.list_inbox = std::move(mine.items);
    resp.list_grant = std::move(mine.grant);
  } else {
    // The manager kinds left all act on one key, so a subject of the wrong length is refused here
    // for all of them.
    TAVRY_ASSIGN_OR_RETURN(ListKey subject, KeyOf(req.subject, "a subject"));
    if (kind == "list-deliver") {
      TAVRY_RETURN_IF_ERROR(lists.Deliver(list, subject, req.delivery));
    } else if (kind == "list-grant") {
      TAVRY_RETURN_IF_ERROR(lists.Grant(list, subject, req.grant));
    } else if (kind == "list-retag") {
      TAVRY_RETURN_IF_ERROR(lists.Retag(list, subject, req.tag));
    } else {
      TAVRY_RETURN_IF_ERROR(AnswerMark(lists, list, subject, req));
    }
  }
  return resp;
}

}  // namespace tavry::devnode
