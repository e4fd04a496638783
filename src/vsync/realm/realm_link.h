// One link of an organisation's chain: the public keys of one generation, tied to the link before
// by its hash. The binary form, 265 bytes, integers big-endian:
//
//   0 realm(32)  32 list(32)  64 gen(4)  68 sign(32)  100 root(32)  132 tag(32)  164 owners(32)
//   196 prev(32)  228 vaults(32)  260 reroot(1: 0 or 1)  261 signed-by(4)
//
// Its hash is SHA-256 over "tavry/realm/link/v1", a zero byte and the binary form. A link's
// `vaults` is the hash of the generation's registered vault set: the keyed marks of the
// organisation's vaults padded with filler marks to a power of two (at least 8), sorted.
//
//   auto set = RealmVaultSetSeeded(vaults, realm.ID32(), realm.seed);
//   RealmLink link = LinkFor(realm, nullptr, set, 0, false);
//   Signature cont = Continue(realm, link);
//
// Thread safety: plain values and pure functions.
#ifndef TAVRY_VSYNC_REALM_REALM_LINK_H_
#define TAVRY_VSYNC_REALM_REALM_LINK_H_

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"
#include "vsync/ids/ids.h"
#include "vsync/realm/realm.h"

namespace tavry::vsync {

inline constexpr size_t kRealmLinkSize = 265;
inline const base::Error ErrNotRealmLink = base::Error::New("vsync: not a realm link");

struct RealmLink {
  PubKey realm{};          // the organisation key
  PubKey list{};           // the list id
  uint32_t gen = 0;        // the generation this link describes
  PubKey sign{};           // the generation's signing public key
  PubKey root{};           // the generation's list public key; at generation 0 equal to `list`
  PubKey tag{};            // the generation's list-tag box public key
  PubKey owners{};         // the generation's owners' box public key
  Hash32 prev{};           // Hash of the previous generation's link; zero at generation 0
  Hash32 vaults{};         // RealmVaultSetHash of the generation's registered vault set
  bool reroot = false;     // any earlier generation may sign this link, not only the one before
  uint32_t signed_by = 0;  // the generation whose signing key makes the continuity signature

  std::array<uint8_t, kRealmLinkSize> Encode() const;
  Hash32 Hash() const;

  friend bool operator==(const RealmLink&, const RealmLink&) = default;
};

// ErrNotRealmLink unless `bytes` is exactly 265 bytes with 0 or 1 at offset 260.
base::Result<RealmLink> DecodeRealmLink(base::ByteSpan bytes);

// SHA-256 over "tavry/realm/vault-mark/v1", a zero byte, `mark_key` and `vault`. The mark key is
// the organisation key, so whoever knows it and a vault id can compute the vault's mark.
Hash32 RealmVaultMark(const PubKey& mark_key, const VaultID& vault);
// The marks of `vaults` (each once) and fillers HMAC(pad_key, "tavry/realm/vault-pad/v1", a zero
// byte, n as 4 bytes) for n = 0, 1, ..., up to a power of two of at least 8, in ascending order.
std::vector<Hash32> RealmVaultSetSeeded(std::span<const VaultID> vaults, const PubKey& mark_key,
                                        const base::Key32& pad_key);
// SHA-256 over "tavry/realm/vault-set/v1", a zero byte and the marks in list order.
Hash32 RealmVaultSetHash(std::span<const Hash32> marks);

// The link of `realm`'s generation after `previous` (null at generation 0), carrying the hash of
// `set`, signed by generation `signing_gen`.
RealmLink LinkFor(const Realm& realm, const RealmLink* previous, std::span<const Hash32> set,
                  uint32_t signing_gen, bool reroot);
// `realm`'s signature over "tavry/realm/cont/v1", a zero byte and the link's hash.
Signature Continue(const Realm& realm, const RealmLink& link);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_REALM_REALM_LINK_H_
