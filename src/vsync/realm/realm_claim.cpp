/*
 * Verifies an organisation's claim on a vault and answers the organisation key it proves. The
 * claim's size selects one of four forms: signed directly or through a certified claimer key, each
 * by generation 0 or by a later generation whose key generation 0 certified. Replacement of claims
 * and the identity space both build on that verified key. RealmClaimRules offers the same
 * functions as methods.
 */
#include "vsync/realm/realm_claim.h"

#include <sodium.h>

#include <algorithm>

#include "vsync/realm/claim_format.h"
#include "vsync/realm/internal/realm_internal.h"

namespace tavry::vsync {
namespace cf = claim_format;
namespace {

constexpr uint8_t kZero = 0;

// REQUIRES: at least 32 bytes from `at` on; nothing is checked here, so callers settle the claim's
// form first.
PubKey KeyAt(base::ByteSpan claim, size_t at) {
  PubKey key;
  std::copy_n(claim.begin() + at, key.size(), key.begin());
  return key;
}

// The generation of a claim of known shape: 0 for forms A and B.
uint32_t ClaimGeneration(base::ByteSpan claim) {
  return cf::IsGenForm(claim) ? cf::ReadGen(claim) : 0;
}

std::optional<PubKey> VerifyOwnClaim(base::ByteSpan claim, const VaultID& vault) {
  // The key comes from the claim itself, so success shows only that its holder signed for this
  // vault. Whether it is the expected organisation is for the caller to compare.
  if (!base::Ed25519Verify(claim.subspan(cf::kARealm, 32), cf::ClaimMessage(vault),
                           claim.subspan(cf::kASig, 64))) {
    return std::nullopt;
  }
  return KeyAt(claim, cf::kARealm);
}

// The certificate by `certifier` over the claimer key and until time, and the claimer's
// signature over M1; the until time must not be before the claim time (equal passes).
bool CertifiedSignature(base::ByteSpan claim, base::ByteSpan certifier,
                        const cf::CertifiedFields& at, const VaultID& vault) {
  // With a claim time of 100, an until time of 100 passes and 99 fails. Both times come from the
  // claim and no clock is read, so expiry against the present is not decided here.
  if (cf::ReadTime(claim, at.until) < cf::ReadTime(claim, at.time)) return false;
  base::ByteSpan claimer_key = claim.subspan(at.claimer, 32);
  // Two signatures form the path: the certifier vouches for the claimer key and until time, then
  // that key signs the vault and claim time. Both messages take the time bytes as they stand in
  // the claim.
  return base::Ed25519Verify(certifier,
                             cf::ClaimCertMessage(claimer_key, claim.subspan(at.until, 8)),
                             claim.subspan(at.cert, 64)) &&
         base::Ed25519Verify(claimer_key, cf::TimedClaimMessage(vault, claim.subspan(at.time, 8)),
                             claim.subspan(at.sig, 64));
}

}  // namespace

namespace internal {

std::optional<PubKey> VerifyCertifiedClaim(base::ByteSpan claim, const VaultID& vault) {
  if (claim.size() != cf::kFormB) return std::nullopt;
  if (!CertifiedSignature(claim, claim.subspan(cf::kARealm, 32), cf::kFormBFields, vault)) {
    return std::nullopt;
  }
  return KeyAt(claim, cf::kARealm);
}

std::optional<PubKey> VerifyGenClaim(base::ByteSpan claim, const VaultID& vault) {
  // Generation 0 has its own forms without a generation field, so a claim in this form that states
  // 0 is refused.
  if (!cf::IsGenForm(claim) || cf::ReadGen(claim) == 0) return std::nullopt;
  base::ByteSpan realm_key = claim.subspan(cf::kRCRealm, 32);
  base::ByteSpan gen_key = claim.subspan(cf::kRCGenKey, 32);
  if (!base::Ed25519Verify(realm_key,
                           cf::GenCertMessage(realm_key, claim.subspan(cf::kRCGen, 4), gen_key),
                           claim.subspan(cf::kRCGenCert, 64))) {
    return std::nullopt;
  }
  bool signed_ok =
      claim.size() == cf::kFormC
          ? base::Ed25519Verify(gen_key, cf::ClaimMessage(vault), claim.subspan(cf::kCSig, 64))
          : CertifiedSignature(claim, gen_key, cf::kFormDFields, vault);
  if (!signed_ok) return std::nullopt;
  // Answers the organisation key and not the generation's, so claims of different generations
  // compare equal in LaterClaim.
  return KeyAt(claim, cf::kRCRealm);
}

}  // namespace internal

std::optional<PubKey> VerifyRealmClaim(base::ByteSpan claim, const VaultID& vault) {
  switch (claim.size()) {
    case cf::kFormC:
    case cf::kFormD:
      return internal::VerifyGenClaim(claim, vault);
    case cf::kFormB:
      return internal::VerifyCertifiedClaim(claim, vault);
    case cf::kFormA:
      return VerifyOwnClaim(claim, vault);
    default:
      return std::nullopt;
  }
}

std::optional<PubKey> ClaimSigner(base::ByteSpan claim) {
  // Verifies no signature: this is the key the claim states. For the certified forms it is the
  // certifying key, not the claimer's.
  if (cf::IsGenForm(claim)) return KeyAt(claim, cf::kRCGenKey);
  if (claim.size() == cf::kFormA || claim.size() == cf::kFormB) return KeyAt(claim, cf::kARealm);
  return std::nullopt;
}

bool LaterClaim(base::ByteSpan current, base::ByteSpan candidate, const VaultID& vault) {
  std::optional<PubKey> offered = VerifyRealmClaim(candidate, vault);
  if (!offered) return false;
  std::optional<PubKey> held = VerifyRealmClaim(current, vault);
  // A held claim that does not verify, an empty one included, gives way to any offered claim that
  // does.
  if (!held) return true;
  if (sodium_memcmp(held->data(), offered->data(), held->size()) != 0) return false;
  // Strictly greater, so offering the same generation again changes nothing: over a held
  // generation 2, 3 replaces it and 2 does not. Forms without a generation count as 0, so any
  // verified later generation replaces them.
  return ClaimGeneration(candidate) > ClaimGeneration(current);
}

std::array<uint8_t, 16> IdentitySpaceOf(base::ByteSpan claim, const VaultID& vault) {
  std::optional<PubKey> realm = VerifyRealmClaim(claim, vault);
  // Without a valid claim the vault's own id is its space; with one, all vaults of the
  // organisation share a single space.
  return realm ? RealmIdentity(*realm) : vault;
}

std::array<uint8_t, 16> RealmIdentity(base::ByteSpan key) {
  // The label and zero byte keep this digest apart from the fingerprint's over the same key. Only
  // the first 16 of its 32 bytes are kept, the length of a vault id.
  auto digest = base::Sha256Parts({base::Bytes("tavry/realm-identity/v1"), {&kZero, 1}, key});
  std::array<uint8_t, 16> id;
  std::copy_n(digest.begin(), id.size(), id.begin());
  return id;
}

std::string RealmFingerprint(base::ByteSpan key) {
  return base::Hex(
      base::Sha256Parts({base::Bytes("tavry/realm-fingerprint/v1"), {&kZero, 1}, key}));
}

std::optional<std::vector<uint8_t>> RealmClaimRules::VerifyRealmClaim(base::ByteSpan claim,
                                                                      const VaultID& vault) const {
  // The qualifier is needed: inside the class the bare name would find this method instead of the
  // free function.
  std::optional<PubKey> realm = vsync::VerifyRealmClaim(claim, vault);
  if (!realm) return std::nullopt;
  return std::vector<uint8_t>(realm->begin(), realm->end());
}

bool RealmClaimRules::LaterClaim(base::ByteSpan held, base::ByteSpan offered,
                                 const VaultID& vault) const {
  return vsync::LaterClaim(held, offered, vault);
}

std::array<uint8_t, 16> RealmClaimRules::IdentitySpaceOf(base::ByteSpan claim,
                                                         const VaultID& vault) const {
  return vsync::IdentitySpaceOf(claim, vault);
}

}  // namespace tavry::vsync
