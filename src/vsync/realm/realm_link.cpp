/*
 * Builds, encodes, hashes and signs the links of the chain. LinkFor takes names and keys from a
 * Realm, the previous link's hash and the hash of the vault marks; Continue then signs the
 * finished link's hash. EachField holds Encode and DecodeRealmLink to one field order, and as Hash
 * covers the encoding, a change there alters every hash and signature built on it. Each hashed or
 * signed text starts with its own label and a zero byte, which keeps one kind from passing as
 * another.
 */
#include "vsync/realm/realm_link.h"

#include <algorithm>
#include <string_view>

#include "base/sha256.h"
#include "vsync/realm/internal/realm_internal.h"

namespace tavry::vsync {
namespace {

constexpr uint8_t kZero = 0;
// Eight 32-byte values and the 4-byte gen come first: 8 * 32 + 4 = 260.
constexpr size_t kRerootAt = 260;

// Fields in the order of the binary form, for writing and reading alike.
template <typename Link, typename Fixed, typename Int>
void EachField(Link& link, Fixed fixed, Int integer) {
  fixed(link.realm);
  fixed(link.list);
  integer(link.gen);
  fixed(link.sign);
  fixed(link.root);
  fixed(link.tag);
  fixed(link.owners);
  fixed(link.prev);
  fixed(link.vaults);
}

void PutU32(uint8_t* at, uint32_t v) {
  auto b = base::BigEndian32(v);
  std::copy(b.begin(), b.end(), at);
}

uint32_t GetU32(const uint8_t* at) {
  // The casts are needed because a uint8_t is promoted to int, where 0x80 shifted by 24 lands on
  // the sign bit.
  return uint32_t(at[0]) << 24 | uint32_t(at[1]) << 16 | uint32_t(at[2]) << 8 | at[3];
}

}  // namespace

namespace internal {

std::vector<uint8_t> ContinuityMessage(const Hash32& link_hash) {
  return base::Concat({base::Bytes("tavry/realm/cont/v1"), {&kZero, 1}, link_hash});
}

}  // namespace internal

std::array<uint8_t, kRealmLinkSize> RealmLink::Encode() const {
  std::array<uint8_t, kRealmLinkSize> out;
  uint8_t* at = out.data();
  EachField(
      *this, [&](const auto& bytes) { at = std::copy(bytes.begin(), bytes.end(), at); },
      [&](uint32_t v) {
        PutU32(at, v);
        at += 4;
      });
  *at++ = reroot ? 1 : 0;
  PutU32(at, signed_by);
  return out;
}

Hash32 RealmLink::Hash() const {
  return base::Sha256Parts({base::Bytes("tavry/realm/link/v1"), {&kZero, 1}, Encode()});
}

base::Result<RealmLink> DecodeRealmLink(base::ByteSpan bytes) {
  // The size test must come first, as it makes offset 260 readable. Refusing a flag above 1 leaves
  // each link a single encoding, so decoding and encoding again gives the same hash.
  if (bytes.size() != kRealmLinkSize || bytes[kRerootAt] > 1) return ErrNotRealmLink;
  RealmLink link;
  const uint8_t* at = bytes.data();
  EachField(
      link,
      [&](auto& fixed) {
        std::copy_n(at, fixed.size(), fixed.begin());
        at += fixed.size();
      },
      [&](uint32_t& v) {
        v = GetU32(at);
        at += 4;
      });
  link.reroot = *at++ == 1;
  link.signed_by = GetU32(at);
  return link;
}

Hash32 RealmVaultMark(const PubKey& mark_key, const VaultID& vault) {
  return base::Sha256Parts(
      {base::Bytes("tavry/realm/vault-mark/v1"), {&kZero, 1}, mark_key, vault});
}

std::vector<Hash32> RealmVaultSetSeeded(std::span<const VaultID> vaults, const PubKey& mark_key,
                                        const base::Key32& pad_key) {
  std::vector<Hash32> marks;
  marks.reserve(vaults.size());
  for (const VaultID& vault : vaults) marks.push_back(RealmVaultMark(mark_key, vault));
  std::sort(marks.begin(), marks.end());
  // unique drops only equal neighbours, hence the sort before it. Padding counts what is left, so
  // a vault listed twice takes one place.
  marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
  size_t target = 8;
  while (target < marks.size()) target *= 2;
  // Nine distinct vaults give target 16 and fillers n = 0 to 6; eight need none, and an empty list
  // gets eight. The same pad key yields the same fillers, so the set can be rebuilt.
  for (uint32_t n = 0; marks.size() < target; ++n) {
    auto number = base::BigEndian32(n);
    base::Key32 filler =
        base::HmacSha256(pad_key, {base::Bytes("tavry/realm/vault-pad/v1"), {&kZero, 1}, number});
    marks.emplace_back();
    std::copy(filler.begin(), filler.end(), marks.back().begin());
  }
  // Mixes the fillers in among the marks, so that position does not tell them apart.
  std::sort(marks.begin(), marks.end());
  return marks;
}

// Hashes the marks as they come; another order gives another hash, so pass the sorted set.
Hash32 RealmVaultSetHash(std::span<const Hash32> marks) {
  base::Sha256 hash;
  hash.Update(std::string_view("tavry/realm/vault-set/v1"));
  hash.Update(base::ByteSpan(&kZero, 1));
  for (const Hash32& mark : marks) hash.Update(mark);
  return hash.Final();
}

RealmLink LinkFor(const Realm& realm, const RealmLink* previous, std::span<const Hash32> set,
                  uint32_t signing_gen, bool reroot) {
  RealmNames names = internal::NamesOf(realm);
  RealmLink link;
  link.realm = names.realm;
  link.list = names.list;
  link.gen = realm.gen;
  link.sign = realm.SignPub();
  base::SecretArray<64> list_key = realm.ListKey();
  std::copy_n(list_key.data() + 32, link.root.size(), link.root.begin());  // its public half
  link.tag = realm.TagKey().pub;
  link.owners = realm.OwnersBoxKey().pub;
  if (previous != nullptr) link.prev = previous->Hash();
  link.vaults = RealmVaultSetHash(set);
  link.reroot = reroot;
  link.signed_by = signing_gen;
  return link;
}

// The hash covers reroot and signed_by, so both must be final before signing. The realm passed
// here is the one of generation signed_by, since its key makes the signature.
Signature Continue(const Realm& realm, const RealmLink& link) {
  return base::Ed25519Sign(realm.SignKey().span(), internal::ContinuityMessage(link.Hash()));
}

}  // namespace tavry::vsync
