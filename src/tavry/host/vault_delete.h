// VaultDeletion: deleting vaults, here and as learnt from elsewhere, losing access to them, and
// removing the person's devices and the untracked holders of a vault's keys.
//
//   TAVRY_RETURN_IF_ERROR(svc.deletion().DeleteVault(call, typed, files));
//
// Thread safety: any thread; runtimes are closed on the service's tasks.
#ifndef TAVRY_TAVRY_HOST_VAULT_DELETE_H_
#define TAVRY_TAVRY_HOST_VAULT_DELETE_H_

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "appshell/bindings.h"
#include "base/result.h"
#include "tavry/host/host_call.h"
#include "tavry/host/identity/revocation.h"
#include "tavry/host/vault_info.h"
#include "tavry/host/vault_ops.h"
#include "vsync/keys/key_deletion.h"

namespace tavry {

class VaultService;

// What the windows of a vault that left this device are told: "name", "path", "reason", "next",
// "kept" and "keptIn" (when notes were kept).
struct RevokedVault {
  std::string name, path, reason;
  VaultInfo next;
  int kept = 0;
  std::string kept_in;
};
appshell::Json ToJson(const RevokedVault& r);

// A device that holds a vault's keys without the person's list placing it in the vault.
struct UntrackedVaultDevice {
  std::string vault_id, vault_name, id, name, platform;
  int64_t last_seen = 0;  // Unix ms; 0 when never seen
};
// {"vaultId", "vaultName", "id", "name", "platform", "lastSeen"}.
appshell::Json ToJson(const UntrackedVaultDevice& d);

// Whether the typed text names the folder: both trimmed of white space, then equal exactly; never
// for an empty folder name.
bool SameName(std::string_view typed, std::string_view folder_name);

class VaultDeletion {
 public:
  // `host` owns the deletion and outlives it.
  explicit VaultDeletion(VaultService& host) : host_(host) {}
  VaultDeletion(const VaultDeletion&) = delete;
  VaultDeletion& operator=(const VaultDeletion&) = delete;

  // The call's coordinator's deletion status (not waited for); app::kNoVaultOpen.
  base::Result<DeletionStatus> DeleteVaultStatus(const HostCall& call);
  // Deletes the call's vault at its node, marks it deleted in the person set and takes it off this
  // device (the note files deleted too with `files`). Refused, changing nothing, unless the typed
  // name is the folder's and the node deletion succeeded.
  base::Result<void> DeleteVault(const HostCall& call, const std::string& typed, bool files);
  // Deletes the vault `vault` (its register id) of organisation `org` at its node with the
  // organisation's keys, as an owner or admin of it, then marks it deleted in the person set and
  // takes it off this device when it is here. Refused, changing nothing, unless the typed name is
  // the register's name of the vault; the register's and the deletion's errors unchanged.
  base::Result<void> DeleteRealmVault(const std::string& org, const std::string& vault,
                                      const std::string& typed, bool files);
  // Forgets the root and removes the vault from disk, after stopping its runtime when one is open.
  void RemoveDeletedHere(const std::string& root, bool files);
  // A vault deleted elsewhere, found through its open runtime: its windows get "vault:revoked"
  // and it is removed from disk after the close. Note files go to the desktop's trash, never
  // deleted: a mistaken or forged notice must not erase notes. Nothing for a closing runtime.
  void HandleDeleted(const RuntimePtr& rt, const vsync::DeletionNotice& notice);
  // The vaults the person set marks deleted that have a folder here go, as HandleDeleted does.
  void ReapDeletedVaults();
  // This device lost access: unshared notes are kept in reconcile::kUnsyncedFolder, the windows get
  // "vault:revoked", and after the close the folder keeps only the revocation record (the note
  // files in the desktop's trash).
  void HandleRevoked(const RuntimePtr& rt, const Revocation& r);
  // "invalid device id" unless 32 hex digits; the person set's refusal.
  base::Result<void> RevokeDevice(const std::string& id);
  std::vector<UntrackedVaultDevice> UntrackedVaultDevices();
  base::Result<void> RemoveUntrackedDevice(const std::string& vault, const std::string& device);

 private:
  // The ids this person's devices hold the vault under; nothing when the person set cannot be
  // read.
  std::optional<std::set<vsync::DeviceID>> TrackedIn(const vsync::VaultID& vault);
  // To the windows that showed the vault, or to every window when none did.
  void SendRevoked(const std::vector<appshell::ViewId>& views, const RevokedVault& record);

  VaultService& host_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_VAULT_DELETE_H_
