/*
 * Decides whether a list request may go ahead, checking in turn the sizes of signer and proof, an
 * unused challenge, the signature and the signer's standing. Own kinds stop after the signature;
 * manager kinds go on to the list's root key or to a certificate checked against it. Nothing here
 * changes the lists or spends the challenge: the caller does both.
 */
#include "devnode/list_proofs.h"

#include <algorithm>
#include <string>

#include "cloudproto/list_purpose.h"
#include "vsync/keys/key_rendezvous.h"
#include "vsync/realm/member_keys.h"

namespace tavry::devnode {

namespace {

base::Error Refuse(const std::string& why) { return base::Error::New("devnode: " + why); }

std::string_view Raw(const gob::Bytes& bytes) {
  return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Zero-fills what a short input leaves open and cuts a long one, so it cannot fail. AnswerList
// refuses a list id or subject that is not 32 bytes on its own.
vsync::PubKey KeyOf(const gob::Bytes& bytes) {
  vsync::PubKey key{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), key.size()), key.begin());
  return key;
}

bool CertifiedManager(const cloudproto::BlobReq& req, const ListKey& root) {
  return req.manager_cert.size() == 64 &&
         vsync::VerifyManagerCert(root, KeyOf(req.list), KeyOf(req.signer), req.manager_until,
                                  req.manager_cert);
}

bool MarkKind(std::string_view kind) {
  return kind == "list-protect" || kind == "list-unprotect" || kind == "list-unmanager";
}

}  // namespace

bool ManagerKind(std::string_view kind) {
  for (std::string_view managed :
       {"list-deliver", "list-grant", "list-retag", "list-read", "list-doc-get", "list-doc-put",
        "list-remove", "list-box-open", "list-box-close"}) {
    if (kind == managed) return true;
  }
  return MarkKind(kind);
}

bool OwnKind(std::string_view kind) {
  return kind == "list-mine" || kind == "list-take" || kind == "list-join";
}

base::Result<void> AdmitListRequest(const cloudproto::BlobReq& req, base::ByteSpan challenge,
                                    const OrgLists& lists, const ListKey& list, int64_t now_ms) {
  const std::string& kind = req.kind;
  if (!ManagerKind(kind) && !OwnKind(kind)) return base::Ok();
  if (req.signer.size() != 32 || req.list_proof.size() != 64) {
    return Refuse("a " + kind + " needs a signer's proof over this link's challenge");
  }
  if (challenge.empty()) {
    return Refuse("this link's challenge answered a request already; ask for another");
  }
  const std::string purpose = cloudproto::ListPurpose(kind, Raw(req.list), Raw(req.subject));
  if (!vsync::VerifyProofWith(req.signer, purpose, challenge, req.list_proof).ok()) {
    return Refuse("the proof of this " + kind + " does not verify");
  }
  if (OwnKind(kind)) return base::Ok();
  const ListKey root = lists.Root(list);
  // Reading as many bytes as the root holds relies on the signer's size having been checked above.
  if (std::equal(root.begin(), root.end(), req.signer.begin())) return base::Ok();
  if (!CertifiedManager(req, root) || lists.IsUnmanaged(list, KeyOf(req.signer))) {
    return Refuse("only a manager of this list may send a " + kind);
  }
  // The end is exclusive: a certificate until 1000 is refused at 1000. It is compared only after
  // the certificate verified, because until then it is just the sender's claim.
  if (now_ms >= req.manager_until) return Refuse("the manager certificate ended");
  // The list's own key returned above, so whoever gets here is a certified member.
  if (MarkKind(kind) || (kind == "list-remove" && lists.IsProtected(list, KeyOf(req.subject)))) {
    return Refuse("only the list's key may send this " + kind);
  }
  return base::Ok();
}

}  // namespace tavry::devnode
