// Taking a vault off this device's disk: after a deletion, after this device lost access, and
// when a replica is taken off. Each first moves the hidden directory ".tavry" aside in one
// rename, so a crash at any later point leaves a folder that no longer opens as a vault (its
// notes still there, or in the trash), never a vault with half its files gone; the leftover is
// swept by the next removal of the same folder.
//
//   TAVRY_RETURN_IF_ERROR(RemoveVaultFromDisk(root, NoteFiles::kTrash));
//
// Nothing outside the folder is touched: links are never followed (a linked ".tavry" is refused,
// a linked folder inside is left as it is), and a folder whose lock another process holds is
// refused before anything changes. Thread safety: any thread; one removal per folder at a time.
#ifndef TAVRY_TAVRY_HOST_VAULT_REMOVAL_H_
#define TAVRY_TAVRY_HOST_VAULT_REMOVAL_H_

#include <string>
#include <string_view>

#include "base/result.h"
#include "tavry/host/identity/revocation.h"

namespace tavry {

// What becomes of the note files (every note file, and every file under the top "assets"
// folder; not those named with a leading "." or in such folders, which the vault never takes in
// and which are the user's own): left in place, moved to the desktop's trash, or deleted.
enum class NoteFiles { kKeep, kTrash, kDelete };

// The note files as asked, then the hidden directory and the folders left empty, the root last.
// "that vault is open in another process, so it was left as it is" when its lock is held
// elsewhere; "removing the vault's notes: %w" (each file's failure, the rest still done; such a
// file stays) and "removing the vault's history and keys: %w".
base::Result<void> RemoveVaultFromDisk(const std::string& root, NoteFiles notes);

// After a deletion learnt from elsewhere, which a forged notice could have caused: as
// RemoveVaultFromDisk, but the hidden directory goes to the desktop's trash (as ".tavry-removed")
// instead of being deleted. "moving the vault's history and keys to the trash: %w" when the trash
// cannot take it; it then stays set aside in the folder.
base::Result<void> TrashVaultFromDisk(const std::string& root, NoteFiles notes);

// Only the hidden directory (the replica's store, keys and state); the note files and the folder
// stay.
base::Result<void> RemoveReplica(const std::string& root);

// After this device lost access: the hidden directory is replaced by one holding only the
// revocation record ("revoked.json", indented, mode 0600), then the note files go to the trash,
// except those under reconcile::kUnsyncedFolder, where the notes kept before the wipe were written.
base::Result<void> WipeRevokedVault(const std::string& root, const Revocation& r);

// Whether the folder holds nothing but ".tavry", and that holds nothing but "revoked.json".
bool OnlyRevocationLeft(const std::string& root);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_VAULT_REMOVAL_H_
