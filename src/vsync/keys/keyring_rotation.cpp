// Master rotation, revocation and the recovery wrap.
#include <sodium.h>

#include "vsync/keys/keyring.h"

namespace tavry::vsync {
namespace {

constexpr uint16_t kLastGen = 65535;
constexpr std::string_view kRecoveryAD = "vsync-recovery";

}  // namespace

base::Result<RingChange> Keyring::rotateTo(uint16_t gen, const std::set<DeviceID>& excluded,
                                           const base::Key32& master) const {
  KeyringPtr ring = MakeFor(device_id_, pub_, priv_);
  ring->master_ = master;
  ring->has_master_ = true;
  ring->prev_ = master_;
  ring->has_prev_ = true;
  if (auto held = home()) ring->SetHomeKeys(*held);
  KeyringFile& f = ring->file_;
  f.Version = 1;
  f.VaultID = file_.VaultID;
  f.KeyGen = gen;
  f.BucketsBound = file_.BucketsBound;
  f.BucketAdminFrom = file_.BucketAdminFrom;
  f.RealmClaim = file_.RealmClaim;
  // The recovery wrap still opens to the master it was made with, and so to everything sealed
  // before this rotation; dropping it would lose that way back for good.
  f.Recovery = file_.Recovery;
  for (const DeviceWrap& w : file_.Devices) {
    if (excluded.count(w.DeviceID) != 0) continue;
    TAVRY_RETURN_IF_ERROR(ring->addDeviceWrap(w.DeviceID, w.Pub));
    TAVRY_RETURN_IF_ERROR(ring->addRetiringWrap(w.DeviceID, w.Pub, master_));
  }
  return RingChange{ring, ring->file_, true};
}

namespace {

// The generation after `current`; generations are 16-bit and never wrap back to old keys.
base::Result<uint16_t> NextGen(uint16_t current) {
  if (current == kLastGen) {
    return base::Error::New("vsync: the key generation is at its last value and cannot rotate");
  }
  return uint16_t(current + 1);
}

}  // namespace

base::Result<RingChange> Keyring::Rotate() const {
  if (!has_master_) return ErrNoMasterKey;
  TAVRY_ASSIGN_OR_RETURN(uint16_t gen, NextGen(homeGenNow()));
  return rotateTo(gen, {}, RandomMaster());
}

base::Result<RingChange> Keyring::Rotated(uint16_t gen, const std::set<DeviceID>& excluded,
                                          const base::Key32& master) const {
  if (!has_master_) return ErrNoMasterKey;
  if (gen <= file_.KeyGen) {
    return base::Error::New("vsync: a rotation must move the generation forward");
  }
  if (master.IsZero()) return base::Error::New("vsync: refusing to seal an all-zero master");
  return rotateTo(gen, excluded, master);
}

base::Result<RingChange> Keyring::Revoke(const DeviceID& device) const {
  if (device == device_id_) return base::Error::New("vsync: cannot revoke this device");
  bool listed = std::any_of(file_.Devices.begin(), file_.Devices.end(),
                            [&](const DeviceWrap& w) { return w.DeviceID == device; });
  if (!listed) return base::Error::New("vsync: no such device to revoke");
  if (file_.HomeOnly) {
    KeyringPtr ring = copy();
    std::erase_if(ring->file_.Devices, [&](const DeviceWrap& w) { return w.DeviceID == device; });
    if (auto held = home()) ring->SetHomeKeys(*held);
    return RingChange{ring, ring->file_, true};
  }
  if (!has_master_) return ErrNoMasterKey;
  TAVRY_ASSIGN_OR_RETURN(uint16_t gen, NextGen(homeGenNow()));
  return rotateTo(gen, {device}, RandomMaster());
}

base::Result<KeyringFile> Keyring::CarryOver(const Keyring* previous) {
  if (previous == nullptr || !previous->has_master_ ||
      (has_master_ && previous->master_ == master_)) {
    return file_;
  }
  file_.Retiring.clear();
  file_.StoreResealed = false;
  for (const DeviceWrap& w : file_.Devices) {
    TAVRY_RETURN_IF_ERROR(addRetiringWrap(w.DeviceID, w.Pub, previous->master_));
  }
  prev_ = previous->master_;
  has_prev_ = true;
  return file_;
}

RingChange Keyring::MarkStoreResealed() const {
  KeyringPtr ring = copy();
  ring->file_.StoreResealed = true;
  return {ring, ring->file_, true};
}

RingChange Keyring::FinishRotation() const {
  KeyringPtr ring = copy();
  ring->prev_ = base::Key32();
  ring->has_prev_ = false;
  ring->file_.Retiring.clear();
  ring->file_.StoreResealed = false;
  return {ring, ring->file_, true};
}

base::Result<KeyringFile> Keyring::EnableRecovery(std::string_view passphrase) {
  // Sealing 32 zeros would record a "recovery" that recovers nothing.
  if (!has_master_ || master_.IsZero()) return ErrNoMasterKey;
  RecoveryWrap wrap;
  base::RandomBytes(wrap.Salt);
  base::Key32 key;
  static const char kNone = 0;  // libsodium wants a pointer even for an empty passphrase
  const char* pass = passphrase.empty() ? &kNone : passphrase.data();
  if (crypto_pwhash(key.data(), key.size(), pass, passphrase.size(), wrap.Salt.data(),
                    wrap.Params.TimeCost, size_t(wrap.Params.MemoryKiB) * 1024,
                    crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return base::Error::New("vsync: stretching the recovery passphrase: out of memory");
  }
  wrap.Nonce.resize(base::kXNonceSize);
  base::RandomBytes(wrap.Nonce);
  wrap.Sealed = base::XChaChaSeal(
      master_, base::Bytes(kRecoveryAD),
      std::span<const uint8_t, base::kXNonceSize>(wrap.Nonce.data(), base::kXNonceSize),
      key.span());
  file_.Recovery = std::move(wrap);
  file_.Version = 1;
  return file_;
}

}  // namespace tavry::vsync
