// Finding a vault's folder on this device by its vault id, and choosing the folder a new replica
// of a vault goes to. Vault ids come from files on disk and from links: they are parsed strictly
// and compared as bytes (or, in revocation records, as 32 lower-case hex digits).
//
//   if (auto id = ParseVaultHex(text)) {
//     std::string here = FindVaultByID(*id);             // "" when this device has none
//   }
//   TAVRY_ASSIGN_OR_RETURN(std::string dest, UniqueVaultPath("Plans"));   // ".../Plans 2"
//
// Thread safety: the functions read the settings file and the file system only; any thread.
#ifndef TAVRY_TAVRY_HOST_VAULT_LOOKUP_H_
#define TAVRY_TAVRY_HOST_VAULT_LOOKUP_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "vsync/ids/ids.h"

namespace tavry {

// The text trimmed of white space, as exactly 32 hexadecimal digits; nothing otherwise.
std::optional<vsync::VaultID> ParseVaultHex(std::string_view text);

// The folders directly inside `dir` (hidden ones too; a link to a folder is not one), in byte
// order of their names; none when `dir` cannot be listed.
std::vector<std::string> SubFolders(const std::string& dir);

// The first recent vault, newest first, whose keyring names the vault, else the first such
// sub-folder of the default vaults folder; "" when none.
std::string FindVaultByID(const vsync::VaultID& id);
// The first recent vault whose revocation record names the vault; "" when none.
std::string FindRevokedVaultByID(const vsync::VaultID& id);

// The folder of the default vaults folder named after the vault ("/" and "\" as "-", white space
// trimmed) when it exists and holds no keyring, so a vault taken off this device can come back
// to it; "" when there is none (also for a name that is "." or ".." as a folder name). Fails only
// when the default vaults folder is unknown.
base::Result<std::string> LeftBehindVaultPath(std::string_view vault_name);
// The first free one of "<dir>/<name>", "<dir>/<name> 2", "<dir>/<name> 3", ... in the default
// vaults folder, the name made a folder name ("Shared Vault" when that leaves nothing, "." or
// ".."). Fails when the default vaults folder is unknown, or with the error of a candidate whose
// absence cannot be told (the folder cannot be searched).
base::Result<std::string> UniqueVaultPath(std::string_view vault_name);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_VAULT_LOOKUP_H_
