/*
 * Answers the host's questions about a vault by passing them to the sync, doctor, export,
 * membership and sharing code behind its coordinator. Parts that may be absent are looked up from
 * the coordinator at each call, and a null result leads to a fallback or a refusal. Folder rules,
 * groups and access all start from PermissionsOf, which needs the vault's home rights. Results
 * from the doctor, the sync round and the membership code are copied into the host's own records
 * where those differ.
 */
#include "tavry/host/vault_ops.h"

#include <algorithm>

#include "base/clock.h"
#include "doctor/in_app.h"
#include "identity/person_vault.h"
#include "identity/personal_vault.h"
#include "identity/vault_replica.h"
#include "keygen/entry_adoption.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/membership_repair.h"
#include "people/revocation/membership_duties.h"
#include "people/revocation/vault_devices.h"
#include "reconcile/coordinator/files/vault_export.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "sharing/folder_plans.h"
#include "sharing/folder_shares.h"
#include "syncround/vault_round.h"
#include "tavry/config/desktop_utils.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/keyring.h"

namespace tavry {

using appshell::Json;

Json ToJson(const DoctorFinding& f) {
  return {{"kind", f.kind},
          {"path", f.path},
          {"note", f.note},
          {"detail", f.detail},
          {"repairable", f.repairable},
          {"keepable", f.keepable}};
}

base::Result<void> VaultOps::SyncAllFor(Coordinator& c, const std::string& reason, bool join) {
  return c.sync().rounds().SyncAllFor(reason, join);
}

// The outcome is dropped, so a caller cannot learn here whether a round ran or failed.
void VaultOps::SyncAllUnlessRunningFor(Coordinator& c, const std::string& reason) {
  (void)c.sync().rounds().SyncAllUnlessRunningFor(reason);
}

void VaultOps::SetWindowFocused(Coordinator& c, bool focused) {
  c.sync().rounds().SetWindowFocused(focused);
}

bool VaultOps::CloudConnected(Coordinator& c) { return c.sync().rounds().state().Connected(); }

// Without a sync round the setting is dropped and not kept for a round that appears later.
void VaultOps::SetPresenceVisible(Coordinator& c, bool visible) {
  if (syncround::VaultRound* round = syncround::VaultRound::Of(c)) {
    round->presence().SetPresenceVisible(visible);
  }
}

// An empty map can also mean that there is no sync round, not only that no device has been seen.
std::map<vsync::DeviceID, int64_t> VaultOps::DeviceLastSeen(Coordinator& c) {
  const syncround::VaultRound* round = syncround::VaultRound::Of(c);
  return round != nullptr ? round->DeviceLastSeen() : std::map<vsync::DeviceID, int64_t>{};
}

std::vector<PeerReach> VaultOps::LastReach(Coordinator& c) {
  std::vector<PeerReach> out;
  if (const syncround::VaultRound* round = syncround::VaultRound::Of(c)) {
    for (const syncround::PeerReach& r : round->LastReach()) {
      // The fields are filled by position, so this list must follow the declaration order of
      // PeerReach.
      out.push_back({r.device, r.reached, r.via, r.detail, r.at});
    }
  }
  return out;
}

bool VaultOps::NodeLinked(Coordinator& c) {
  const syncround::VaultRound* round = syncround::VaultRound::Of(c);
  // Without a round, this gives the same answer as CloudConnected.
  return round != nullptr ? round->NodeLinked() : c.sync().rounds().state().Connected();
}

void VaultOps::RefreshPushRegistrations() {
  // There may be no links object, in which case the call does nothing.
  if (links_ != nullptr) links_->RefreshPushRegistrations();
}

void VaultOps::SetPushEnabled(bool on) {
  if (links_ != nullptr) links_->SetPushEnabled(on);
}

void VaultOps::FlushPersonal(reconcile::PersonContext& person) { identity::FlushPersonal(person); }

DeletionStatus VaultOps::DeleteStatus(Coordinator& c) {
  if (syncround::VaultRound* round = syncround::VaultRound::Of(c)) {
    return round->deletion().DeleteStatus();
  }
  // The null stands for the missing round, so a status can still be given from the coordinator
  // alone.
  return syncround::DeleteStatusOf(c, nullptr);
}

base::Result<int64_t> VaultOps::DeleteVaultAtNode(Coordinator& c, bool files) {
  if (syncround::VaultRound* round = syncround::VaultRound::Of(c)) {
    return round->deletion().DeleteVaultAtNode(files);
  }
  // This check covers only the path without a round; with one, the request goes to the round's
  // deletion unchecked by this method. A successful answer is a time in Unix milliseconds.
  if (!c.HoldsAdminKey()) return base::Error::New(kNotOwner);
  // Without a sync layer this device never made a bucket at any node, so the deletion there has
  // nothing to remove.
  return base::NowUnixMillis();
}

namespace {

// Copied by position: the order must match DoctorFinding, where a swap of two neighbouring strings
// or flags could compile unnoticed.
DoctorFinding FindingOf(const doctor::Finding& f) {
  return {f.kind, f.path, f.note, f.detail, f.repairable, f.keepable};
}

std::vector<DoctorFinding> FindingsOf(const std::vector<doctor::Finding>& found) {
  std::vector<DoctorFinding> out;
  out.reserve(found.size());
  for (const doctor::Finding& f : found) out.push_back(FindingOf(f));
  return out;
}

}  // namespace

base::Result<DoctorReport> VaultOps::CheckVault(Coordinator& c) {
  TAVRY_ASSIGN_OR_RETURN(doctor::Report r, doctor::CheckVault(c));
  // The report has an error field of its own, so a successful Result can still carry an error
  // found during the check. Callers need to look at both.
  return DoctorReport{r.checked, r.error, r.notes, r.files, FindingsOf(r.findings), r.node_audited};
}

base::Result<RepairReport> VaultOps::RepairVault(Coordinator& c) {
  TAVRY_ASSIGN_OR_RETURN(doctor::RepairResult r, doctor::RepairVault(c));
  // The failures start empty and are filled by the loop below; the findings are those that remain
  // after the repair, not those it started with.
  RepairReport out{r.attempted, r.repaired, {}, FindingsOf(r.remaining)};
  for (const doctor::RepairFailure& f : r.failed) out.failed.push_back({f.path, f.detail});
  return out;
}
base::Result<void> VaultOps::KeepNodeOnlyRecords(Coordinator& c, const vsync::NoteID& doc) {
  return c.sync().reserved().Keep(doc);
}
base::Result<void> VaultOps::ConfirmMembershipStatement(Coordinator& c, const std::string& scope,
                                                        const std::string& kind,
                                                        const std::string& id) {
  return membership::ConfirmMembershipStatement(c, scope, kind, id);
}

base::Result<ExportReport> VaultOps::ExportZip(Coordinator& c, const std::string& path) {
  return c.exporter().ExportZip(path);
}

// A device nothing names yet is told apart by the start of its id; this device by its label.
std::vector<RingDevice> VaultOps::Devices(Coordinator& c) {
  // Serves as the fallback for a missing name or platform and as the whole entry when the ring
  // does not list this device.
  RingDevice self{c.DeviceId(), DeviceLabel().label, "linux", true};
  std::vector<RingDevice> out;
  for (const vsync::DeviceInfo& d : membership::Devices(c)) {
    // Either sign is enough: the ring's own mark or a matching id. The entry then takes the
    // coordinator's id, so this device is shown under one id.
    if (d.is_self || d.id == self.id) {
      out.push_back({self.id, d.name.empty() ? self.name : d.name,
                     d.platform.empty() ? self.platform : d.platform, true});
    } else {
      // Another device without a name becomes "device " and the short hex of its id; its platform
      // is passed on even when empty.
      out.push_back(
          {d.id, d.name.empty() ? "device " + vsync::ShortHex(d.id) : d.name, d.platform, false});
    }
  }
  // A ring that does not list this device gets it at the front. If it is listed, it stays where
  // the ring has it.
  if (std::none_of(out.begin(), out.end(), [](const RingDevice& d) { return d.self; })) {
    out.insert(out.begin(), self);
  }
  return out;
}
// Answers an empty list for any vault; the coordinator is not consulted.
Json VaultOps::Members(Coordinator&) { return Json::array(); }
std::string VaultOps::IdentityError(Coordinator&) { return ""; }
std::vector<RingDevice> VaultOps::UntrackedDevices(Coordinator& c,
                                                   const std::set<vsync::DeviceID>& tracked) {
  membership::MembershipDuties* duties = membership::MembershipDuties::Of(c);
  // No membership duties gives the same empty list as a vault where each device is tracked.
  if (duties == nullptr) return {};
  std::vector<RingDevice> out;
  for (const membership::UntrackedDevice& d : duties->UntrackedDevices(tracked)) {
    out.push_back({d.id, d.name, d.platform, false});
  }
  return out;
}
base::Result<void> VaultOps::RevokeUntrackedDevice(Coordinator& c, const vsync::DeviceID& device,
                                                   const std::set<vsync::DeviceID>& tracked) {
  membership::MembershipDuties* duties = membership::MembershipDuties::Of(c);
  // UntrackedDevices lists nothing in this case, so the device is refused as not untracked.
  if (duties == nullptr) return base::Error::New(membership::kNotUntracked);
  return duties->RevokeUntrackedDevice(device, tracked);
}

namespace {

// The common entry to the permission calls below. A vault without home rights gets the missing
// signing key error, so each of them fails with the same reason before doing any work.
base::Result<membership::VaultPermissions> PermissionsOf(reconcile::Coordinator& c) {
  membership::HomeRights* home = membership::HomeRights::Of(c);
  if (home == nullptr) return base::Error::New(std::string(membership::kNoSigningKey));
  return membership::VaultPermissions(c, *home, home->Identity());
}

}  // namespace

base::Result<membership::rights::FolderPlan> VaultOps::FolderPermissions(Coordinator& c) {
  TAVRY_ASSIGN_OR_RETURN(membership::VaultPermissions p, PermissionsOf(c));
  return p.FolderPermissions();
}

base::Result<void> VaultOps::SetFolderRule(Coordinator& c, bool group, const std::string& path,
                                           const std::string& subject, bool allow,
                                           std::optional<base::Role> role) {
  TAVRY_ASSIGN_OR_RETURN(membership::VaultPermissions p, PermissionsOf(c));
  // The flag decides how the subject is read: as a group when set, otherwise as the subject of a
  // plain folder rule. ClearFolderRule must be given the same flag to reach the same kind of rule.
  return group ? p.SetFolderGroupPermission(path, subject, allow, role)
               : p.SetFolderPermission(path, subject, allow, role);
}

base::Result<void> VaultOps::ClearFolderRule(Coordinator& c, bool group, const std::string& path,
                                             const std::string& subject) {
  TAVRY_ASSIGN_OR_RETURN(membership::VaultPermissions p, PermissionsOf(c));
  return group ? p.ClearFolderGroupPermission(path, subject)
               : p.ClearFolderPermission(path, subject);
}

base::Result<membership::GroupsView> VaultOps::Groups(Coordinator& c) {
  TAVRY_ASSIGN_OR_RETURN(membership::VaultPermissions p, PermissionsOf(c));
  return membership::VaultGroups(p).Groups();
}

membership::GroupApplied VaultOps::ApplyGroup(Coordinator& c, const membership::GroupChange& change,
                                              bool preview) {
  base::Result<membership::VaultPermissions> p = PermissionsOf(c);
  // GroupApplied is not a Result, so the usual return macro does not fit. The error travels inside
  // it, beside the id of the requested change.
  if (!p.ok()) return {{{}, change.id, 0}, p.error()};
  // Both callbacks hold the coordinator by reference. That works because they are moved into a
  // temporary VaultGroups that ends with the return statement, while the caller's coordinator is
  // still there.
  membership::FolderSettling settling{
      .reconcile_shares =
          [&c](const std::string& path) {
            return sharing::FolderShares(c).ReconcileFolderShares(path);
          },
      .apply_plan = [&c](const std::string& path) -> base::Result<void> {
        // Only success or failure is passed on; the value ApplyFolderPlan returns is dropped.
        TAVRY_RETURN_IF_ERROR(sharing::FolderPlans(c).ApplyFolderPlan(path));
        return base::Ok();
      }};
  return membership::VaultGroups(*p, std::move(settling)).ApplyGroup(change, preview);
}

base::Result<sharing::AccessView> VaultOps::Access(Coordinator& c, const std::string& path,
                                                   bool folder) {
  TAVRY_ASSIGN_OR_RETURN(membership::VaultPermissions p, PermissionsOf(c));
  return sharing::VaultAccess(p).Access(path, folder);
}

base::Result<void> VaultOps::AdoptVaultEntry(Coordinator& c, const PersonVault& entry) {
  // Checked first, so an entry without keys gets this error even in a vault that has no person's
  // record.
  if (!entry.carries_keys) return base::Error::New(keygen::kEntryNoKey);
  identity::PersonVault* pv = identity::PersonVault::Of(c);
  // A person's vault with an empty folder counts as absent, since the lookup below needs that
  // folder.
  if (pv == nullptr || pv->dir().empty()) return ErrNotAvailable;
  // The host's entry supplies only its vault id and the keys flag. The entry that is adopted is
  // looked up again from the person's own records, and a failed lookup ends the call before
  // anything is adopted.
  TAVRY_ASSIGN_OR_RETURN(vsync::VaultEntry full,
                         identity::EntryOfVault(*pv->person(), pv->dir(), entry.vault_id));
  return keygen::AdoptVaultEntry(c, full);
}

}  // namespace tavry
