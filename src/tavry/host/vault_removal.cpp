/*
 * Takes a vault's hidden directory, and on request its note files, off the disk in an order that
 * survives a crash. Each removal locks the vault, renames ".tavry" to ".tavry-removed" and syncs
 * the folder before it touches any note; only then are the notes cleared and the set-aside
 * directory deleted or trashed. Three of the entry points are thin calls of RemoveHidden with
 * different choices, while the wipe after a revocation also puts a prepared replacement in the old
 * directory's place. A failed note does not stop the rest: its error is returned at the end.
 */
#include "tavry/host/vault_removal.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/error_list.h"
#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "desktop/desktop_trash.h"
#include "notefile/notefile.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/vaultdir/vault_lock.h"

namespace tavry {
namespace {

constexpr char kHidden[] = ".tavry";
// Where the hidden directory goes before it is deleted, and where a revocation's replacement is
// made before it takes the hidden directory's place.
constexpr char kSetAside[] = ".tavry-removed";
constexpr char kStaged[] = ".tavry-revoked";

std::string In(const std::string& root, std::string_view name) {
  return base::JoinPath(root, std::string(name));
}

// Lstat looks at the name itself, so a dangling link counts as existing. A failed lookup of any
// kind counts as absent.
bool Exists(const std::string& path) { return base::Lstat(path).ok(); }

// The folder's lock, so that no other process has the vault open while it goes; null when the
// folder has no hidden directory to lock.
base::Result<reconcile::VaultLockPtr> LockForRemoval(const std::string& root) {
  // Runs before the existence test, so a hidden directory that is not in place is refused rather
  // than locked. A null lock is a success, which is why callers test it before Release.
  TAVRY_RETURN_IF_ERROR(reconcile::CheckHiddenDirInPlace(root));
  if (!Exists(In(root, kHidden))) return reconcile::VaultLockPtr();
  auto lock = reconcile::AcquireVault(In(root, kHidden));
  if (!lock.ok() && base::Is(lock.error(), reconcile::ErrVaultBusy)) {
    return base::Error::Wrap("that vault is open in another process, so it was left as it is: ",
                             lock.error());
  }
  return lock;
}

// Renames the hidden directory out of the way, durably, so the folder stops being a vault at once.
base::Result<void> SetHiddenAside(const std::string& root) {
  // Sweeps what an interrupted removal left, since RenameNoReplace will not overwrite it. This
  // happens even when ".tavry" is already gone, so repeating a removal finishes the earlier one.
  TAVRY_RETURN_IF_ERROR(base::RemoveAll(In(root, kSetAside)));
  if (!Exists(In(root, kHidden))) return {};
  TAVRY_RETURN_IF_ERROR(base::RenameNoReplace(In(root, kHidden), In(root, kSetAside)));
  // Makes the rename last through a crash before the callers start on the notes.
  return base::SyncDir(root);
}

bool IsNoteFileEntry(const std::string& rel) {
  const std::string name = base::BasePath(rel);
  return notefile::IsNote(rel) && !name.empty() && name[0] != '.';
}

// The note files and attachment files of the folder (links never followed, hidden folders and
// `skip` not entered), and its folders, each vault-relative.
struct Listing {
  std::vector<std::string> files, dirs;
};
// Set-aside and staged directories begin with a dot and so are not entered. An empty `skip`
// excludes nothing more. Unreadable parts are passed over.
Listing ListNoteFiles(const std::string& root, std::string_view skip) {
  Listing out;
  (void)base::WalkTree(
      root,
      [&](const std::string& rel, const struct stat& st) {
        const std::string name = base::BasePath(rel);
        if (S_ISDIR(st.st_mode)) {
          if (name.empty() || name[0] == '.' || rel == skip) return false;
          out.dirs.push_back(rel);
          return true;
        }
        // Tests for the prefix at position 0, so only the top folder counts: "assets/a.png" is
        // taken whatever its type, "work/assets/a.png" only if it is a note file.
        const bool asset = rel.rfind("assets/", 0) == 0;
        if (S_ISREG(st.st_mode) && (asset || IsNoteFileEntry(rel))) out.files.push_back(rel);
        return false;
      },
      base::WalkErrors::kSkip);
  return out;
}

base::Result<void> ClearNoteFiles(const std::string& root, NoteFiles notes, std::string_view skip) {
  if (notes == NoteFiles::kKeep) return {};
  Listing found = ListNoteFiles(root, skip);
  base::ErrorList errors;
  for (const std::string& rel : found.files) {
    const std::string full = In(root, rel);
    // Failures are gathered and the loop goes on, so one stubborn file does not keep the others in
    // place.
    errors.Add(notes == NoteFiles::kTrash ? desktop::MoveToTrash(full) : base::Remove(full));
  }
  // Longest first, so a folder's sub-folders go before it; one still holding something stays.
  std::sort(found.dirs.begin(), found.dirs.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& rel : found.dirs) (void)base::Remove(In(root, rel));
  if (auto joined = errors.Joined(); !joined.ok()) {
    return base::Error::Wrap("removing the vault's notes: ", joined.error());
  }
  return {};
}

base::Result<void> RemoveAside(const std::string& root, reconcile::VaultLockPtr& lock) {
  // By now the directory has been renamed, so giving up the lock does not let another process open
  // the old vault under ".tavry".
  if (lock) lock->Release();
  if (auto gone = base::RemoveAll(In(root, kSetAside)); !gone.ok()) {
    return base::Error::Wrap("removing the vault's history and keys: ", gone.error());
  }
  return {};
}

base::Result<void> TrashAside(const std::string& root, reconcile::VaultLockPtr& lock) {
  if (lock) lock->Release();
  if (auto moved = desktop::MoveToTrash(In(root, kSetAside)); !moved.ok()) {
    return base::Error::Wrap("moving the vault's history and keys to the trash: ", moved.error());
  }
  return {};
}

std::string RevocationJson(const Revocation& r) {
  // ordered_json writes the keys in the order given here, where the plain json type would sort
  // them.
  nlohmann::ordered_json j = {
      {"reason", r.reason}, {"at", r.at}, {"vaultId", r.vault_id}, {"name", r.name}};
  return j.dump(2) + "\n";
}

enum class Aside { kDelete, kTrash };

base::Result<void> RemoveHidden(const std::string& root, NoteFiles notes, bool drop_empty_root,
                                Aside aside_to = Aside::kDelete) {
  TAVRY_ASSIGN_OR_RETURN(reconcile::VaultLockPtr lock, LockForRemoval(root));
  // A failure here returns before any note file is touched, with the lock given back.
  if (auto aside = SetHiddenAside(root); !aside.ok()) {
    if (lock) lock->Release();
    return base::Error::Wrap("removing the vault's history and keys: ", aside.error());
  }
  base::Result<void> cleared = ClearNoteFiles(root, notes, "");
  base::Result<void> removed =
      aside_to == Aside::kTrash ? TrashAside(root, lock) : RemoveAside(root, lock);
  if (drop_empty_root) (void)base::Remove(root);
  // Both steps have run by now. If both failed, the notes' error is the one reported.
  return !cleared.ok() ? cleared : removed;
}

}  // namespace

base::Result<void> RemoveVaultFromDisk(const std::string& root, NoteFiles notes) {
  return RemoveHidden(root, notes, /*drop_empty_root=*/true);
}

base::Result<void> TrashVaultFromDisk(const std::string& root, NoteFiles notes) {
  return RemoveHidden(root, notes, /*drop_empty_root=*/true, Aside::kTrash);
}

base::Result<void> RemoveReplica(const std::string& root) {
  return RemoveHidden(root, NoteFiles::kKeep, /*drop_empty_root=*/false);
}

base::Result<void> WipeRevokedVault(const std::string& root, const Revocation& r) {
  TAVRY_ASSIGN_OR_RETURN(reconcile::VaultLockPtr lock, LockForRemoval(root));
  // The replacement is written completely before the old directory moves, so a failed write leaves
  // ".tavry" as it was. SetHiddenAside must precede the second rename, which needs the name free.
  // A crash between the two renames leaves a folder with no ".tavry" at all.
  auto staged = [&]() -> base::Result<void> {
    const std::string dir = In(root, kStaged);
    TAVRY_RETURN_IF_ERROR(base::RemoveAll(dir));
    TAVRY_RETURN_IF_ERROR(base::MakeDirs(dir, 0755));
    TAVRY_RETURN_IF_ERROR(
        atomicfile::WriteFile(base::JoinPath(dir, "revoked.json"), RevocationJson(r), 0600));
    TAVRY_RETURN_IF_ERROR(SetHiddenAside(root));
    TAVRY_RETURN_IF_ERROR(base::RenameNoReplace(dir, In(root, kHidden)));
    return base::SyncDir(root);
  }();
  if (!staged.ok()) {
    if (lock) lock->Release();
    return base::Error::Wrap("removing the vault's history and keys: ", staged.error());
  }
  // Reached only with the revocation record in place. The notes go to the trash, whereas the old
  // history and keys are deleted for good.
  base::Result<void> cleared = ClearNoteFiles(root, NoteFiles::kTrash, reconcile::kUnsyncedFolder);
  base::Result<void> removed = RemoveAside(root, lock);
  return !cleared.ok() ? cleared : removed;
}

bool OnlyRevocationLeft(const std::string& root) {
  auto top = base::ReadDirNames(root);
  // The whole listing is compared, so any further entry, even a hidden one, gives false. Every
  // failed read does too, so true is answered only for contents actually seen.
  if (!top.ok() || *top != std::vector<std::string>{kHidden}) return false;
  // Lstat makes a linked ".tavry" fail the directory test instead of being followed.
  auto st = base::Lstat(In(root, kHidden));
  if (!st.ok() || !S_ISDIR(st->st_mode)) return false;
  auto inside = base::ReadDirNames(In(root, kHidden));
  if (!inside.ok()) return false;
  // The lock file is the program's own, made by any opening attempt.
  for (const std::string& name : *inside) {
    if (name != "revoked.json" && name != "lock") return false;
  }
  return true;
}

}  // namespace tavry
