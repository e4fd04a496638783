// The vault's two key files in its hidden directory ".tavry": "keyring.json" (the vault master
// sealed to each device, key generations, the recovery wrap) and "device.json" (this device's own
// keys for the vault). Opening a vault reads both, or mints a new vault when the folder has
// neither, before anything else of the vault is read.
//
//   auto keys = LoadOrInitKeyring(root + "/.tavry", realms);
//   if (keys->minted) ...   // a new vault: stamp the folder's version
//
// The key files are never overwritten when either cannot be read or decoded, and a new vault key
// is never minted over history it could not open: a folder left with one of the two files, or
// with neither beside an existing document store, is refused. No key value is ever logged.
#ifndef TAVRY_RECONCILE_VAULTDIR_KEY_FILES_H_
#define TAVRY_RECONCILE_VAULTDIR_KEY_FILES_H_

#include <string>

#include "base/result.h"
#include "vsync/keys/keyring.h"
#include "vsync/keys/keyring_file.h"

namespace tavry::reconcile {

inline constexpr std::string_view kKeyringFile = "keyring.json";
inline constexpr std::string_view kDeviceFile = "device.json";

// Who claims a vault minted in a folder: the organisation the folder was to be founded in
// ("found-in.json"), else this person's own organisation. The program's source reads the person
// set (orgs/founding.h); the stand-in below names none.
class RealmSource {
 public:
  virtual ~RealmSource() = default;
  // The organisation named by `hidden_dir`/found-in.json when this person may found vaults there;
  // null otherwise.
  virtual vsync::VaultClaimer* FoundingRealm(const std::string& hidden_dir) = 0;
  // This person's own organisation; null when there is none.
  virtual vsync::VaultClaimer* OwnRealm() = 0;
};

// Names no organisation: a minted vault is claimed by none.
class NoRealms : public RealmSource {
 public:
  vsync::VaultClaimer* FoundingRealm(const std::string&) override { return nullptr; }
  vsync::VaultClaimer* OwnRealm() override { return nullptr; }
};

struct LoadedKeys {
  vsync::KeyringPtr ring;
  bool minted = false;  // the vault's key was made just now
};

// Reads both key files and opens this device's ring, or mints a new vault when neither exists (the
// new files written atomically with mode 0600, the device file under the process's at-rest
// protection). `realms` may be null. Errors, the files left untouched:
//   "reading keyring.json (not overwriting it): <cause>" (likewise for device.json);
//   "<present> exists but <missing> is missing: refusing to mint a new vault key, which would
//     orphan all existing history";
//   "<hidden_dir>/sync holds a document store but keyring.json and device.json are missing:
//     refusing to mint a new vault key, which would orphan all existing history";
//   "keyring.json is unreadable (not overwriting it): <cause>" (likewise for device.json);
//   the key ring's own error when the files do not open it.
base::Result<LoadedKeys> LoadOrInitKeyring(const std::string& hidden_dir, RealmSource* realms);

// Writes the key files of a vault folder made on this device for a ring the caller made (a
// limited copy of another person's vault): the layout version, then keyring.json and
// device.json as a minted vault's are written (mode 0600, the device file under the process's
// at-rest protection), then the plain-files default in the folder's local settings. The first
// failure; a crash part way leaves what the next opening completes or refuses, never a lone key
// file.
base::Result<void> WriteReplicaFiles(const std::string& hidden_dir, const vsync::KeyringFile& file,
                                     vsync::DeviceFile device);

// The process's at-rest protection as a new device file takes it: its mode ("none" when none is
// set) and a copy of its passphrase salt.
vident::Protection CurrentProtection();

// The decoded device.json of `hidden_dir`; its read or decoding error.
base::Result<vsync::DeviceFile> ReadDeviceFile(const std::string& hidden_dir);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_VAULTDIR_KEY_FILES_H_
