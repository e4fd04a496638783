// Master rotation, revocation and the recovery wrap.
#include <sodium.h>

#include "vsync/keys/keyring.h"

namespace tavry::vsync {
namespace {

constexpr uint16_t kLastGen = 65535;
// Bound into the recovery seal as associated data, so a wrap opens only with these same bytes;
// changing them would strand the wraps already stored.
constexpr std::string_view kRecoveryAD = "vsync-recovery";

}  // namespace

// Starts from a new ring instead of Copy(), so a file field survives a rotation only if it is
// assigned here; limited_to and home_gen, for instance, fall back to their defaults. Rotate,
// Rotated and Revoke check the master and the generation before calling.
base::Result<RingChange> Keyring::RotateTo(uint16_t gen, const std::set<DeviceID>& excluded,
                                           const base::Key32& master) const {
  KeyringPtr ring = MakeFor(device_id_, pub_, priv_);
  // Shared scopes' keys do not come from the master: the new ring seals and opens their notes
  // as this one does, the store's reseal under it included.
  ring->TakeScopesOf(*this);
  ring->master_ = master;
  ring->has_master_ = true;
  // The outgoing master becomes prev_, which lets HomeKeyAt and ScopeKeyIn serve generations below
  // the new one until FinishRotation.
  ring->prev_ = master_;
  ring->has_prev_ = true;
  if (auto held = LoadHome()) ring->SetHomeKeys(*held);
  KeyringFile& f = ring->file_;
  f.version = 1;
  f.vault_id = file_.vault_id;
  f.key_gen = gen;
  f.buckets_bound = file_.buckets_bound;
  f.bucket_admin_from = file_.bucket_admin_from;
  f.realm_claim = file_.realm_claim;
  // The recovery wrap still opens to the master it was made with, and so to everything sealed
  // before this rotation; dropping it would lose that way back for good.
  f.recovery = file_.recovery;
  // Each device that stays gets two wraps, one for the new master and one for the outgoing master.
  // An excluded device gets neither: with two devices and one excluded, devices and retiring each
  // hold one entry.
  for (const DeviceWrap& w : file_.devices) {
    if (excluded.count(w.device_id) != 0) continue;
    TAVRY_RETURN_IF_ERROR(ring->AddDeviceWrap(w.device_id, w.pub));
    TAVRY_RETURN_IF_ERROR(ring->AddRetiringWrap(w.device_id, w.pub, master_));
  }
  return RingChange{ring, ring->file_, true};
}

namespace {

// The generation after `current`; generations are 16-bit and never wrap back to old keys.
base::Result<uint16_t> NextGen(uint16_t current) {
  // 65534 still advances to 65535, but 65535 + 1 would be cast down to 0.
  if (current == kLastGen) {
    return base::Error::New("vsync: the key generation is at its last value and cannot rotate");
  }
  return uint16_t(current + 1);
}

}  // namespace

// Counts from HomeGenNow, not key_gen: with key_gen 4 and held home keys at 6 the next generation
// is 7, so no generation already in use gets a second key.
base::Result<RingChange> Keyring::Rotate() const {
  if (!has_master_) return ErrNoMasterKey;
  TAVRY_ASSIGN_OR_RETURN(uint16_t gen, NextGen(HomeGenNow()));
  return RotateTo(gen, {}, RandomMaster());
}

// Unlike RotateTo, this keeps no way back to the former master: has_prev_ goes false, and the
// device, retiring and recovery wraps are dropped because they do not carry the new one. The file
// then lists this device alone. Since it starts from Copy(), file fields not touched here, such as
// the realm claim, stay.
base::Result<RingChange> Keyring::TakeUpMaster(uint16_t epoch, const base::Key32& master) const {
  KeyringPtr ring = Copy();
  ring->master_ = master;
  ring->has_master_ = true;
  ring->has_prev_ = false;
  ring->file_.devices.clear();
  ring->file_.retiring.clear();
  ring->file_.recovery.reset();
  ring->file_.store_resealed = false;
  ring->file_.home_only = false;
  ring->file_.key_gen = epoch;
  TAVRY_RETURN_IF_ERROR(ring->AddDeviceWrap(device_id_, pub_));
  return RingChange{ring, ring->file_, true};
}

// The caller picks both generation and master. Gaps are allowed, so 0 to 3 is accepted, while
// repeating the current key_gen is refused.
base::Result<RingChange> Keyring::Rotated(uint16_t gen, const std::set<DeviceID>& excluded,
                                          const base::Key32& master) const {
  if (!has_master_) return ErrNoMasterKey;
  if (gen <= file_.key_gen) {
    return base::Error::New("vsync: a rotation must move the generation forward");
  }
  if (master.IsZero()) return base::Error::New("vsync: refusing to seal an all-zero master");
  return RotateTo(gen, excluded, master);
}

// The check for this device comes first, so it gives the same error on a ring with or without the
// master.
base::Result<RingChange> Keyring::Revoke(const DeviceID& device) const {
  if (device == device_id_) return base::Error::New("vsync: cannot revoke this device");
  bool listed = std::any_of(file_.devices.begin(), file_.devices.end(),
                            [&](const DeviceWrap& w) { return w.device_id == device; });
  if (!listed) return base::Error::New("vsync: no such device to revoke");
  // A home-only ring just loses the list entry; no new master is made and the generation stays as
  // it was.
  if (file_.home_only) {
    KeyringPtr ring = Copy();
    std::erase_if(ring->file_.devices, [&](const DeviceWrap& w) { return w.device_id == device; });
    if (auto held = LoadHome()) ring->SetHomeKeys(*held);
    return RingChange{ring, ring->file_, true};
  }
  if (!has_master_) return ErrNoMasterKey;
  TAVRY_ASSIGN_OR_RETURN(uint16_t gen, NextGen(HomeGenNow()));
  return RotateTo(gen, {device}, RandomMaster());
}

// Works on this ring in place, where the rotation methods return a new one. A null previous ring,
// one without the master, or one with the same master leaves everything as it is. Otherwise a
// rotation is opened from the previous master to this one.
base::Result<KeyringFile> Keyring::CarryOver(const Keyring* previous) {
  if (previous == nullptr || !previous->has_master_ ||
      (has_master_ && previous->master_ == master_)) {
    return file_;
  }
  // Cleared first so that the wraps added below replace earlier retiring entries instead of
  // joining them.
  file_.retiring.clear();
  file_.store_resealed = false;
  for (const DeviceWrap& w : file_.devices) {
    TAVRY_RETURN_IF_ERROR(AddRetiringWrap(w.device_id, w.pub, previous->master_));
  }
  prev_ = previous->master_;
  has_prev_ = true;
  return file_;
}

// Only sets the flag. prev_ and the retiring wraps stay until FinishRotation, so data under the
// old master can still be read in between.
RingChange Keyring::MarkStoreResealed() const {
  KeyringPtr ring = Copy();
  ring->file_.store_resealed = true;
  return {ring, ring->file_, true};
}

// Call this last in a rotation: without prev_, home keys below key_gen can no longer be derived,
// and only held ones remain.
RingChange Keyring::FinishRotation() const {
  KeyringPtr ring = Copy();
  ring->prev_ = base::Key32();
  ring->has_prev_ = false;
  ring->file_.retiring.clear();
  ring->file_.store_resealed = false;
  return {ring, ring->file_, true};
}

// Changes this ring's file in place, and a second call replaces the earlier wrap. The passphrase
// is stretched with a random salt, and the result seals master_. file_ is written only after
// stretching succeeds, so a failure leaves any earlier wrap intact.
base::Result<KeyringFile> Keyring::EnableRecovery(std::string_view passphrase) {
  // Sealing 32 zeros would record a "recovery" that recovers nothing.
  if (!has_master_ || master_.IsZero()) return ErrNoMasterKey;
  RecoveryWrap wrap;
  base::RandomBytes(wrap.salt);
  base::Key32 key;
  static const char kNone = 0;  // libsodium wants a pointer even for an empty passphrase
  const char* pass = passphrase.empty() ? &kNone : passphrase.data();
  // The limit is stored in KiB but libsodium takes bytes: 65536 becomes 67108864. The cast comes
  // first so that the product is computed in size_t.
  if (crypto_pwhash(key.data(), key.size(), pass, passphrase.size(), wrap.salt.data(),
                    wrap.params.time_cost, size_t(wrap.params.memory_kib) * 1024,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return base::Error::New("vsync: stretching the recovery passphrase: out of memory");
  }
  wrap.nonce.resize(base::kXNonceSize);
  base::RandomBytes(wrap.nonce);
  wrap.sealed = base::XChaChaSeal(
      master_, base::Bytes(kRecoveryAD),
      std::span<const uint8_t, base::kXNonceSize>(wrap.nonce.data(), base::kXNonceSize),
      key.span());
  file_.recovery = std::move(wrap);
  file_.version = 1;
  return file_;
}

}  // namespace tavry::vsync
