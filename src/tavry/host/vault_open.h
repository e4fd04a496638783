// VaultOpening: opening an existing vault folder, by path or through the folder dialog: the
// checks before it, the folder's options and its cross-process lock.
//
//   TAVRY_ASSIGN_OR_RETURN(VaultInfo info, svc.opening().OpenVault(call, folder));
//
// Thread safety: any thread; registration is the service's to guard.
#ifndef TAVRY_TAVRY_HOST_VAULT_OPEN_H_
#define TAVRY_TAVRY_HOST_VAULT_OPEN_H_

#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "reconcile/vaultdir/vault_lock.h"
#include "tavry/host/host_call.h"
#include "tavry/host/identity/person_records.h"
#include "tavry/host/vault_info.h"
#include "vault/vault.h"

namespace tavry {

class VaultService;

inline constexpr char kAlreadyOpenElsewhere[] =
    "This vault is already open in another Tavry. Close it there first.";

// The coded refusals the page tells apart.
inline constexpr char kHoldsNotesCode[] = "vault.holds-notes";
inline constexpr char kHoldsNotesMessage[] =
    "this folder already holds notes; a vault here reads them only as plaintext files, which "
    "have to be chosen";
inline constexpr char kNeedsReattachCode[] = "vault.needs-reattach";
inline constexpr char kNeedsReattachMessage[] =
    "this vault's keys in this folder belong to a device that is gone; it can be reattached to "
    "this device";

class VaultOpening {
 public:
  // `host` owns the opening and outlives it.
  explicit VaultOpening(VaultService& host) : host_(host) {}
  VaultOpening(const VaultOpening&) = delete;
  VaultOpening& operator=(const VaultOpening&) = delete;

  // OpenPath; on success the root goes first among the recent vaults.
  base::Result<VaultInfo> OpenVault(const HostCall& call, const std::string& folder);
  // The folder dialog, then OpenVault; cancelled: an empty record and no error.
  base::Result<VaultInfo> OpenVaultDialog(const HostCall& call);
  base::Result<std::string> PickOpenVaultFolder();
  // Checks, in order: a revocation record (its error); locked keys that the person's records can
  // put back (kNeedsReattachCode); the folder follows the vault's name when it sits in the
  // vaults folder; a folder of notes without the plain-files choice (vault.holds-notes); then
  // opens, claims and registers it. Nothing is registered on a failure.
  base::Result<RuntimePtr> OpenPath(const HostCall& call, const std::string& folder);
  // The state sealer over the folder's ".tavry" and the folder's plain-files choice.
  static std::vector<vault::Vault::Option> VaultOptions(const std::string& folder);
  // A folder directly in the vaults folder takes the vault's new name from elsewhere, unless it
  // is open here or in another process; the lock is held across the rename. The path to use.
  std::string FollowVaultName(const std::string& folder);
  // The person's vault entry that can put a locked folder back on this device.
  std::optional<PersonVault> ReattachableEntry(const std::string& folder);
  // The folder's cross-process lock; kAlreadyOpenElsewhere when another process holds it.
  static base::Result<reconcile::Hold> ClaimVault(const std::string& root);

 private:
  VaultService& host_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_VAULT_OPEN_H_
