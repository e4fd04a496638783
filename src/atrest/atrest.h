// Protection of local secrets at rest: the device's protection mode, the passphrase salt and the
// at-rest key (process-wide), the key's derivation, and sealing byte strings under it.
//
//   atrest::SetMode("keystore");
//   auto key = atrest::Derive("keystore", secret, "", {});
//   atrest::Set(*key);
//   auto sealed = atrest::Seal("tavry/device-keys/v1", plain, *key);
//
// Thread safety: the mode, salt, key and override store are separate cells, each replaced whole
// and read atomically; Derive, Seal and Open read none of them.
#ifndef TAVRY_ATREST_ATREST_H_
#define TAVRY_ATREST_ATREST_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/crypto.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "base/secret.h"

namespace tavry::atrest {

inline constexpr std::string_view kModeNone = "none";
inline constexpr std::string_view kModeDevice = "device";
inline constexpr std::string_view kModeKeystore = "keystore";
inline constexpr std::string_view kModePassphrase = "passphrase";
inline constexpr std::string_view kModeKeystorePassphrase = "keystore+passphrase";

inline const base::Error ErrNoKeystore = base::Error::New("atrest: no keystore on this platform");
inline const base::Error ErrNoKey =
    base::Error::New("atrest: protected, and the key is not available");
inline const base::Error ErrWrongKey = base::Error::New("atrest: the key does not open this");
inline const base::Error ErrKeyGone =
    base::Error::New("atrest: the keystore no longer holds this device's key");
inline const base::Error ErrCancelled = base::Error::New("atrest: the unlock was cancelled");
inline const base::Error ErrLockout =
    base::Error::New("atrest: too many attempts; the device refuses for now");

// The five modes, exactly as written (no case folding); anything else answers false.
bool Valid(std::string_view mode);
bool NeedsKeystore(std::string_view mode);
bool NeedsPassphrase(std::string_view mode);
bool NeedsPresence(std::string_view mode);

// Process-wide state. SetMode stores "none" for any text that is not a valid mode.
void SetMode(std::string_view mode);
std::string Mode();
void SetSalt(base::ByteSpan salt);
std::vector<uint8_t> Salt();  // a copy; empty when none is set
base::Result<std::vector<uint8_t>> NewSalt();
// Stores a copy of `key`; nothing clears it (the device is locked).
void Set(const std::optional<base::Key32>& key);
std::optional<base::Key32> Key();

// The at-rest key of `mode` from the key-store secret and the passphrase stretched with `salt`
// (Argon2id, 3 passes, 64 MiB, 4 lanes). Fails with ErrNoKey for a missing secret, an empty
// passphrase or a mode that needs neither. A passphrase mode with a salt shorter than the 8 bytes
// Argon2 accepts fails with its own error (a salt made by NewSalt has 16).
base::Result<base::Key32> Derive(std::string_view mode, const std::optional<base::Key32>& secret,
                                 std::string_view passphrase, base::ByteSpan salt);

// A random 24-byte nonce, then XChaCha20-Poly1305 of `plain` under `key` with `label` as
// associated data: 40 bytes longer than `plain`.
base::Result<std::vector<uint8_t>> Seal(std::string_view label, base::ByteSpan plain,
                                        const base::Key32& key);
// The plaintext; ErrWrongKey for a short input, another key, another label or damaged bytes.
base::Result<base::SecretBytes> Open(std::string_view label, base::ByteSpan sealed,
                                     const base::Key32& key);

// A store of 32-byte secrets by item name, kept outside every file.
class Keystore {
 public:
  struct Item {
    base::Key32 secret;
    bool found = false;
  };
  virtual ~Keystore() = default;
  virtual base::Result<void> Delete(std::string_view name) = 0;
  // A missing item is found = false with no error.
  virtual base::Result<Item> Get(std::string_view name) = 0;
  virtual std::string Name() const = 0;
  virtual base::Result<void> Put(std::string_view name, const base::Key32& secret) = 0;
};

// A store that can keep a secret behind the person's own unlock.
class PresenceKeystore : public Keystore {
 public:
  virtual bool PresenceAvailable() = 0;
  virtual base::Result<void> PutPresence(std::string_view name, const base::Key32& secret) = 0;
};

// Installs (or, with null, removes) a store that Store answers instead of the platform's.
void SetOverrideStore(std::shared_ptr<Keystore> store);
// The override store when one is installed, else a freshly opened platform store (the desktop's
// Secret Service, atrest/secret_service.h); its errors wrap ErrNoKeystore when no store answers.
base::Result<std::shared_ptr<Keystore>> Store();
// Store, when it answers a PresenceKeystore whose PresenceAvailable is true; else null.
std::shared_ptr<PresenceKeystore> Presence();

// A Keystore held in this process's memory, for tests and for platforms without a store.
// Thread-safe.
class MemoryKeystore : public Keystore {
 public:
  base::Result<void> Delete(std::string_view name) override;
  base::Result<Item> Get(std::string_view name) override;
  std::string Name() const override { return "memory"; }
  base::Result<void> Put(std::string_view name, const base::Key32& secret) override;

 private:
  base::Mutex mu_;
  std::unordered_map<std::string, base::Key32> items_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::atrest

#endif  // TAVRY_ATREST_ATREST_H_
