// The vault folder's name and the vault's: whether a folder follows the vault's name (it was
// named after it) or keeps its own (the user named it, and then publishes that name once), as the
// record under "vaultName" of the folder's sealed local settings says.
//
//   std::string name = VaultNameToFollow(root, sets);   // "" unless the folder should follow
//   if (!name.empty()) auto moved = RenameVaultFolder(root, name);   // the folder is closed
//
// A failed read of the local settings decides nothing and writes nothing; failed writes of the
// record are logged and the caller goes on.
//
// Thread safety: the record is written under the local settings' process-wide lock; every
// function may be called from any thread.
#ifndef TAVRY_RECONCILE_COORDINATOR_VAULT_NAME_H_
#define TAVRY_RECONCILE_COORDINATOR_VAULT_NAME_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/person_set.h"

namespace tavry::reconcile {

inline const base::Error ErrVaultStillOpen =
    base::Error::New("reconcile: the vault is open; its folder can be renamed once it is closed");

// "/" and "\" become "-", white space at both ends goes; "" gives no folder name.
std::string FolderNameFor(std::string_view vault_name);

// The name of the entry (its current one, then prior ones from the newest) that the folder's name
// carries: that name's folder name, or it followed by a blank and a number without a leading zero.
std::optional<std::string> GivenName(std::string_view folder, const VaultEntry& entry);

// The origin a folder's name has, from its name and the vault's entry (null: none).
localsettings::NameOrigin ResolveNameOrigin(std::string_view folder, const VaultEntry* entry);

// The recorded origin, or one decided from `set` (may be null) and recorded now; nullopt when the
// local settings cannot be read.
std::optional<localsettings::NameOrigin> NameOriginOf(const std::string& root, const PersonSet* set,
                                                      const vsync::VaultID& vault);

base::Result<void> WriteNameOrigin(const std::string& root, const localsettings::NameOrigin& o);

// The name a closed vault folder should be renamed after, or "".
std::string VaultNameToFollow(const std::string& root, PersonSets* sets);
std::string NameToFollow(const localsettings::NameOrigin& origin, std::string_view folder,
                         const VaultEntry& entry);

// After the folder was renamed after `name`: it keeps following.
base::Result<void> FollowedVaultName(const std::string& root, std::string_view name);
// A folder made on this device from a person-set entry.
base::Result<void> GivenVaultName(const std::string& root, const VaultEntry& entry);

// Renames the closed vault folder `root` after `name` to a free sibling ("Plans", then "Plans 2",
// ...) and records that it follows the name. Never replaces an existing entry. The vault's lock
// is held from before the rename to after the record, so no opening sees it half done; a crash
// at any step leaves the vault whole at one of the two paths. The new root (the old one when the
// folder already has that name). ErrVaultBusy while another process has the vault open,
// ErrVaultStillOpen while this one holds it (the caller holds no Hold of it); rename errors
// unchanged.
// `after_step` hears "locked", "renamed", "synced" and "recorded".
base::Result<std::string> RenameVaultFolder(
    const std::string& root, std::string_view name,
    const std::function<void(std::string_view step)>& after_step = {});

// The vault id that "keyring.json" of the folder names; nullopt when unreadable or all zero.
std::optional<vsync::VaultID> FolderVaultID(const std::string& root);

}  // namespace tavry::reconcile

#endif  // TAVRY_RECONCILE_COORDINATOR_VAULT_NAME_H_
