/*
 * Derives Ed25519 keys from secret keys under fixed labels, and signs and checks proofs with them.
 * Prove and VerifyProofWith both build their message through ProofMessage, so a change there
 * affects both sides at once. SegmentKey feeds a bucket's private seed back through
 * DeriveRendezvousKey, which gives each segment number its own pair.
 */
#include "vsync/keys/key_rendezvous.h"

#include <fmt/format.h>

namespace tavry::vsync {
namespace {

constexpr std::string_view kProofLabel = "tavry/rendezvous-proof/v1";

// The zero bytes mark where the purpose ends. Without them, purpose "put" with data "x" and
// purpose "pu" with data "tx" would sign the same bytes. This holds as long as a purpose contains
// no zero byte.
std::vector<uint8_t> ProofMessage(std::string_view purpose, base::ByteSpan data) {
  const uint8_t zero = 0;
  return base::Concat(
      {base::Bytes(kProofLabel), {&zero, 1}, base::Bytes(purpose), {&zero, 1}, data});
}

RendezvousKey FromSeed(const base::Key32& seed) {
  base::Ed25519Pair pair = base::Ed25519FromSeed(seed.span());
  return {pair.pub, pair.priv};
}

}  // namespace

std::array<uint8_t, 64> RendezvousKey::Prove(std::string_view purpose, base::ByteSpan data) const {
  return base::Ed25519Sign(priv.span(), ProofMessage(purpose, data));
}

RendezvousKey DeriveRendezvousKey(const base::Key32& key) {
  return FromSeed(base::HmacSha256(key, {base::Bytes("tavry/rendezvous/v3")}));
}

base::Result<void> VerifyProofWith(base::ByteSpan pub, std::string_view purpose,
                                   base::ByteSpan data, base::ByteSpan signature) {
  // Prove signs empty data without complaint, but such a proof is refused here before the
  // signature is looked at.
  if (pub.size() != 32 || data.empty()) {
    return base::Error::New("vsync: this rendezvous is not a verification key");
  }
  if (!base::Ed25519Verify(pub, ProofMessage(purpose, data), signature)) {
    return base::Error::New("vsync: the proof does not verify");
  }
  return base::Ok();
}

Hash32 BucketID(base::ByteSpan admin_pub, const Hash32& rendezvous) {
  if (admin_pub.size() != 32) return rendezvous;
  return base::Sha256Parts({base::Bytes("tavry/bucket/v1"), rendezvous, admin_pub});
}

AdminKeyPair AdminKeyFrom(const base::Key32& master) {
  base::Key32 seed = base::HmacSha256(master, {base::Bytes("tavry/bucket-admin/v1")});
  base::Ed25519Pair pair = base::Ed25519FromSeed(seed.span());
  return {pair.pub, pair.priv};
}

RendezvousKey SegmentKey(const RendezvousKey& bucket, int64_t n) {
  if (n <= 0) return bucket;
  // The first half of the private key is the seed, so segment keys cannot be worked out from the
  // public id.
  std::span<const uint8_t> seed(bucket.priv.data(), 32);
  std::string label = fmt::format("tavry/segment/v1/{}", n);
  return DeriveRendezvousKey(base::HmacSha256(seed, {base::Bytes(label)}));
}

// The destination comes first in the text although the source is the first parameter.
std::string MoveIntoPurpose(const Hash32& source, const Hash32& destination, const NoteID& note) {
  return "move-into:" + base::Hex(destination) + ":" + base::Hex(source) + ":" + base::Hex(note);
}

}  // namespace tavry::vsync
