// The keys and ids that name relay buckets and prove requests to them. A proof is an Ed25519
// signature over "tavry/rendezvous-proof/v1", a zero byte, the purpose, a zero byte and the data.
//
//   RendezvousKey rk = DeriveRendezvousKey(scope_key);
//   auto proof = rk.Prove("put", nonce);
//   VerifyProofWith(rk.Pub, "put", nonce, proof);   // ok
#ifndef TAVRY_VSYNC_KEYS_KEY_RENDEZVOUS_H_
#define TAVRY_VSYNC_KEYS_KEY_RENDEZVOUS_H_

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/crypto.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

struct RendezvousKey {
  PubKey pub{};
  base::SecretArray<64> priv;  // seed followed by public key

  // The rendezvous id: the public key.
  Hash32 ID() const { return pub; }
  // The 64-byte proof of `data` for `purpose`.
  std::array<uint8_t, 64> Prove(std::string_view purpose, base::ByteSpan data) const;
};

// The Ed25519 pair of HMAC(key, "tavry/rendezvous/v3").
RendezvousKey DeriveRendezvousKey(const base::Key32& key);

// "vsync: this rendezvous is not a verification key" for a key other than 32 bytes or empty data;
// "vsync: the proof does not verify" for a bad or wrongly sized signature.
base::Result<void> VerifyProofWith(base::ByteSpan pub, std::string_view purpose,
                                   base::ByteSpan data, base::ByteSpan signature);

// SHA-256 over "tavry/bucket/v1", the rendezvous id and a 32-byte admin key; the rendezvous id
// itself for an admin key of any other length.
Hash32 BucketID(base::ByteSpan admin_pub, const Hash32& rendezvous);

// The bucket-admin pair of a master: Ed25519 of HMAC(master, "tavry/bucket-admin/v1").
struct AdminKeyPair {
  PubKey pub{};
  base::SecretArray<64> priv;
};
AdminKeyPair AdminKeyFrom(const base::Key32& master);

// Segment n (n >= 1) of a bucket: DeriveRendezvousKey of HMAC(the bucket key's seed,
// "tavry/segment/v1/" n). For n <= 0 the bucket key itself.
RendezvousKey SegmentKey(const RendezvousKey& bucket, int64_t n);

// "move-into:" destination ":" source ":" note, in lower-case hex.
std::string MoveIntoPurpose(const Hash32& source, const Hash32& destination, const NoteID& note);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_KEYS_KEY_RENDEZVOUS_H_
