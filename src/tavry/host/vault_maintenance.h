// VaultMaintenance: the upkeep of the call's vault: its check and repair, the records kept only
// at the node, its properties, its export, the plain-files mode, the history policy and the
// vault's protection policy.
//
//   TAVRY_ASSIGN_OR_RETURN(appshell::Json found, svc.maintenance().CheckVault(call));
//
// Thread safety: any thread; each call acts on the coordinator the host gives it.
#ifndef TAVRY_TAVRY_HOST_VAULT_MAINTENANCE_H_
#define TAVRY_TAVRY_HOST_VAULT_MAINTENANCE_H_

#include <cstdint>
#include <string>

#include "appshell/bindings.h"
#include "base/result.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/records/settings_doc.h"
#include "reconcile/history_policy.h"
#include "tavry/host/host_call.h"

namespace tavry {

class VaultService;

namespace reconcile {
class Coordinator;
}  // namespace reconcile

class VaultMaintenance {
 public:
  // `host` owns the maintenance and outlives it.
  explicit VaultMaintenance(VaultService& host) : host_(host) {}
  VaultMaintenance(const VaultMaintenance&) = delete;
  VaultMaintenance& operator=(const VaultMaintenance&) = delete;

  // Each acts on the call's coordinator: "waiting" ones wait up to 60 s and answer its reason
  // text when none comes, the others take it as it is at the call.
  // {"checked", "error" (when set), "notes", "files", "findings", "repairable", "nodeAudited"}.
  // With no coordinator, or a vault that closed before it settled, "checked" false with the
  // reason and no error; the check's own failure is the error.
  base::Result<appshell::Json> CheckVault(const HostCall& call);
  // {"attempted", "repaired", "failed" [{"path", "detail"}], "remaining"}.
  base::Result<appshell::Json> RepairVault(const HostCall& call);
  // "not a document id: <id>" unless exactly 32 hex digits.
  base::Result<void> KeepNodeOnlyRecords(const HostCall& call, const std::string& id);
  // `kind` "revocation" or "removal" of the device or member `id` in the membership of the shared
  // folder `scope` ("" for the vault's own).
  base::Result<void> ConfirmMembershipStatement(const HostCall& call, const std::string& scope,
                                                const std::string& kind, const std::string& id);
  // The vault's statistics and, once its coordinator came, its node, last round, devices and
  // members; app::kNoVaultOpen without a vault. A coordinator that does not come leaves the node's
  // fields at this device's default node.
  base::Result<appshell::Json> VaultProperties(const HostCall& call);
  // The save dialog, then the ZIP archive there; cancelled: an empty record.
  base::Result<appshell::Json> ExportVault(const HostCall& call);
  // The proposed archive name: "<folder name> <YYYY-MM-DD> <HHMM>.zip", local time.
  static std::string ExportName(const std::string& root, int64_t now_ms);
  // True without an open coordinator.
  bool PlainFiles(const HostCall& call) const;
  base::Result<reconcile::FilePlan> PlanPlainFiles(const HostCall& call);
  // Sends "vault:changed" on success.
  base::Result<void> SetPlainFiles(const HostCall& call, bool on);
  // The counts with the coordinator's error (or the reason); "vault:changed" when any file went.
  reconcile::PlainFileRemoval RemovePlainFiles(const HostCall& call);
  // Thinning off and 0 days without an open coordinator.
  reconcile::HistoryPolicy HistoryPolicy(const HostCall& call) const;
  base::Result<void> SetHistoryPolicy(const HostCall& call, bool thin, int days);
  // kSyncNotAvailable without an open coordinator.
  base::Result<reconcile::ProtectionPolicy> VaultProtectionPolicy(const HostCall& call);
  base::Result<void> SetVaultProtectionPolicy(const HostCall& call, bool required);

 private:
  appshell::Json DevicesOf(reconcile::Coordinator& c);

  VaultService& host_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_VAULT_MAINTENANCE_H_
