// Checking an organisation's claim on a vault (the four forms are in claim_format.h), which claim
// supersedes which, and the identity space and fingerprint an organisation key gives.
//
//   std::optional<PubKey> realm = VerifyRealmClaim(claim, vault);   // nothing: no organisation's
//   auto space = IdentitySpaceOf(claim, vault);                      // the vault id without one
//
// No clock is consulted: a certified claim stays valid after its certificate's end. A valid claim
// proves only that the organisation key certified its signer; whether a generation belongs to the
// organisation's chain is the chain's business (realm_chain.h).
//
// Thread safety: pure functions; any thread, at once.
#ifndef TAVRY_VSYNC_REALM_REALM_CLAIM_H_
#define TAVRY_VSYNC_REALM_REALM_CLAIM_H_

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/crypto.h"
#include "vsync/ids/ids.h"
#include "vsync/keys/key_scopes.h"

namespace tavry::vsync {

// The organisation key of `claim` when it is a valid claim of any form on `vault`; nothing for
// any other length or shape, a bad signature, an "RC" claim of generation 0, or a certified claim
// made after its certificate's end.
std::optional<PubKey> VerifyRealmClaim(base::ByteSpan claim, const VaultID& vault);

// The key whose signature a claim rests on, without checking any signature: the generation's
// signing key (bytes 39 to 71) of forms C and D, the organisation key (bytes 0 to 32) of 96 or
// 208 bytes; nothing for any other shape.
std::optional<PubKey> ClaimSigner(base::ByteSpan claim);

// Whether `candidate` supersedes `current` on `vault`: the candidate must verify; an invalid
// current claim is then always superseded; otherwise both must name the same organisation
// (compared in constant time) and the candidate be of a higher generation.
bool LaterClaim(base::ByteSpan current, base::ByteSpan candidate, const VaultID& vault);

// RealmIdentity of the organisation of a valid claim, else the vault id itself.
std::array<uint8_t, 16> IdentitySpaceOf(base::ByteSpan claim, const VaultID& vault);

// The first 16 bytes of SHA-256 over "tavry/realm-identity/v1", a zero byte and `key` (any length).
std::array<uint8_t, 16> RealmIdentity(base::ByteSpan key);
// SHA-256 over "tavry/realm-fingerprint/v1", a zero byte and `key`, in 64 lower-case hex digits.
std::string RealmFingerprint(base::ByteSpan key);

// The keyring's questions about claims, answered by the functions above.
class RealmClaimRules final : public RealmClaims {
 public:
  std::optional<std::vector<uint8_t>> VerifyRealmClaim(base::ByteSpan claim,
                                                       const VaultID& vault) const override;
  bool LaterClaim(base::ByteSpan held, base::ByteSpan offered, const VaultID& vault) const override;
  std::array<uint8_t, 16> IdentitySpaceOf(base::ByteSpan claim,
                                          const VaultID& vault) const override;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_REALM_CLAIM_H_
