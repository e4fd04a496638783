// What the organisation records need of each other but do not offer: a generation's key
// derivation and names, and the claim forms that only certified signers make.
#ifndef TAVRY_VSYNC_REALM_INTERNAL_REALM_INTERNAL_H_
#define TAVRY_VSYNC_REALM_INTERNAL_REALM_INTERNAL_H_

#include <cstdint>
#include <optional>
#include <vector>

#include "base/crypto.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/realm.h"

namespace tavry::vsync::internal {

// HMAC-SHA256 keyed by the seed over `label`, followed above generation 0 by a zero byte,
// "tavry/realm/gen/v1", a zero byte and the generation (4 bytes big-endian).
base::Key32 Derive(const Realm& realm, base::ByteSpan label);
// At generation 0 the public halves of SignKey and ListKey; above it `names` as stored (all zero
// stays all zero).
RealmNames NamesOf(const Realm& realm);
// This generation's signing pair, derived once.
base::Ed25519Pair SignPair(const Realm& realm);
// Generation 0 as far as the holder can rebuild it: the realm itself at generation 0, else a
// realm of the root seed when it is held, else nothing.
std::optional<Realm> RootGeneration(const Realm& realm);
// The key of the owners' part of the organisation document: derive("tavry/realm/doc-owners/v1").
base::Key32 OwnersPartKey(const Realm& realm);

// "tavry/realm/manager-cert/v1", a zero byte, the list id, the member key and the end: 100 bytes.
std::vector<uint8_t> ManagerCertMessage(const PubKey& list_id, const PubKey& member_key,
                                        int64_t until);

// "tavry/realm/cont/v1", a zero byte and a link's hash: what a continuity signature covers.
std::vector<uint8_t> ContinuityMessage(const Hash32& link_hash);

// Form C (199 bytes) of this generation's claim on `vault`; empty without the root seed.
std::vector<uint8_t> ClaimGen(const Realm& realm, const VaultID& vault);
// Form D: "RC", 3, the given fields as they are, then the claimer's signature over M1 with
// `claim_time`. 311 bytes with a 32-byte generation key and 64-byte certificates.
std::vector<uint8_t> ClaimAsGen(std::span<const uint8_t, 64> claimer, uint32_t gen,
                                base::ByteSpan gen_key, int64_t until, int64_t claim_time,
                                const PubKey& realm_key, base::ByteSpan gen_cert,
                                base::ByteSpan claim_cert, const VaultID& vault);

// The organisation key of a valid form C or D claim on `vault`, else nothing.
std::optional<PubKey> VerifyGenClaim(base::ByteSpan claim, const VaultID& vault);
// The organisation key of a valid form B claim on `vault`, else nothing.
std::optional<PubKey> VerifyCertifiedClaim(base::ByteSpan claim, const VaultID& vault);

}  // namespace tavry::vsync::internal

#endif  // TAVRY_VSYNC_REALM_INTERNAL_REALM_INTERNAL_H_
