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
  DeviceID device_id{};
  PubKey pub{};
  std::optional<std::vector<uint8_t>> sealed;  // 80 bytes: sealed box of the 32-byte master
  friend bool operator==(const DeviceWrap&, const DeviceWrap&) = default;
};

struct ArgonParams {
  uint32_t time_cost = 3;       // "t"
  uint32_t memory_kib = 65536;  // "m"
  uint8_t threads = 1;          // "p"
  uint32_t key_len = 32;        // "keyLen"
  friend bool operator==(const ArgonParams&, const ArgonParams&) = default;
};

// The master sealed under a passphrase (Argon2id, XChaCha20-Poly1305 with "vsync-recovery").
struct RecoveryWrap {
  std::array<uint8_t, 16> salt{};
  ArgonParams params;
  std::vector<uint8_t> nonce;   // 24 bytes
  std::vector<uint8_t> sealed;  // 48 bytes
  friend bool operator==(const RecoveryWrap&, const RecoveryWrap&) = default;
};

struct KeyringFile {
  int64_t version = 0;
  VaultID vault_id{};  // all zero: the file names no vault
  std::vector<DeviceWrap> devices;
  std::optional<RecoveryWrap> recovery;
  bool home_only = false;
  uint16_t home_gen = 0;
  bool buckets_bound = false;
  uint16_t bucket_admin_from = 0;
  std::string limited_to;  // 32 lower-case hex digits of a vault id, or empty
  std::vector<uint8_t> realm_claim;
  uint16_t key_gen = 0;
  std::vector<DeviceWrap> retiring;
  bool store_resealed = false;  // local only: never handed to another device

  // A copy with `store_resealed` false, for handing to another device.
  KeyringFile Shareable() const;

  friend bool operator==(const KeyringFile&, const KeyringFile&) = default;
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
  int64_t version = 0;  // 1 once signing keys were minted; above 1 is refused
  DeviceID device_id{};
  PubKey pub{};
  base::Key32 priv;  // all zero while sealed at rest
  std::vector<uint8_t> sign_pub;
  base::SecretBytes sign_priv;
  vident::Protection protection;
  std::vector<uint8_t> sealed;

  // The signing pair when `sign_pub` is 32 bytes and `sign_priv` 64; otherwise nothing.
  struct SigningPair {
    PubKey pub;
    base::SecretArray<64> priv;
  };
  std::optional<SigningPair> SigningKey() const;
  // Sealed at rest and not opened: a protected mode with `priv` all zero.
  bool Locked() const;
  // Whether this file may open a keyring: a version above 1, a sealed file that was not opened,
  // or an unknown mode are refused with errors wrapping ErrDeviceProtected.
  base::Result<void> CheckProtection() const;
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
// them; a sealed file read while no key is set comes back Locked. A file that names no protection
// yet holds sealed bytes or no private key, and public keys that are not those of the private
// keys, are errors "vsync: reading device.json: ...".
base::Result<DeviceFile> ParseDevice(std::string_view bytes);

}  // namespace tavry::vsync

#endif  // TAVRY_VSYNC_KEYS_KEYRING_FILE_H_
