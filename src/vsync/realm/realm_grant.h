// What an owner hands a manager (RealmGrant: the document key, the list-tag key and the manager's
// certificates) and a vault invitation left in a member's inbox (RealmDelivery), each as JSON in
// an anonymous sealed box to the recipient's X25519 box key.
//
//   TAVRY_ASSIGN_OR_RETURN(auto sealed, SealRealmGrant(person.box, grant));
//   TAVRY_ASSIGN_OR_RETURN(RealmGrant g, OpenRealmGrant(sealed, box.pub, box.priv));
//
// Anyone who knows a member's box key can seal either, with keys of their own choosing: opening
// proves nothing about the sender. A grant counts only when VerifyManagerCert and
// VerifyClaimCert (member_keys.h) accept its certificates against the verified chain.
//
// Thread safety: plain values and pure functions (sealing draws fresh random keys).
#ifndef TAVRY_VSYNC_REALM_REALM_GRANT_H_
#define TAVRY_VSYNC_REALM_REALM_GRANT_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

inline constexpr std::string_view kRealmGrantKind = "tavry/realm/grant/v1";
inline constexpr std::string_view kRealmDeliveryKind = "tavry/realm/delivery/v1";
// Every failure to open a grant or a delivery.
inline const base::Error ErrNotRealmGrant =
    base::Error::New("vsync: not a realm grant to this key");

struct RealmGrant {
  std::string kind;                   // "kind": set when sealing, checked when opening
  uint32_t gen = 0;                   // "gen": a document generation
  base::Key32 doc_key;                // "docKey": the document key of `gen`
  base::Key32 tag_priv;               // "tagPriv": the list-tag key's private half
  std::vector<uint8_t> manager_cert;  // "managerCert": of the manager's member key
  int64_t manager_until = 0;          // "managerUntil"
  std::string hub;                    // "hub": the account hub's address
  std::vector<uint8_t> realm_pub;     // "realmPub": the organisation key
  std::vector<uint8_t> claim_cert;    // "claimCert": of the manager's claim key
  uint32_t realm_gen = 0;             // "realmGen", skip: whose sign key made claim_cert
  std::vector<uint8_t> gen_key;       // "genKey", skip: that generation's sign public key
  std::vector<uint8_t> gen_cert;      // "genCert", skip: its certificate from the chain
  int64_t claim_until = 0;            // "claimUntil"

  friend bool operator==(const RealmGrant&, const RealmGrant&) = default;
};

struct RealmDelivery {
  std::string kind;        // "kind"
  std::string vault;       // "vault": 32 lower-case hex digits
  std::string vault_name;  // "vaultName"
  std::string fragment;    // "fragment": of the vault join link; required
  std::string role;        // "role": the role offered
  std::string from;        // "from", skip: the sender's name
  int64_t at = 0;          // "at": when sent

  friend bool operator==(const RealmDelivery&, const RealmDelivery&) = default;
};

// `grant` with its kind set, sealed to `to`; a JSON writer failure is returned unchanged.
base::Result<std::vector<uint8_t>> SealRealmGrant(const PubKey& to, RealmGrant grant);
// ErrNotRealmGrant when the box does not open with the pair, the JSON does not read or the kind
// differs.
base::Result<RealmGrant> OpenRealmGrant(base::ByteSpan sealed, const PubKey& box_pub,
                                        const base::Key32& box_priv);

base::Result<std::vector<uint8_t>> SealRealmDelivery(const PubKey& to, RealmDelivery delivery);
// As OpenRealmGrant, and ErrNotRealmGrant also for a delivery without a fragment.
base::Result<RealmDelivery> OpenRealmDelivery(base::ByteSpan sealed, const PubKey& box_pub,
                                              const base::Key32& box_priv);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_REALM_GRANT_H_
