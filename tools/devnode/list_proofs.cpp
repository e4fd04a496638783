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

}  // namespace

bool ManagerKind(std::string_view kind) {
  return kind == "list-deliver" || kind == "list-grant" || kind == "list-retag";
}

bool InboxKind(std::string_view kind) { return kind == "list-mine" || kind == "list-take"; }

base::Result<void> AdmitListRequest(const cloudproto::BlobReq& req, base::ByteSpan challenge,
                                    const ListKey& root, int64_t now_ms) {
  const std::string& kind = req.kind;
  if (!ManagerKind(kind) && !InboxKind(kind)) return base::Ok();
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
  if (InboxKind(kind)) return base::Ok();
  if (std::equal(root.begin(), root.end(), req.signer.begin())) return base::Ok();
  if (!CertifiedManager(req, root)) {
    return Refuse("only a manager of this list may send a " + kind);
  }
  if (now_ms >= req.manager_until) return Refuse("the manager certificate ended");
  return base::Ok();
}

}  // namespace tavry::devnode
