// The files whose private parts this device seals under its at-rest key: the identity file
// "user.json" and the person-level "device.json" of the identity folder, and the "device.json"
// in the ".tavry" folder of every vault it knows. Read under one of several candidate keys and
// written again under the process's current mode, salt and key.
//
//   auto files = ReadProtected(identity_dir, roots, {old_key});
//   atrest::Set(new_key);
//   auto written = WriteProtected(files, "passphrase", salt);
//
// A change of mode that was cut short leaves some files under the old key and some under the
// new; reading with both keys as candidates opens each under whichever it was sealed with.
//
// Thread safety: the functions set the process's at-rest key while they read; callers serialise
// them under the protection lock, and put back the key they want afterwards.
#ifndef TAVRY_TAVRY_HOST_IDENTITY_PROTECTED_FILES_H_
#define TAVRY_TAVRY_HOST_IDENTITY_PROTECTED_FILES_H_

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "base/secret.h"
#include "vident/roots.h"
#include "vsync/keys/keyring_file.h"

namespace tavry {

struct ProtectedFile {
  std::string path;
  std::optional<vident::UserFile> identity;  // "user.json"
  std::optional<vsync::DeviceFile> device;   // a "device.json"
};

// Every protected file that exists, each opened under the first candidate key that opens it
// (an unprotected file needs none). Errors: "the identity could not be read: %w";
// "this device's person-level keys: %w" and "... are sealed under a key this device does not
// have"; "<root>: %w" and "<root>: its keys are sealed under a key this device does not have".
// The at-rest key is left at the last candidate tried.
base::Result<std::vector<ProtectedFile>> ReadProtected(
    const std::string& identity_dir, const std::vector<std::string>& vault_roots,
    const std::vector<std::optional<base::Key32>>& keys);

// Writes the files in order with the protection record set to `mode` (the salt only for the
// passphrase modes), sealed under the current at-rest key, each replaced atomically with mode
// 0600; stops at the first failure ("<path>: %w").
base::Result<void> WriteProtected(const std::vector<ProtectedFile>& files, const std::string& mode,
                                  const std::vector<uint8_t>& salt);

// Whether `key` opens the identity file, else the first vault device file of `recent` that
// holds a sealed private key: true or false when a file decides, nothing when none can.
// The at-rest key is set back to what it was.
base::Result<std::optional<bool>> KeyOpensAFile(const std::string& identity_dir,
                                                const std::vector<std::string>& recent,
                                                const base::Key32& key);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_IDENTITY_PROTECTED_FILES_H_
