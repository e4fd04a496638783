// The records of a vault's key files in ".tavry": "keyring.json" (the vault master sealed to
// each device, its key generation, the recovery wrap and a few markers) and "device.json" (this
// device's own keys, sealed at rest in a protection mode). These functions only turn records into
// bytes and back; the vault engine decides where and when they are written (atomically, 0600).
//
//   auto file = ParseKeyring(bytes);
//   std::string out = MarshalKeyring(*file);
#ifndef TAVRY_VSYNC_KEYS_KEYRING_FILE_H_
#define TAVRY_VSYNC_KEYS_KEYRING_FILE_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/result.h"
#include "base/secret.h"
#include "vident/protection.h"
#include "vsync/ids/ids.h"

namespace tavry::vsync {

// One device admitted to the vault, with the master (or, in "retiring", the previous master)
// sealed to its X25519 key; no sealed bytes in a home-only ring.
struct DeviceWrap {
  vsync::DeviceID DeviceID{};
  PubKey Pub{};
  std::optional<std::vector<uint8_t>> Sealed;  // 80 bytes: sealed box of the 32-byte master
};

struct ArgonParams {
  uint32_t TimeCost = 3;       // "t"
  uint32_t MemoryKiB = 65536;  // "m"
  uint8_t Threads = 1;         // "p"
  uint32_t KeyLen = 32;        // "keyLen"
};

// The master sealed under a passphrase (Argon2id, XChaCha20-Poly1305 with "vsync-recovery").
struct RecoveryWrap {
  std::array<uint8_t, 16> Salt{};
  ArgonParams Params;
  std::vector<uint8_t> Nonce;   // 24 bytes
  std::vector<uint8_t> Sealed;  // 48 bytes
};

struct KeyringFile {
  int64_t Version = 0;
  vsync::VaultID VaultID{};  // all zero: the file names no vault
  std::vector<DeviceWrap> Devices;
  std::optional<RecoveryWrap> Recovery;
  bool HomeOnly = false;
  uint16_t HomeGen = 0;
  bool BucketsBound = false;
  uint16_t BucketAdminFrom = 0;
  std::string LimitedTo;  // 32 lower-case hex digits of a vault id, or empty
  std::vector<uint8_t> RealmClaim;
  uint16_t KeyGen = 0;
  std::vector<DeviceWrap> Retiring;
  bool StoreResealed = false;  // local only: never handed to another device

  // A copy with StoreResealed false, for handing to another device.
  KeyringFile Shareable() const;
};

// The stored JSON, keys in the order of the record, indented by two blanks.
std::string MarshalKeyring(const KeyringFile& file);
// The record read back. Wrong types, out-of-range numbers and byte arrays of the wrong length are
// errors; unknown keys (such as old device labels) are dropped.
base::Result<KeyringFile> ParseKeyring(std::string_view bytes);

// Whether the raw "keyring.json" still carries a device "name" or "platform" in a wrap of
// "devices" or "retiring"; false for bytes that do not decode.
bool KeyringCarriesLabels(std::string_view bytes);

// ---- device.json ----

inline const base::Error ErrDeviceProtected =
    base::Error::New("vsync: device.json is protected and cannot be opened here");

struct DeviceFile {
  int64_t Version = 0;  // 1 once signing keys were minted; above 1 is refused
  vsync::DeviceID DeviceID{};
  PubKey Pub{};
  base::Key32 Priv;  // all zero while sealed at rest
  std::vector<uint8_t> SignPub;
  base::SecretBytes SignPriv;
  vident::Protection Protection;
  std::vector<uint8_t> Sealed;

  // The signing pair when SignPub is 32 bytes and SignPriv 64; otherwise nothing.
  struct SigningPair {
    PubKey pub;
    base::SecretArray<64> priv;
  };
  std::optional<SigningPair> SigningKey() const;
  // Sealed at rest and not opened: a protected mode with Priv all zero.
  bool Locked() const;
  // Whether this file may open a keyring: a version above 1, a sealed file that was not opened,
  // or an unknown mode are refused with errors wrapping ErrDeviceProtected.
  base::Result<void> checkProtection() const;
};

// A fresh device: random X25519 pair, random id, signing keys minted.
base::Result<DeviceFile> NewDeviceFile();
// Adds a fresh Ed25519 pair (and version 1) unless the file has a 32-byte public and 64-byte
// private signing key; `minted` says whether it did.
struct Minted {
  DeviceFile file;
  bool minted = false;
};
base::Result<Minted> MintDeviceSigning(DeviceFile file);
// The JSON to store. In a protected mode the private keys are sealed under the process's at-rest
// key ("tavry/device-keys/v1") and left out; with no key set that fails. `file` is not changed.
base::Result<std::string> MarshalDevice(const DeviceFile& file);
// The record read back, its private keys opened when the at-rest key is set and the mode protects
// them; a sealed file read while no key is set comes back Locked.
base::Result<DeviceFile> ParseDevice(std::string_view bytes);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_KEYS_KEYRING_FILE_H_
