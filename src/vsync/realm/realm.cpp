/*
 * Derives an organisation's keys from one generation's seed and signs its certificates and claims.
 * Every key goes through internal::Derive with a label of its own, so nothing but the seed,
 * generation, names and root has to be stored. The organisation key and list id are fixed by
 * generation 0 and carried along by NextGeneration, while the derived keys change with each
 * generation. The root seed travels with them so that a later generation can still be certified by
 * generation 0.
 */
#include "vsync/realm/realm.h"

#include <string_view>

#include "vsync/realm/claim_format.h"
#include "vsync/realm/internal/realm_internal.h"

namespace tavry::vsync {
namespace {

// Each label separates one use of the seed from the others. Changing one changes the keys or
// signed messages built from it, so existing data would no longer match.
constexpr std::string_view kGenLabel = "tavry/realm/gen/v1";
constexpr std::string_view kSignLabel = "tavry/realm/sign/v1";
constexpr std::string_view kListLabel = "tavry/realm/list/v1";
constexpr std::string_view kTagLabel = "tavry/realm/list-tag/v1";
constexpr std::string_view kOwnersBoxLabel = "tavry/realm/owners-box/v1";
constexpr std::string_view kDestroyLabel = "tavry/realm/destroy/v1";
constexpr std::string_view kDocLabel = "tavry/realm/doc/v1";
constexpr std::string_view kOwnersPartLabel = "tavry/realm/doc-owners/v1";
constexpr std::string_view kManagerCertLabel = "tavry/realm/manager-cert/v1";
constexpr uint8_t kZero = 0;

base::Ed25519Pair DerivedSigner(const Realm& realm, std::string_view label) {
  base::Key32 seed = internal::Derive(realm, base::Bytes(label));
  return base::Ed25519FromSeed(seed.span());
}

base::X25519Pair DerivedBox(const Realm& realm, std::string_view label) {
  base::X25519Pair pair;
  pair.priv = internal::Derive(realm, base::Bytes(label));
  // A multiple of the base point is never the all-zero point X25519 refuses.
  pair.pub = base::X25519Base(pair.priv.span()).value_or(PubKey{});
  return pair;
}

}  // namespace

namespace internal {

// Generation 0 uses HMAC(seed, label) alone. Later ones append a zero byte, the generation label,
// another zero byte and the number as four big-endian bytes, so generation 2 ends in 00 00 00 02.
// Both forms must stay as they are for existing keys to be derived again.
base::Key32 Derive(const Realm& realm, base::ByteSpan label) {
  if (realm.gen == 0) return base::HmacSha256(realm.seed, {label});
  auto gen = base::BigEndian32(realm.gen);
  return base::HmacSha256(realm.seed,
                          {label, {&kZero, 1}, base::Bytes(kGenLabel), {&kZero, 1}, gen});
}

base::Ed25519Pair SignPair(const Realm& realm) { return DerivedSigner(realm, kSignLabel); }

// Generation 0 computes the names from its seed and ignores the stored ones; later generations
// cannot recompute them and must carry them.
RealmNames NamesOf(const Realm& realm) {
  if (realm.gen != 0) return realm.names;
  return {DerivedSigner(realm, kSignLabel).pub, DerivedSigner(realm, kListLabel).pub};
}

// Gives the generation that can sign for the organisation key, or nothing when a later generation
// lacks the root seed. Only the seed is filled in, because generation 0 derives everything else
// from it.
std::optional<Realm> RootGeneration(const Realm& realm) {
  if (realm.gen == 0) return realm;
  if (realm.root.IsZero()) return std::nullopt;
  Realm root;
  root.seed = realm.root;
  return root;
}

// The message is the label, a zero byte, the list id, the member key and `until` as eight
// big-endian bytes. The fields after the label have fixed lengths, so they need no separators.
std::vector<uint8_t> ManagerCertMessage(const PubKey& list_id, const PubKey& member_key,
                                        int64_t until) {
  auto until_bytes = base::BigEndian64(uint64_t(until));
  return base::Concat(
      {base::Bytes(kManagerCertLabel), {&kZero, 1}, list_id, member_key, until_bytes});
}

base::Key32 OwnersPartKey(const Realm& realm) {
  return Derive(realm, base::Bytes(kOwnersPartLabel));
}

}  // namespace internal

std::vector<uint8_t> Realm::ID() const {
  PubKey id = ID32();
  return {id.begin(), id.end()};
}

PubKey Realm::ID32() const { return internal::NamesOf(*this).realm; }

PubKey Realm::ListID() const { return internal::NamesOf(*this).list; }

base::SecretArray<64> Realm::SignKey() const { return DerivedSigner(*this, kSignLabel).priv; }

PubKey Realm::SignPub() const { return DerivedSigner(*this, kSignLabel).pub; }

base::SecretArray<64> Realm::ListKey() const { return DerivedSigner(*this, kListLabel).priv; }

base::X25519Pair Realm::TagKey() const { return DerivedBox(*this, kTagLabel); }

base::X25519Pair Realm::OwnersBoxKey() const { return DerivedBox(*this, kOwnersBoxLabel); }

// Works in two steps: a destroy key for this generation, then an HMAC of the bucket under it, so
// each bucket hash leads to its own rendezvous key.
RendezvousKey Realm::DestroyKey(const Hash32& bucket) const {
  base::Key32 k1 = internal::Derive(*this, base::Bytes(kDestroyLabel));
  return DeriveRendezvousKey(base::HmacSha256(k1, {bucket}));
}

base::Result<Realm> Realm::NextGeneration() const {
  // Checked before the increment, so the generation number never passes the last one.
  if (gen >= kLastRealmGeneration) return ErrNoGenerationAfterLast;
  Realm next;
  // The new seed is random and not derived from the old one, so holding an earlier generation does
  // not reveal this one.
  base::RandomBytes(next.seed.mutable_span());
  next.gen = gen + 1;
  next.names = internal::NamesOf(*this);
  // Generation 0 hands on its own seed and later ones pass on what they hold: 0 to 1 stores the
  // seed, 1 to 2 copies it. A generation without a root therefore yields a successor without one.
  next.root = gen == 0 ? seed : root;
  return next;
}

// Generation 0's key signs this generation's number and signing key together with the organisation
// key. Since the organisation key is generation 0's public signing key, the signature can be
// checked against the organisation key itself. Without the root seed there is no certificate.
std::optional<Signature> Realm::GenCert() const {
  std::optional<Realm> root_gen = internal::RootGeneration(*this);
  if (!root_gen) return std::nullopt;
  PubKey realm_key = ID32();
  PubKey sign_pub = SignPub();
  auto gen_bytes = base::BigEndian32(gen);
  return base::Ed25519Sign(root_gen->SignKey().span(),
                           claim_format::GenCertMessage(realm_key, gen_bytes, sign_pub));
}

// At generation 0 the claim is the 32-byte signing key followed by the 64-byte signature, 96 bytes
// in all. That key is the organisation key, so no certificate is needed; later generations use
// ClaimGen.
std::vector<uint8_t> Realm::ClaimVault(const VaultID& vault) const {
  if (gen != 0) return internal::ClaimGen(*this, vault);
  base::Ed25519Pair signer = DerivedSigner(*this, kSignLabel);
  Signature sig = base::Ed25519Sign(signer.priv.span(), claim_format::ClaimMessage(vault));
  return base::Concat({signer.pub, sig});
}

// `doc_gen` is part of the label and separate from the realm's own generation, which Derive mixes
// in as well, so a change of either gives another key.
base::Key32 Realm::DocKey(uint32_t doc_gen) const {
  auto gen_bytes = base::BigEndian32(doc_gen);
  std::vector<uint8_t> label = base::Concat({base::Bytes(kDocLabel), {&kZero, 1}, gen_bytes});
  return internal::Derive(*this, label);
}

Signature Realm::ManagerCert(const PubKey& member_key, int64_t until) const {
  return base::Ed25519Sign(ListKey().span(),
                           internal::ManagerCertMessage(ListID(), member_key, until));
}

Signature Realm::ClaimCert(base::ByteSpan claim_pub, int64_t until) const {
  auto until_bytes = base::BigEndian64(uint64_t(until));
  return base::Ed25519Sign(SignKey().span(),
                           claim_format::ClaimCertMessage(claim_pub, until_bytes));
}

}  // namespace tavry::vsync
