// The claim forms that only a generation above 0 or a certified claimer makes.
#include "vsync/realm/claim_format.h"
#include "vsync/realm/internal/realm_internal.h"

namespace tavry::vsync::internal {
namespace cf = claim_format;

// Gives an empty vector when the realm holds no generation certificate. Otherwise the parts add up
// to form C: 3 + 32 + 4 + 32 + 64 + 64 = 199 bytes.
std::vector<uint8_t> ClaimGen(const Realm& realm, const VaultID& vault) {
  std::optional<Signature> cert = realm.GenCert();
  if (!cert) return {};
  const uint8_t head[] = {'R', 'C', cf::kVersionC};
  PubKey realm_key = realm.ID32();
  auto gen = base::BigEndian32(realm.gen);
  base::Ed25519Pair signer = SignPair(realm);
  Signature sig = base::Ed25519Sign(signer.priv.span(), cf::ClaimMessage(vault));
  return base::Concat({head, realm_key, gen, signer.pub, *cert, sig});
}

// The key and certificates go in as given, without a length check: gen_key must be 32 bytes and
// each certificate 64 for the total to reach form D's 311.
std::vector<uint8_t> ClaimAsGen(std::span<const uint8_t, 64> claimer, uint32_t gen,
                                base::ByteSpan gen_key, int64_t until, int64_t claim_time,
                                const PubKey& realm_key, base::ByteSpan gen_cert,
                                base::ByteSpan claim_cert, const VaultID& vault) {
  const uint8_t head[] = {'R', 'C', cf::kVersionD};
  auto gen_bytes = base::BigEndian32(gen);
  auto until_bytes = base::BigEndian64(uint64_t(until));
  auto time_bytes = base::BigEndian64(uint64_t(claim_time));
  // The upper half of the 64-byte private key is its public key.
  base::ByteSpan claimer_pub = claimer.subspan<32, 32>();
  // The signature covers the same time bytes that go into the claim; `until` is covered by the
  // claim certificate instead.
  Signature sig = base::Ed25519Sign(claimer, cf::TimedClaimMessage(vault, time_bytes));
  return base::Concat({head, realm_key, gen_bytes, gen_key, gen_cert, claim_cert, until_bytes,
                       claimer_pub, time_bytes, sig});
}

}  // namespace tavry::vsync::internal
