// Home-scope keys, the identifiers derived from them, and the vault's markers.
#include "vsync/keys/key_derive.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {

// The larger of the file's generation and the held set's generation wins: with key_gen 4 and held
// keys at 6 the answer is 6. Without a held set the file decides alone.
uint16_t Keyring::HomeGenNow() const {
  auto held = LoadHome();
  return std::max(file_.key_gen, held ? held->gen : uint16_t{0});
}

// Publishes a fresh copy in one store, so a reader that already loaded the former set keeps it
// unchanged. Only these four fields are copied; parent and under stay at their defaults, since
// HomeKeyAt never derives the home key through a parent scope.
void Keyring::SetHomeKeys(const std::optional<ScopeKeys>& keys) {
  if (!keys) {
    home_.store(nullptr);
  } else {
    auto copy = std::make_shared<ScopeKeys>();
    copy->gen = keys->gen;
    copy->keys = keys->keys;
    copy->bucket_admin = keys->bucket_admin;
    copy->bucket_admin_from = keys->bucket_admin_from;
    home_.store(std::move(copy));
  }
  BumpCapabilities();
}

// A held key takes precedence over derivation. Otherwise key_gen picks the master: with key_gen 3,
// generation 1 derives from prev_, and 3 or above from master_. Once FinishRotation has dropped
// prev_, older generations that are not held yield nothing.
std::optional<base::Key32> Keyring::HomeKeyAt(uint16_t gen) const {
  if (auto held = LoadHome()) {
    if (auto it = held->keys.find(gen); it != held->keys.end()) return it->second;
  }
  if (!has_master_) return std::nullopt;
  if (gen < file_.key_gen) {
    if (!has_prev_) return std::nullopt;
    return ScopeDerive(kLabelPrefix, gen, prev_, file_.vault_id);
  }
  return ScopeDerive(kLabelPrefix, gen, master_, file_.vault_id);
}

Keyring::GenKey Keyring::HomeKey() const {
  uint16_t gen = HomeGenNow();
  return {gen, HomeKeyAt(gen).value_or(base::Key32())};
}

ScopeKeys Keyring::HomeKeys() const {
  ScopeKeys out;
  out.gen = HomeGenNow();
  if (auto held = LoadHome()) {
    out.keys = held->keys;
    out.bucket_admin = held->bucket_admin;
    out.bucket_admin_from = held->bucket_admin_from;
  }
  if (has_master_) {
    // The counter is wider than a generation on purpose: at out.gen 65535 a 16-bit counter would
    // wrap to 0 and the loop would never end.
    for (uint32_t g = 0; g <= out.gen; ++g) {
      if (out.keys.count(uint16_t(g)) != 0) continue;
      if (auto key = HomeKeyAt(uint16_t(g))) out.keys.emplace(uint16_t(g), *key);
    }
  }
  return out;
}

// Looks only at held keys, not at prev_, so an older generation counts as retired even while
// HomeKeyAt can still derive it during a rotation.
bool Keyring::RetiredHomeGen(uint16_t gen) const {
  if (!has_master_ || gen >= file_.key_gen) return false;
  auto held = LoadHome();
  return !held || held->keys.count(gen) == 0;
}

Hash32 Keyring::DiscoveryID() const { return DiscoveryOf(HomeKey().key); }

std::array<uint8_t, 8> Keyring::StateEpoch() const {
  base::Key32 key = HomeKeyAt(0).value_or(base::Key32());
  if (has_master_ && file_.key_gen > 0) {
    // Derives straight from master_, bypassing HomeKeyAt, so a held key for the same generation
    // does not affect the result.
    key = ScopeDerive(kLabelPrefix, file_.key_gen, master_, file_.vault_id);
  }
  base::Key32 tag = base::HmacSha256(key, {base::Bytes("tavry/state-epoch")});
  std::array<uint8_t, 8> out;
  std::copy_n(tag.begin(), 8, out.begin());
  return out;
}

Hash32 Keyring::RecoveryID() const {
  base::Key32 id = base::HmacSha256(file_.vault_id, {base::Bytes("tavry/keyring-recovery")});
  Hash32 out;
  std::copy(id.begin(), id.end(), out.begin());
  return out;
}

Hash32 Keyring::MasterFingerprint() const {
  return base::Sha256Parts({has_master_ ? master_ : base::Key32()});
}

std::array<uint8_t, 16> Keyring::IdentitySpace(const RealmClaims& claims) const {
  return claims.IdentitySpaceOf(file_.realm_claim, file_.vault_id);
}

RingChange Keyring::WithRealmClaim(base::ByteSpan claim, const RealmClaims& claims) const {
  // A refusal returns this same ring with the flag false. shared_from_this requires that a
  // shared_ptr already owns the ring.
  auto self = std::const_pointer_cast<Keyring>(shared_from_this());
  if (!claims.VerifyRealmClaim(file_.realm_claim, file_.vault_id) ||
      !claims.LaterClaim(file_.realm_claim, claim, file_.vault_id)) {
    return {self, file_, false};
  }
  KeyringPtr ring = Copy();
  ring->file_.realm_claim.assign(claim.begin(), claim.end());
  return {ring, ring->file_, true};
}

// The binding is made once: after a call with 2, a later call with 5 leaves 2 in place and reports
// no change.
RingChange Keyring::SetBucketAdminFrom(uint16_t gen) const {
  if (file_.buckets_bound) {
    return {std::const_pointer_cast<Keyring>(shared_from_this()), file_, false};
  }
  KeyringPtr ring = Copy();
  ring->file_.buckets_bound = true;
  ring->file_.bucket_admin_from = gen;
  return {ring, ring->file_, true};
}

}  // namespace tavry::vsync
