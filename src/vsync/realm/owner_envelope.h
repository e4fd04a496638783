// The two records sealed to an organisation's owners beside its chain: the owner envelope, which
// hands one generation (its seed and names) to one owner, and a vault's master key sealed to the
// owners' box key. Both are JSON in an anonymous sealed box (libsodium's crypto_box_seal).
//
//   TAVRY_ASSIGN_OR_RETURN(auto sealed, SealOwnerEnvelope(owner_box_pub, realm, hub));
//   TAVRY_ASSIGN_OR_RETURN(OwnerEnvelope env, OpenOwnerEnvelope(sealed, pub, priv));
//   if (env.MatchesLink(chain.links[env.gen])) take(env.Realm());
//
// Anyone can seal such a box to an owner: an envelope counts only when it matches the verified
// chain at its generation (MatchesLink), a vault master only once it opens that vault's keyring.
//
// Thread safety: plain values and pure functions (sealing draws fresh random keys).
#ifndef TAVRY_VSYNC_REALM_OWNER_ENVELOPE_H_
#define TAVRY_VSYNC_REALM_OWNER_ENVELOPE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/realm.h"
#include "vsync/realm/realm_link.h"

namespace tavry::vsync {

inline constexpr std::string_view kOwnerEnvelopeKind = "tavry/realm/owner-envelope/v1";
inline constexpr std::string_view kVaultMasterKind = "tavry/realm/vault-master/v1";
inline const base::Error ErrNotOwnerEnvelope = base::Error::New("vsync: not an owner's envelope");
inline const base::Error ErrNotVaultMaster =
    base::Error::New("vsync: not this vault's master sealed to the realm's owners");

// JSON, in this order: "kind", "gen", "seed" (32 numbers), "names" ({"realm", "list"}, 32
// numbers each), "root" (32 numbers), "hub" (left out when empty).
struct OwnerEnvelope {
  std::string kind;
  uint32_t gen = 0;
  base::Key32 seed;
  RealmNames names;
  base::Key32 root;  // the root seed; all zero when the sender lacks it
  std::string hub;   // the organisation's account hub

  // The realm of the envelope's seed, generation, names and root.
  vsync::Realm Realm() const;
  // Whether the envelope's realm at its generation has the keys `link` states: the same
  // generation, organisation key, list id, signing key, list-tag key and owners' box key; and
  // whether its root seed, when it carries one, is generation 0's (its signing key is the
  // organisation key).
  bool MatchesLink(const RealmLink& link) const;
};

// `realm` (its root seed being its own seed at generation 0) sealed to `owner_box`.
base::Result<std::vector<uint8_t>> SealOwnerEnvelope(const PubKey& owner_box, const Realm& realm,
                                                     std::string_view hub);
// ErrNotOwnerEnvelope when the box does not open with the pair, the JSON does not read or the
// kind differs. Unknown keys are ignored; missing ones read as zero.
base::Result<OwnerEnvelope> OpenOwnerEnvelope(base::ByteSpan sealed, const PubKey& box_pub,
                                              const base::Key32& box_priv);

// JSON: "kind", "vault" (16 numbers), "epoch", "master" (32 numbers); sealed to the owners' box.
base::Result<std::vector<uint8_t>> SealVaultMaster(const PubKey& owners_box, const VaultID& vault,
                                                   uint16_t epoch, const base::Key32& master);
struct VaultMaster {
  uint16_t epoch = 0;
  base::Key32 master;
};
// Opened with `realm`'s owners' box pair; ErrNotVaultMaster when it does not open or read, has
// another kind, or is for another vault.
base::Result<VaultMaster> OpenVaultMaster(const Realm& realm, base::ByteSpan sealed,
                                          const VaultID& vault);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_OWNER_ENVELOPE_H_
