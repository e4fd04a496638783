// Opening an existing vault folder: by path or through the folder dialog.
#include "tavry/host/vault_open.h"

#include <filesystem>

#include "base/log.h"
#include "base/path.h"
#include "failure/failure.h"
#include "reconcile/coordinator/vault_name.h"
#include "reconcile/plain_files_choice.h"
#include "reconcile/vaultdir/state_seal.h"
#include "tavry/config/settings.h"
#include "tavry/host/identity/revocation.h"
#include "tavry/host/vault_service.h"

namespace tavry {

base::Result<VaultInfo> VaultOpening::OpenVault(const HostCall& call, const std::string& folder) {
  TAVRY_ASSIGN_OR_RETURN(RuntimePtr rt, OpenPath(call, folder));
  // Uses the runtime's root, not the folder asked for, because OpenPath may have renamed the
  // folder on the way. A refused opening returns above and leaves the recent list as it was.
  RememberVault(rt->root);
  return Info(rt->root);
}

base::Result<std::string> VaultOpening::PickOpenVaultFolder() {
  auto dialogs = host_.dialogs_.load();
  // A host without a folder dialog answers an empty string, which OpenVaultDialog treats the same
  // way as a cancelled choice.
  if (dialogs == nullptr || !dialogs->open_folder) return std::string();
  return dialogs->open_folder();
}

base::Result<VaultInfo> VaultOpening::OpenVaultDialog(const HostCall& call) {
  TAVRY_ASSIGN_OR_RETURN(std::string folder, PickOpenVaultFolder());
  if (folder.empty()) return VaultInfo{};
  return OpenVault(call, folder);
}

base::Result<RuntimePtr> VaultOpening::OpenPath(const HostCall& call, const std::string& folder) {
  if (auto revoked = ReadRevoked(folder)) return RevokedError(*revoked);
  // Both conditions are needed: locked keys with no usable entry in the person's records are not
  // refused here, and the opening goes on.
  if (FolderKeysLocked(folder) && ReattachableEntry(folder)) {
    return failure::New(kNeedsReattachCode, kNeedsReattachMessage);
  }
  const std::string path = FollowVaultName(folder);
  // An open vault is only bound: opening the folder a second time would reseal its state files
  // beside the runtime's own vault.
  if (RuntimePtr open = host_.RuntimeByRoot(AbsolutePath(path)); open && !open->IsClosing()) {
    // A runtime that is closing does not count as open, so such a folder goes on to the full
    // opening below.
    host_.Bind(call, open);
    return open;
  }
  if (reconcile::NeedsPlainFilesChoice(path)) {
    return failure::New(kHoldsNotesCode, kHoldsNotesMessage);
  }
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v,
                         vault::Vault::Open(path, VaultOptions(path)));
  // The lock is taken on the root the opened vault reports. If the claim fails, the early return
  // drops the vault before anything is registered.
  TAVRY_ASSIGN_OR_RETURN(reconcile::Hold hold, ClaimVault(v->Root()));
  return host_.OpenAt(call, std::move(v), std::move(hold));
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  std::string abs = std::filesystem::absolute(path, ec).string();
  // If the path cannot be made absolute, the cleaned input is used instead of an error.
  return base::CleanPath(ec ? path : abs);
}

std::vector<vault::Vault::Option> VaultOpening::VaultOptions(const std::string& folder) {
  // The plain-files callback captures the folder by value, because it can be called after this
  // function has returned.
  return {vault::Vault::WithStateSealer(
              std::make_shared<reconcile::StateSeal>(base::JoinPath(folder, ".tavry"))),
          vault::Vault::WithPlainFiles([folder] { return reconcile::LoadPlainFiles(folder); }),
          // The runtime sweeps the store beside the coordinator's open.
          vault::Vault::WithSweepLater()};
}

std::string VaultOpening::FollowVaultName(const std::string& folder) {
  const std::string path = base::CleanPath(folder);
  auto vaults_dir = VaultsDir();
  if (!vaults_dir.ok()) return path;
  // Only direct children qualify: with /v as the vaults folder, /v/Old can be renamed, while
  // /v/a/Old keeps its path.
  if (base::CleanPath(base::DirPath(path)) != base::CleanPath(*vaults_dir)) return path;
  // Unlike OpenPath, this does not ask whether the runtime is closing: any runtime found at the
  // path keeps the folder's name as it is.
  if (host_.RuntimeByRoot(path) != nullptr) return path;
  const std::string name = reconcile::VaultNameToFollow(path, host_.identity().Sets());
  if (name.empty()) return path;
  // The rename holds the folder's lock from before it to after the record, so neither another
  // process nor this one can open the vault half renamed.
  auto renamed = reconcile::RenameVaultFolder(path, name);
  if (!renamed.ok()) {
    // A busy or still open vault is an expected case and is not logged. After any failure the old
    // path is returned, so the opening can continue under the old name.
    if (!base::Is(renamed.error(), reconcile::ErrVaultBusy) &&
        !base::Is(renamed.error(), reconcile::ErrVaultStillOpen)) {
      base::Logf("renaming {} after the vault's new name: {}", path, renamed.error().Text());
    }
    return path;
  }
  if (*renamed == path) return path;
  // The configuration moves before the broadcast, so a view that reacts to the event finds the
  // settings under the new path.
  RelocateVaultConfig(path, *renamed);
  host_.Broadcast("vaults:changed");
  return *renamed;
}

std::optional<PersonVault> VaultOpening::ReattachableEntry(const std::string& folder) {
  auto vault = reconcile::FolderVaultID(folder);
  if (!vault) return std::nullopt;
  auto entries = host_.identity().PersonVaults();
  if (!entries.ok()) return std::nullopt;
  for (const PersonVault& e : *entries) {
    if (e.vault_id != *vault) continue;
    // The first entry with this vault's id decides. If it is forgotten, deleted or without keys,
    // later entries with the same id are not tried.
    if (e.forgotten_at != 0 || e.deleted_at != 0 || !e.carries_keys) return std::nullopt;
    return e;
  }
  return std::nullopt;
}

base::Result<reconcile::Hold> VaultOpening::ClaimVault(const std::string& root) {
  auto hold = reconcile::HoldVault(root);
  // Only the busy case gets the message for the user; other lock errors pass through unchanged.
  if (!hold.ok() && base::Is(hold.error(), reconcile::ErrVaultBusy)) {
    return base::Error::New(kAlreadyOpenElsewhere);
  }
  return hold;
}

}  // namespace tavry
