/*
 * Decides whether a bucket request carries the signatures its kind calls for. AdmitRequest first
 * settles the kind to be proved, lets unsigned kinds through, then checks the bucket's key, the
 * admin key, the device and a move's destination in that order, stopping at the first refusal. Its
 * checks go through ProofsSeen, which spares repeated signature work.
 */
#include "devnode/bucket_proofs.h"

#include <algorithm>

#include "vsync/keys/key_rendezvous.h"

namespace tavry::devnode {

namespace {

// A connection's distinct keys and purposes are few; past this many, proofs are checked each time.
constexpr size_t kProofsKept = 256;

bool Signed(std::string_view kind) {
  static constexpr std::string_view kSigned[] = {"put",    "drop",   "move",   "grant",
                                                 "delete", "expire", "forget", "putmany"};
  return std::find(std::begin(kSigned), std::end(kSigned), kind) != std::end(kSigned);
}

bool AdminGuarded(std::string_view kind) {
  return kind == "forget" || kind == "drop" || kind == "move" || kind == "expire" ||
         kind == "grant" || kind == "delete";
}

base::Error Refuse(const std::string& why) { return base::Error::New("devnode: " + why); }

}  // namespace

// The nonce is not part of the remembered slot, so one ProofsSeen must serve one connection and
// its one nonce. Failures are not remembered and are checked anew each time.
bool ProofsSeen::Verifies(base::ByteSpan pub, const std::string& purpose, base::ByteSpan nonce,
                          base::ByteSpan sig) {
  std::string slot(pub.begin(), pub.end());
  slot += purpose;
  slot.push_back('\0');
  slot.append(sig.begin(), sig.end());
  if (seen_.contains(slot)) return true;
  if (!vsync::VerifyProofWith(pub, purpose, nonce, sig).ok()) return false;
  if (seen_.size() < kProofsKept) seen_.insert(std::move(slot));
  return true;
}

std::string ProofKindOf(const cp::BlobReq& req) {
  // A chunk of 4195304 bytes sent as pieces of 4194304 and 1000 ends with offset 4194304 + 1000 ==
  // size, so the last piece is proved as "put". The first piece stays "putpart", which is not a
  // signed kind.
  if (req.kind == "putpart" && req.size > 0 &&
      req.offset + static_cast<int64_t>(req.chunk.size()) == req.size) {
    return "put";
  }
  return req.kind;
}

cp::Rendezvous BucketOf(const cp::BlobReq& req) {
  return cp::Rendezvous{vsync::BucketID(req.bucket_admin, req.rendezvous)};
}

base::Result<void> AdmitRequest(const cp::BlobReq& req, base::ByteSpan nonce, ProofsSeen& seen) {
  auto Verifies = [&](base::ByteSpan pub, const std::string& purpose, base::ByteSpan data,
                      base::ByteSpan sig) { return seen.Verifies(pub, purpose, data, sig); };
  const std::string kind = ProofKindOf(req);
  if (!Signed(kind)) return base::Ok();
  if (!Verifies(req.rendezvous, kind, nonce, req.proof)) {
    return Refuse("a " + kind + " needs a proof of the bucket's key over this connection's nonce");
  }
  if (req.bucket_admin.size() == 32 && AdminGuarded(kind)) {
    const std::string purpose = "admin:" + kind;
    // AdminProof counts only when the request's admin key equals the bucket's. Otherwise, or when
    // it does not verify, PrevAdminProof may still prove the bucket's key.
    const bool presented = req.admin_pub == req.bucket_admin &&
                           Verifies(req.bucket_admin, purpose, nonce, req.admin_proof);
    if (!presented && !Verifies(req.bucket_admin, purpose, nonce, req.prev_admin_proof)) {
      return Refuse("a " + kind + " on this bucket needs a proof of its admin key");
    }
  }
  if (!req.device_sig.empty() &&
      (req.device.size() != 16 ||
       !Verifies(req.device_pub, "device:" + kind, nonce, req.device_sig))) {
    return Refuse("the device's signature on this request does not verify");
  }
  // The source key was proved above. The purpose here names source, destination and note, so the
  // proof fits this one move.
  if (kind == "move" &&
      !Verifies(req.dest, vsync::MoveIntoPurpose(req.rendezvous, req.dest, req.note), nonce,
                req.dest_proof)) {
    return Refuse("a move needs a proof of the destination's key");
  }
  return base::Ok();
}

}  // namespace tavry::devnode
