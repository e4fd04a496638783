// Moving the open vault's folder and renaming it.
#include <sys/stat.h>

#include <filesystem>

#include "base/fs.h"
#include "base/log.h"
#include "base/os_error.h"
#include "base/path.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/vault_name.h"
#include "tavry/config/settings.h"
#include "tavry/host/vault_folders.h"
#include "tavry/host/vault_service.h"

namespace tavry {
namespace {

// Compares the paths as text. For root /v/Notes, /v/Notes/old gives "old" and is inside, while
// /v/Notes2 gives "../Notes2" and is not. Equal paths would give "." and count as inside, so
// MoveVault answers that case first.
bool InsideOf(const std::string& root, const std::string& dest) {
  auto rel = std::filesystem::path(dest).lexically_relative(root);
  if (rel.empty()) return false;
  std::string r = rel.generic_string();
  return r != ".." && r.rfind("../", 0) != 0;
}

}  // namespace

// Tells the caller that the move failed but the vault is open again, described by `info`; the
// rename's error stays attached as the cause.
VaultReopenedError::VaultReopenedError(VaultInfo info, const base::Error& rename_error)
    : base::ErrorNode("moving the vault: " + rename_error.Text(), rename_error.SharedNode()),
      info_(std::move(info)) {}

// Every check that can refuse comes before Detach, so a bad destination leaves the vault open and
// its windows undisturbed.
base::Result<VaultInfo> VaultFolders::MoveVault(const HostCall& call, const std::string& dest_in) {
  RuntimePtr rt = host_.Rt(call);
  if (rt == nullptr) return base::Error::New(app::kNoVaultOpen);
  const std::string dest = base::CleanPath(dest_in);
  const std::string root = rt->root;
  if (dest == root) return Info(root);
  if (InsideOf(root, dest)) return base::Error::New("a vault cannot be moved into itself");
  // Lstat does not follow links, so even a dangling link counts as existing. Only "does not exist"
  // lets the move go on.
  if (auto st = base::Lstat(dest); st.ok()) {
    return base::Error::New(dest + " already exists");
  } else if (!base::Is(st.error(), base::ErrNotExist)) {
    return st.error();
  }
  const std::string parent = base::DirPath(dest);
  struct stat pst;
  if (::stat(parent.c_str(), &pst) != 0 || !S_ISDIR(pst.st_mode)) {
    return base::Error::New(parent + " is not a folder");
  }

  VaultService::Detached d = host_.Detach(rt);
  // The runtime's close has released the folder's lock and stopped every task of the vault, so
  // nothing touches the folder while it is renamed.
  base::Result<void> renamed;
  // `renamed` is read right after this call, so the callback must have run by the time finish
  // returns.
  d.finish(
      [&] {
        renamed = base::RenameNoReplace(root, dest);
        if (!renamed.ok()) return;
        RelocateVaultConfig(root, dest);
        // Moving /a/Notes to /b/Notes keeps the name and records nothing; /a/Work would be
        // recorded. A failure here is only logged, as the folder has already moved.
        if (base::BasePath(root) != base::BasePath(dest)) {
          auto recorded = reconcile::WriteNameOrigin(dest, {true, true, "", ""});
          if (!recorded.ok()) {
            base::Logf("recording the vault's new name: {}", recorded.error().Text());
          }
        }
      },
      false);
  std::string target = dest;
  if (!renamed.ok()) {
    base::Logf("moving {} to {}: {}", root, dest, renamed.error().Text());
    // The vault is closed by now, so a failed rename reopens it where it was.
    target = root;
  }
  auto reopened = host_.opening().OpenPath(call, target);
  if (!reopened.ok()) {
    if (renamed.ok()) return reopened.error();
    return base::Error::WrapText("moving the vault: " + renamed.error().Text() +
                                     "; and reopening it: " + reopened.error().Text(),
                                 renamed.error());
  }
  RuntimePtr moved = *reopened;
  RememberVault(moved->root);
  {
    // OpenPath served only the calling window; the others shown before the move are pointed at the
    // new runtime here, before they are told of it.
    base::WriterLock lock(host_.mu_);
    for (appshell::ViewId id : d.views) {
      if (id != call.view) host_.views_[id] = moved;
    }
  }
  VaultInfo info = Info(moved->root);
  for (appshell::ViewId id : d.views) {
    if (id != call.view) host_.EmitTo(id, "vault:moved", appshell::Json::array({ToJson(info)}));
  }
  host_.Broadcast("vaults:changed");
  if (!renamed.ok()) {
    return base::Error::FromNode(std::make_shared<VaultReopenedError>(info, renamed.error()));
  }
  return info;
}

base::Result<VaultInfo> VaultFolders::MoveVaultDialog(const HostCall& call) {
  RuntimePtr rt = host_.Rt(call);
  if (rt == nullptr) return base::Error::New(app::kNoVaultOpen);
  auto dialogs = host_.dialogs_.load();
  // An empty record with no error means nothing was moved, also when the dialog is cancelled.
  if (dialogs == nullptr || !dialogs->move_to) return VaultInfo{};
  TAVRY_ASSIGN_OR_RETURN(std::string dest, dialogs->move_to(rt->root));
  if (dest.empty()) return VaultInfo{};
  return MoveVault(call, dest);
}

base::Result<VaultInfo> VaultFolders::RenameVault(const HostCall& call, const std::string& name) {
  RuntimePtr rt = host_.Rt(call);
  if (rt == nullptr) return base::Error::New(app::kNoVaultOpen);
  TAVRY_ASSIGN_OR_RETURN(std::string trimmed, UsableVaultName(name));
  // A rename is a move within the same parent: /a/Notes renamed to Work goes to /a/Work, under all
  // of MoveVault's checks.
  return MoveVault(call, base::JoinPath(base::DirPath(rt->root), trimmed));
}

}  // namespace tavry
