#include "vsync/realm/member_keys.h"

#include <algorithm>
#include <string_view>

#include "base/clock.h"
#include "vsync/realm/claim_format.h"
#include "vsync/realm/internal/realm_internal.h"

namespace tavry::vsync {
namespace {

constexpr uint8_t kZero = 0;

base::Key32 Labelled(const base::Key32& secret, std::string_view label, const PubKey& id) {
  return base::HmacSha256(secret, {base::Bytes(label), {&kZero, 1}, id});
}

base::X25519Pair BoxPair(base::Key32 priv) {
  base::X25519Pair pair;
  pair.priv = priv;
  pair.pub = base::X25519Base(priv.span()).value_or(PubKey{});  // never fails for the base point
  return pair;
}

base::SecretArray<64> Signer(const base::Key32& seed) {
  return base::Ed25519FromSeed(seed.span()).priv;
}

}  // namespace

base::X25519Pair MemberBoxKey(const base::Key32& secret, const PubKey& id) {
  return BoxPair(Labelled(secret, "tavry/realm/member-box/v1", id));
}

InviteBoxKeyset InviteBoxKeys(const base::Key32& secret, const PubKey& id) {
  return {Signer(Labelled(secret, "tavry/realm/invite-box-sign/v1", id)),
          BoxPair(Labelled(secret, "tavry/realm/invite-box-seal/v1", id))};
}

base::SecretArray<64> AdminClaimKey(const base::Key32& secret, const PubKey& id) {
  return Signer(Labelled(secret, "tavry/realm/admin-claim/v1", id));
}

bool VerifyManagerCert(const PubKey& list_root, const PubKey& list_id, const PubKey& member_key,
                       int64_t until, base::ByteSpan cert) {
  return base::Ed25519Verify(list_root, internal::ManagerCertMessage(list_id, member_key, until),
                             cert);
}

bool VerifyClaimCert(const PubKey& gen_sign_pub, base::ByteSpan claim_pub, int64_t until,
                     base::ByteSpan cert) {
  auto until_bytes = base::BigEndian64(uint64_t(until));
  return base::Ed25519Verify(gen_sign_pub, claim_format::ClaimCertMessage(claim_pub, until_bytes),
                             cert);
}

std::vector<uint8_t> ClaimVaultAs(std::span<const uint8_t, 64> claim_key, base::ByteSpan realm_key,
                                  base::ByteSpan cert, int64_t until, const VaultID& vault,
                                  int64_t claim_time) {
  auto until_bytes = base::BigEndian64(uint64_t(until));
  auto time_bytes = base::BigEndian64(uint64_t(claim_time));
  Signature sig = base::Ed25519Sign(claim_key, claim_format::TimedClaimMessage(vault, time_bytes));
  return base::Concat({realm_key, cert, until_bytes, claim_key.subspan<32, 32>(), time_bytes, sig});
}

std::vector<uint8_t> AdminClaimer::ClaimVault(const VaultID& vault) const {
  int64_t time = now ? now() : base::NowUnixMillis();
  if (gen == 0) return ClaimVaultAs(key.span(), realm, cert, until, vault, time);
  PubKey realm_key{};
  std::copy_n(realm.begin(), std::min(realm.size(), realm_key.size()), realm_key.begin());
  return internal::ClaimAsGen(key.span(), gen, gen_key, until, time, realm_key, gen_cert, cert,
                              vault);
}

}  // namespace tavry::vsync
