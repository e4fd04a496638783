// Per-vault identities derived from a person's identity roots, and device certificates.
//
//   User u = DeriveUser(root, vault, 0);          // same on every device holding `root`
//   auto sig = u.CertifyDevice(dev_id, dev_sign_pub, dev_box_pub, now_ms);
//   VerifyDeviceCert(u.sign_pub, dev_sign_pub, now_ms, dev_id, dev_box_pub, sig);   // true
//
// Every function is pure and may be called from any thread.
#ifndef TAVRY_VIDENT_IDENTITY_H_
#define TAVRY_VIDENT_IDENTITY_H_

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "base/crypto.h"
#include "base/result.h"
#include "base/secret.h"

namespace tavry::vident {

using Root = base::Key32;  // one identity root: a secret that never leaves the person's devices
using VaultID = std::array<uint8_t, 16>;
using DeviceID = std::array<uint8_t, 16>;

struct UserID {
  std::array<uint8_t, 16> bytes{};
  // 32 lower-case hexadecimal digits.
  std::string Hex() const { return base::Hex(bytes); }
  friend bool operator==(const UserID&, const UserID&) = default;
};

inline std::string Hex(const VaultID& vault) { return base::Hex(vault); }

// What a User shows to others.
struct Public {
  UserID id;
  std::array<uint8_t, 32> sign_pub;
  std::array<uint8_t, 32> box_pub;
};

// A device's Ed25519 signing pair.
struct DeviceKey {
  std::array<uint8_t, 32> pub;
  base::SecretArray<64> priv;
};

// A person's identity within one vault.
struct User {
  UserID id;
  VaultID vault;
  uint32_t epoch = 0;
  std::array<uint8_t, 32> sign_pub;
  base::SecretArray<64> sign_priv;  // seed followed by public key
  std::array<uint8_t, 32> box_pub;
  base::Key32 box_priv;  // exactly as derived; X25519 clamps it

  Public PublicPart() const { return {id, sign_pub, box_pub}; }

  // The 64-byte Ed25519 signature over the certificate message of the device's keys and `time`.
  std::array<uint8_t, 64> CertifyDevice(const DeviceID& device, base::ByteSpan device_sign_pub,
                                        const std::array<uint8_t, 32>& device_box_pub,
                                        int64_t time) const;
};

// The identity `root` gives in `vault` at `epoch` (every caller passes 0). Cannot fail.
User DeriveUser(const Root& root, const VaultID& vault, uint32_t epoch);

// The first 16 bytes of SHA-256 over "tavry/user-id" and all of `sign_pub`.
UserID UserIDFor(base::ByteSpan sign_pub);

// This device's signing pair in `vault`, derived from `root`. Cannot fail.
DeviceKey DeriveDeviceKey(const Root& root, const VaultID& vault, const DeviceID& device);

// A fresh random signing pair.
base::Result<DeviceKey> NewDeviceKey();

// Whether `signature` certifies the device's keys and `time` under `user_sign_pub`. False for a
// user or device key other than 32 bytes or a signature other than 64 bytes, without checking.
bool VerifyDeviceCert(base::ByteSpan user_sign_pub, base::ByteSpan device_sign_pub, int64_t time,
                      const DeviceID& device, const std::array<uint8_t, 32>& device_box_pub,
                      base::ByteSpan signature);

}  // namespace tavry::vident

#endif  // TAVRY_VIDENT_IDENTITY_H_
