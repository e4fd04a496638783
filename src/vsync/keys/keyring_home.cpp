// Home-scope keys, the identifiers derived from them, and the vault's markers.
#include "vsync/keys/key_derive.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {

uint16_t Keyring::homeGenNow() const {
  auto held = home();
  return std::max(file_.KeyGen, held ? held->Gen : uint16_t{0});
}

void Keyring::SetHomeKeys(const std::optional<ScopeKeys>& keys) {
  if (!keys) {
    home_.store(nullptr);
  } else {
    auto copy = std::make_shared<ScopeKeys>();
    copy->Gen = keys->Gen;
    copy->Keys = keys->Keys;
    copy->BucketAdmin = keys->BucketAdmin;
    copy->BucketAdminFrom = keys->BucketAdminFrom;
    home_.store(std::move(copy));
  }
  bumpCapabilities();
}

std::optional<base::Key32> Keyring::homeKeyAt(uint16_t gen) const {
  if (auto held = home()) {
    if (auto it = held->Keys.find(gen); it != held->Keys.end()) return it->second;
  }
  if (!has_master_) return std::nullopt;
  if (gen < file_.KeyGen) {
    if (!has_prev_) return std::nullopt;
    return scopeDerive(kLabelPrefix, gen, prev_, file_.VaultID);
  }
  return scopeDerive(kLabelPrefix, gen, master_, file_.VaultID);
}

Keyring::GenKey Keyring::homeKeyNow() const {
  uint16_t gen = homeGenNow();
  return {gen, homeKeyAt(gen).value_or(base::Key32())};
}

ScopeKeys Keyring::HomeKeys() const {
  ScopeKeys out;
  out.Gen = homeGenNow();
  if (auto held = home()) {
    out.Keys = held->Keys;
    out.BucketAdmin = held->BucketAdmin;
    out.BucketAdminFrom = held->BucketAdminFrom;
  }
  if (has_master_) {
    for (uint32_t g = 0; g <= out.Gen; ++g) {
      if (out.Keys.count(uint16_t(g)) != 0) continue;
      if (auto key = homeKeyAt(uint16_t(g))) out.Keys.emplace(uint16_t(g), *key);
    }
  }
  return out;
}

bool Keyring::RetiredHomeGen(uint16_t gen) const {
  if (!has_master_ || gen >= file_.KeyGen) return false;
  auto held = home();
  return !held || held->Keys.count(gen) == 0;
}

Hash32 Keyring::DiscoveryID() const { return DiscoveryOf(homeKeyNow().key); }

std::array<uint8_t, 8> Keyring::StateEpoch() const {
  base::Key32 key = homeKeyAt(0).value_or(base::Key32());
  if (has_master_ && file_.KeyGen > 0) {
    key = scopeDerive(kLabelPrefix, file_.KeyGen, master_, file_.VaultID);
  }
  base::Key32 tag = base::HmacSha256(key, {base::Bytes("tavry/state-epoch")});
  std::array<uint8_t, 8> out;
  std::copy_n(tag.begin(), 8, out.begin());
  return out;
}

Hash32 Keyring::RecoveryID() const {
  base::Key32 id = base::HmacSha256(file_.VaultID, {base::Bytes("tavry/keyring-recovery")});
  Hash32 out;
  std::copy(id.begin(), id.end(), out.begin());
  return out;
}

Hash32 Keyring::MasterFingerprint() const {
  return base::Sha256Parts({has_master_ ? master_ : base::Key32()});
}

std::array<uint8_t, 16> Keyring::IdentitySpace(const RealmClaims& claims) const {
  return claims.IdentitySpaceOf(file_.RealmClaim, file_.VaultID);
}

RingChange Keyring::WithRealmClaim(base::ByteSpan claim, const RealmClaims& claims) const {
  auto self = std::const_pointer_cast<Keyring>(shared_from_this());
  if (!claims.VerifyRealmClaim(file_.RealmClaim, file_.VaultID) ||
      !claims.LaterClaim(file_.RealmClaim, claim, file_.VaultID)) {
    return {self, file_, false};
  }
  KeyringPtr ring = copy();
  ring->file_.RealmClaim.assign(claim.begin(), claim.end());
  return {ring, ring->file_, true};
}

RingChange Keyring::SetBucketAdminFrom(uint16_t gen) const {
  if (file_.BucketsBound) {
    return {std::const_pointer_cast<Keyring>(shared_from_this()), file_, false};
  }
  KeyringPtr ring = copy();
  ring->file_.BucketsBound = true;
  ring->file_.BucketAdminFrom = gen;
  return {ring, ring->file_, true};
}

}  // namespace tavry::vsync
