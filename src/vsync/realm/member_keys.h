// The keys a member derives from a secret of their own and the organisation's list id, the
// checks of the certificates an owner makes for managers (Realm::ManagerCert, Realm::ClaimCert),
// and the claims an administrator makes with a certified claim key.
//
//   base::X25519Pair box = MemberBoxKey(root_secret, realm_list_id);       // opens their grants
//   AdminClaimer admin{AdminClaimKey(root_secret, list_id), realm_key, 0, {}, {}, cert, until};
//   std::vector<uint8_t> claim = admin.ClaimVault(vault);                   // 208 bytes
//
// Every derivation is HMAC-SHA256 keyed by the secret over a label, a zero byte and the 32-byte
// id; none fails. Thread safety: pure functions; an AdminClaimer is a plain value (its clock must
// be callable from the calling thread).
#ifndef TAVRY_VSYNC_REALM_MEMBER_KEYS_H_
#define TAVRY_VSYNC_REALM_MEMBER_KEYS_H_

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "base/crypto.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

// The member box pair (X25519) of label "tavry/realm/member-box/v1": grants are sealed to it.
base::X25519Pair MemberBoxKey(const base::Key32& secret, const PubKey& id);

// The invitation inbox's keys, from the SHA-256 of the invitation secret and the list id: the
// inbox's Ed25519 signing key ("tavry/realm/invite-box-sign/v1") and the X25519 pair deliveries
// are sealed to before the member's box key is known ("tavry/realm/invite-box-seal/v1").
struct InviteBoxKeyset {
  base::SecretArray<64> sign;
  base::X25519Pair seal;
};
InviteBoxKeyset InviteBoxKeys(const base::Key32& secret, const PubKey& id);

// An administrator's Ed25519 claim key ("tavry/realm/admin-claim/v1"); its public half is the
// last 32 bytes.
base::SecretArray<64> AdminClaimKey(const base::Key32& secret, const PubKey& id);

// Whether `cert` is the signature of the list key whose public half is `list_root` (a chain
// link's `root` at the grant's generation) over the manager certificate of `member_key` until
// `until` for the list `list_id`.
bool VerifyManagerCert(const PubKey& list_root, const PubKey& list_id, const PubKey& member_key,
                       int64_t until, base::ByteSpan cert);
// Whether `cert` is the signature of the generation signing key `gen_sign_pub` over the claim
// certificate of `claim_pub` until `until`.
bool VerifyClaimCert(const PubKey& gen_sign_pub, base::ByteSpan claim_pub, int64_t until,
                     base::ByteSpan cert);

// The certified claim (208 bytes with a 32-byte organisation key and a 64-byte certificate): the
// organisation key, the certificate, its end, the claim key's public half, the claim time and the
// claim key's signature over "tavry/realm-claim/v1", a zero byte, the vault and the time. The
// inputs are not checked.
std::vector<uint8_t> ClaimVaultAs(std::span<const uint8_t, 64> claim_key, base::ByteSpan realm_key,
                                  base::ByteSpan cert, int64_t until, const VaultID& vault,
                                  int64_t claim_time);

// An administrator's claim signer.
struct AdminClaimer {
  base::SecretArray<64> key;      // the administrator's Ed25519 claim key
  std::vector<uint8_t> realm;     // the organisation key
  uint32_t gen = 0;               // 0: the organisation key made `cert`; else the generation
  std::vector<uint8_t> gen_key;   // that generation's signing public key
  std::vector<uint8_t> gen_cert;  // its generation certificate
  std::vector<uint8_t> cert;      // the claim certificate (64 bytes)
  int64_t until = 0;              // the certificate's end
  std::function<int64_t()> now;   // milliseconds since the epoch; the wall clock when empty

  // The certified claim at generation 0, else the "RC" version 3 claim of `gen`; never fails.
  std::vector<uint8_t> ClaimVault(const VaultID& vault) const;
};

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_MEMBER_KEYS_H_
