// VaultFolders: making vault folders (by path, by name in the default vaults folder or through
// the folder dialog), putting a locked one back, moving and renaming the call's vault, and the
// vault folders here and of vaults taken off this device.
//
//   TAVRY_ASSIGN_OR_RETURN(VaultInfo made, svc.folders().CreateVaultNamed(call, "Notes"));
//
// Thread safety: any thread; registration and the window bindings are the service's to guard.
#ifndef TAVRY_TAVRY_HOST_VAULT_FOLDERS_H_
#define TAVRY_TAVRY_HOST_VAULT_FOLDERS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/bindings.h"
#include "base/error.h"
#include "base/mutex.h"
#include "base/result.h"
#include "tavry/host/host_call.h"
#include "tavry/host/vault_info.h"

namespace tavry {

class VaultService;

// The name trimmed of white space; refused ("%q is not a usable vault name") when then empty,
// "." or "..", or holding "/" or "\".
base::Result<std::string> UsableVaultName(std::string_view name);

// One vault folder of the default vaults folder.
struct VaultHere {
  std::string name, path;
  bool open = false;   // a runtime of that root is registered and not closing
  bool keyed = false;  // its ".tavry" holds "keyring.json"
};
appshell::Json ToJson(const VaultHere& v);

// A move whose rename failed, after which the vault opened again at its old root: the error
// reads "moving the vault: " and the rename's error, which it wraps; `info` is the reopened vault.
class VaultReopenedError : public base::ErrorNode {
 public:
  VaultReopenedError(VaultInfo info, const base::Error& rename_error);
  const VaultInfo& info() const { return info_; }

 private:
  VaultInfo info_;
};

class VaultFolders {
 public:
  // `host` owns the folders and outlives them.
  explicit VaultFolders(VaultService& host) : host_(host) {}
  VaultFolders(const VaultFolders&) = delete;
  VaultFolders& operator=(const VaultFolders&) = delete;

  // Founded in the organisation FoundNextVaultIn named last, when the person may found vaults
  // there (the choice is taken either way); else in the person's own.
  base::Result<VaultInfo> CreateVault(const HostCall& call, const std::string& folder);
  // The organisation (`org` at the membership service `hub`) the next vault made is founded in.
  void FoundNextVaultIn(std::string_view hub, std::string_view org);
  // In the default vaults folder; the name trimmed and checked.
  base::Result<VaultInfo> CreateVaultNamed(const HostCall& call, const std::string& name);
  base::Result<VaultInfo> CreateVaultDialog(const HostCall& call);
  base::Result<std::string> PickCreateVaultFolder();
  base::Result<void> ChoosePlainFilesForFolder(const std::string& folder);
  // The notes of a folder waiting to become a vault that would get an "id:" line.
  int64_t NotesWithoutID(const std::string& folder) const;
  // Puts a locked folder back from the person's entry, then opens it as OpenVault does.
  base::Result<VaultInfo> ReattachVaultFolder(const HostCall& call, const std::string& folder);
  // Closes the calling vault, renames its folder to `dest` in one rename and reopens it there.
  // When the rename failed the vault is reopened at its old root and the answer is a
  // VaultReopenedError carrying its record (base::As finds it).
  base::Result<VaultInfo> MoveVault(const HostCall& call, const std::string& dest);
  base::Result<VaultInfo> MoveVaultDialog(const HostCall& call);
  base::Result<VaultInfo> RenameVault(const HostCall& call, const std::string& name);
  // The vault folders of the default vaults folder, by name ignoring case; nothing (not an
  // empty list) when that folder does not exist.
  base::Result<std::optional<std::vector<VaultHere>>> VaultsHere() const;
  // The folders of vaults taken off this device (their ".tavry" keeps a revocation record): the
  // sub-folders of the default vaults folder, then the recent vaults, each path once.
  std::vector<std::string> RemovedVaultPaths() const;
  // Forgets a removed vault's folder among the recent vaults and, when it lies directly in the
  // default vaults folder and holds nothing but the revocation record, deletes it; any other
  // folder stays on disk. Refused for a folder without a revocation record and for one that is
  // open.
  base::Result<void> ClearRemovedVault(const std::string& folder);

 private:
  struct FoundingChoice {
    std::string hub, org;
  };
  FoundingChoice TakeFoundingChoice();

  VaultService& host_;
  base::Mutex mu_;
  FoundingChoice next_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_VAULT_FOLDERS_H_
