// How a bucket client names its bucket and proves its rights on every request.
#include <algorithm>

#include "reconcile/bucketpeer/cloud_blob_peer.h"

namespace tavry::reconcile {

namespace {

std::vector<uint8_t> Sig(const std::array<uint8_t, 64>& sig) {
  return std::vector<uint8_t>(sig.begin(), sig.end());
}

}  // namespace

bool SignedKind(std::string_view kind) {
  static constexpr std::string_view kSigned[] = {"put",    "drop",   "move",   "grant",
                                                 "delete", "expire", "forget", "putmany"};
  return std::find(std::begin(kSigned), std::end(kSigned), kind) != std::end(kSigned);
}

// The admin keys swap when the bucket still records the previous one: the node checks the
// presented key against the bucket's name, so the key it knows goes first.
// A proof signs the purpose and the link's nonce, never the request's body, so each key's proof
// of one purpose serves every request on the link: it is made once.
std::vector<uint8_t> CloudBlobPeer::ProofBy(char which, std::span<const uint8_t, 64> priv,
                                            const std::string& purpose,
                                            const std::vector<uint8_t>& nonce) {
  std::string slot = which + purpose;
  slot.push_back('\0');
  slot.append(nonce.begin(), nonce.end());
  base::MutexLock lock(proofs_mu_);
  auto [it, fresh] = proofs_.try_emplace(std::move(slot));
  if (fresh) {
    // Any Ed25519 pair proves in the rendezvous proof's layout; the pair's public half is the
    // private key's last 32 bytes.
    vsync::RendezvousKey signer{vsync::PubKey{}, base::SecretArray<64>(priv)};
    std::copy(priv.begin() + 32, priv.end(), signer.pub.begin());
    it->second = Sig(signer.Prove(purpose, nonce));
  }
  return it->second;
}

void CloudBlobPeer::SignAdminAndDevice(cp::BlobReq& req, std::string_view proof_kind,
                                       const std::vector<uint8_t>& nonce) {
  const vsync::AdminKeyPair* presented = &*bucket_.admin;
  const vsync::AdminKeyPair* second = bucket_.prev_admin ? &*bucket_.prev_admin : nullptr;
  if (second != nullptr && bucket_.admin_pub.size() == 32 &&
      std::equal(second->pub.begin(), second->pub.end(), bucket_.admin_pub.begin())) {
    std::swap(presented, second);
  }
  const std::string admin_purpose = "admin:" + std::string(proof_kind);
  req.admin_pub.assign(presented->pub.begin(), presented->pub.end());
  req.admin_proof = ProofBy(presented == &*bucket_.admin ? 'a' : 'p', presented->priv.span(),
                            admin_purpose, nonce);
  if (second != nullptr) {
    req.prev_admin_proof =
        ProofBy(second == &*bucket_.admin ? 'a' : 'p', second->priv.span(), admin_purpose, nonce);
  }
  if (bucket_.device_priv) {
    const base::SecretArray<64>& priv = *bucket_.device_priv;
    req.device.assign(bucket_.device.begin(), bucket_.device.end());
    req.device_pub.assign(priv.begin() + 32, priv.end());
    req.device_sig = ProofBy('d', priv.span(), "device:" + std::string(proof_kind), nonce);
  }
}

base::Result<cp::BlobResp> CloudBlobPeer::Roundtrip(std::string_view proof_kind, cp::BlobReq req,
                                                    const MoveDest* dest) {
  req.rendezvous = bucket_.key ? cp::Rendezvous{bucket_.key->ID()} : bucket_.rendezvous;
  req.bucket_admin = bucket_.admin_pub;
  req.expires_at = expires_at_;
  req.group = bucket_.group;
  req.no_poke = quiet_;
  const bool signed_kind = SignedKind(proof_kind);
  if (signed_kind && bucket_.key) {
    std::vector<uint8_t> nonce = link_->Challenge();
    if (!nonce.empty()) {
      req.proof = ProofBy('r', bucket_.key->priv.span(), std::string(proof_kind), nonce);
    }
  }
  if (signed_kind && bucket_.admin) {
    std::vector<uint8_t> nonce = link_->NonceHeld();
    if (!nonce.empty()) SignAdminAndDevice(req, proof_kind, nonce);
  }
  if (proof_kind == "move" && dest != nullptr) {
    std::vector<uint8_t> nonce = link_->NonceHeld();
    if (!nonce.empty()) {
      req.dest_admin_pub = dest->bucket_admin;
      req.dest_proof = Sig(dest->key.Prove(
          vsync::MoveIntoPurpose(req.rendezvous, req.dest, vsync::NoteID(req.note)), nonce));
    }
  }
  return link_->Exchange(req);
}

}  // namespace tavry::reconcile
