// An organisation (a realm) at one generation, and every key of that generation. Each generation
// has a random 32-byte seed; each of its keys is HMAC-SHA256 of the seed over a fixed label (above
// generation 0 the label is followed by a zero byte, "tavry/realm/gen/v1", a zero byte and the
// generation, 4 bytes big-endian). Generation 0 names the organisation for good: the public half of
// its signing key is the organisation key, the public half of its list key the list id. Later
// generations carry those two names and, where the holder has it, the root seed (generation 0's),
// whose signing key certifies each later generation's signing key.
//
//   Realm founding{base::Key32(seed), 0};
//   std::vector<uint8_t> claim = founding.ClaimVault(vault);   // 96 bytes
//   TAVRY_ASSIGN_OR_RETURN(Realm next, founding.NextGeneration());
//   next.ClaimVault(vault);                                    // 199 bytes, "RC" version 2
//
// Nothing is cached: every call derives its keys afresh (the names of generation 0 derive two
// Ed25519 keys); callers that need a key often keep it.
//
// Thread safety: a plain value; every operation may run on any thread at once.
#ifndef TAVRY_VSYNC_REALM_REALM_H_
#define TAVRY_VSYNC_REALM_REALM_H_

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/key_rendezvous.h"

namespace tavry::vsync {

using Signature = std::array<uint8_t, 64>;

// The organisation document keeps the organisation generation in the upper 16 bits of its own
// 32-bit generation, so no organisation generation lies above this one.
inline constexpr uint32_t kLastRealmGeneration = 65535;
inline const base::Error ErrNoGenerationAfterLast =
    base::Error::New("vsync: the realm has no generation after 65535");

// The organisation's two stable names (JSON "realm" and "list").
struct RealmNames {
  PubKey realm{};  // the organisation key: the public half of generation 0's SignKey
  PubKey list{};   // the list id: the public half of generation 0's ListKey

  friend bool operator==(const RealmNames&, const RealmNames&) = default;
};

struct Realm {
  base::Key32 seed;  // this generation's secret seed
  uint32_t gen = 0;  // 0 for the organisation's first generation
  RealmNames names;  // read only above generation 0 (generation 0 computes its own)
  base::Key32 root;  // generation 0's seed; all zero when not held; not read at generation 0

  bool Generation0() const { return gen == 0; }

  // The organisation key as a new byte string, and as an array.
  std::vector<uint8_t> ID() const;
  PubKey ID32() const;
  // The list id, the same for every generation.
  PubKey ListID() const;

  // This generation's Ed25519 signing key (seed then public half) and its public half.
  base::SecretArray<64> SignKey() const;
  PubKey SignPub() const;
  // This generation's list signing key (Ed25519): list requests and manager certificates.
  base::SecretArray<64> ListKey() const;
  // This generation's list-tag box pair (X25519); it changes with the generation.
  base::X25519Pair TagKey() const;
  // This generation's owners' box pair (X25519).
  base::X25519Pair OwnersBoxKey() const;
  // The pair that may destroy the 32-byte `bucket` at its relay node: DeriveRendezvousKey of
  // HMAC(derive("tavry/realm/destroy/v1"), bucket). Each bucket of each generation has its own.
  RendezvousKey DestroyKey(const Hash32& bucket) const;

  // The next generation: a fresh seed, the same names, and the root seed (this seed when moving
  // from generation 0, else this `root`, all zero when absent). ErrNoGenerationAfterLast at
  // generation 65535.
  base::Result<Realm> NextGeneration() const;
  // Generation 0's signature over "tavry/realm/gen-cert/v1", a zero byte, the organisation key,
  // the generation and SignPub; nothing when the root seed is not held. At generation 0 it
  // certifies generation 0's own key.
  std::optional<Signature> GenCert() const;
  // The claim on `vault`: 96 bytes at generation 0, the 199-byte "RC" version 2 form above; empty
  // above generation 0 without the root seed.
  std::vector<uint8_t> ClaimVault(const VaultID& vault) const;

  // The key of the organisation document sealed under document generation `doc_gen` (whose upper
  // 16 bits are this realm's generation).
  base::Key32 DocKey(uint32_t doc_gen) const;
  // The list key's signature over "tavry/realm/manager-cert/v1", a zero byte, the list id,
  // `member_key` and `until` (8 bytes big-endian): 100 bytes in all.
  Signature ManagerCert(const PubKey& member_key, int64_t until) const;
  // The signing key's signature over "tavry/realm/claim-cert/v1", a zero byte, `claim_pub` as
  // given and `until` (8 bytes big-endian).
  Signature ClaimCert(base::ByteSpan claim_pub, int64_t until) const;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_REALM_H_
