// What the vault host asks of an open vault beyond its engine: sync rounds and presence, the
// doctor and the deletion at the node, the export, the keyring's devices and the membership, and
// its folder rules, groups and access views.
// The sync operations answer from the vault's round with its node and its other devices
// (syncround::VaultRound) and the process's node links; the layers not on this device yet answer
// as a vault without them does (no presence in notes, the doctor not available), and a build or
// a test that has them overrides the operations.
//
//   svc.SetVaultOps(std::make_shared<MyOps>());
//   svc.ops().SyncAllFor(*coord, "Sync now", false);
//
// Thread safety: implementations may be called from any thread, also for one vault at once.
#ifndef TAVRY_TAVRY_HOST_VAULT_OPS_H_
#define TAVRY_TAVRY_HOST_VAULT_OPS_H_

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appshell/bindings.h"
#include "base/result.h"
#include "base/role.h"
#include "membership/rights/folder_plan.h"
#include "membership/vault/vault_groups.h"
#include "nodelinks/node_links.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/export_result.h"
#include "reconcile/coordinator/person_context.h"
#include "sharing/access_view.h"
#include "syncround/node_deletion.h"
#include "tavry/host/errors.h"
#include "tavry/host/identity/person_records.h"
#include "vsync/ids/ids.h"

namespace tavry {

using syncround::kNotOwner;

// Whether and how this device may delete the vault.
using DeletionStatus = syncround::DeleteVaultStatus;

// The last reachability check of one device of the vault.
struct PeerReach {
  vsync::DeviceID device{};
  bool reached = false;
  std::string way, detail;
  int64_t checked_at = 0;  // Unix ms
};

// A device of the vault's keyring, or one holding its keys that the person's list does not place.
struct RingDevice {
  vsync::DeviceID id{};
  std::string name, platform;
  bool self = false;
};

struct DoctorFinding {
  std::string kind, path, note, detail;
  bool repairable = false, keepable = false;
};
// {"kind", "path", "note", "detail", "repairable", "keepable"}.
appshell::Json ToJson(const DoctorFinding& f);

struct DoctorReport {
  bool checked = false;
  std::string error;
  int notes = 0, files = 0;
  std::vector<DoctorFinding> findings;
  bool node_audited = false;
};

struct RepairReport {
  std::vector<std::string> attempted, repaired;
  struct Failed {
    std::string path, detail;
  };
  std::vector<Failed> failed;
  std::vector<DoctorFinding> remaining;
};

using ExportReport = reconcile::ExportResult;

class VaultOps {
 public:
  using Coordinator = reconcile::Coordinator;
  // `links`, the process's node links, outlives the operations; null: no push registrations.
  explicit VaultOps(nodelinks::NodeLinks* links = nullptr) : links_(links) {}
  virtual ~VaultOps() = default;

  // ---- Sync rounds and presence ----
  // A whole-vault round once the vault settled (success when it closes first); with `join` a
  // running round is awaited instead. A vault without its round part attached has nothing to
  // carry without a node, and fails with kSyncNotAvailable with one.
  virtual base::Result<void> SyncAllFor(Coordinator& c, const std::string& reason, bool join);
  // The running round's result, else a round of its own.
  virtual void SyncAllUnlessRunningFor(Coordinator& c, const std::string& reason);
  virtual void SetWindowFocused(Coordinator& c, bool focused);
  virtual void SetPresenceVisible(Coordinator& c, bool visible);
  // Unix ms this vault last heard from each device (by its id in the vault).
  virtual std::map<vsync::DeviceID, int64_t> DeviceLastSeen(Coordinator& c);
  virtual std::vector<PeerReach> LastReach(Coordinator& c);
  virtual bool NodeLinked(Coordinator& c);
  // Whether the vault's control link to its relay node is registered now.
  virtual bool CloudConnected(Coordinator& c);
  // Push wake-ups of this device (process-wide).
  virtual void RefreshPushRegistrations();
  virtual void SetPushEnabled(bool on);
  // Carries the personal reading state of every open vault of `person` to the person's other
  // devices now: live, then to this device's slot at the node.
  virtual void FlushPersonal(reconcile::PersonContext& person);

  // ---- The doctor and the deletion at the node ----
  virtual DeletionStatus DeleteStatus(Coordinator& c);
  // The deletion time (Unix ms); kNotOwner without the vault's admin key.
  virtual base::Result<int64_t> DeleteVaultAtNode(Coordinator& c, bool files);
  virtual base::Result<DoctorReport> CheckVault(Coordinator& c);
  virtual base::Result<RepairReport> RepairVault(Coordinator& c);
  // Keeps the refused records of `doc` that the node alone holds as this device's own.
  virtual base::Result<void> KeepNodeOnlyRecords(Coordinator& c, const vsync::NoteID& doc);
  // Signs one membership statement that names no signer as this person's, once confirmed on the
  // page (membership_repair.h).
  virtual base::Result<void> ConfirmMembershipStatement(Coordinator& c, const std::string& scope,
                                                        const std::string& kind,
                                                        const std::string& id);

  // ---- The export ----
  virtual base::Result<ExportReport> ExportZip(Coordinator& c, const std::string& path);

  // ---- Keys and membership ----
  // The keyring's devices in its order, named by the person set, else the home membership
  // (people/revocation/vault_devices.h); unnamed, this device under its label and the others
  // under the start of their id; this device alone without a keyring.
  virtual std::vector<RingDevice> Devices(Coordinator& c);
  // The member records as the page reads them (a JSON list).
  virtual appshell::Json Members(Coordinator& c);
  virtual std::string IdentityError(Coordinator& c);
  // The devices holding the vault's key that `tracked` (the ids this person's devices hold the
  // vault under) leaves out, in the keyring's order; none without the membership duties.
  virtual std::vector<RingDevice> UntrackedDevices(Coordinator& c,
                                                   const std::set<vsync::DeviceID>& tracked);
  // Revokes one of them from the vault and rotates its master away.
  virtual base::Result<void> RevokeUntrackedDevice(Coordinator& c, const vsync::DeviceID& device,
                                                   const std::set<vsync::DeviceID>& tracked);
  // Adopts the keys the entry carries into the open vault.
  virtual base::Result<void> AdoptVaultEntry(Coordinator& c, const PersonVault& entry);

  // ---- Folder rules and groups (folder_permissions.h, vault_groups.h) ----
  // Each is signed by this device's identity in the vault; a vault without rights attached has
  // none.
  virtual base::Result<membership::rights::FolderPlan> FolderPermissions(Coordinator& c);
  // `group` false: a person's rule; true: a group's.
  virtual base::Result<void> SetFolderRule(Coordinator& c, bool group, const std::string& path,
                                           const std::string& subject, bool allow,
                                           std::optional<base::Role> role);
  virtual base::Result<void> ClearFolderRule(Coordinator& c, bool group, const std::string& path,
                                             const std::string& subject);
  virtual base::Result<membership::GroupsView> Groups(Coordinator& c);
  virtual membership::GroupApplied ApplyGroup(Coordinator& c, const membership::GroupChange& change,
                                              bool preview);
  // Who reaches the note or folder at `path` and who could be given access (access_view.h).
  virtual base::Result<sharing::AccessView> Access(Coordinator& c, const std::string& path,
                                                   bool folder);

 private:
  nodelinks::NodeLinks* const links_;
};

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_VAULT_OPS_H_
