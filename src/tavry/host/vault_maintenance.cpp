// Checking, repairing, describing and exporting the call's vault, its plain files, and its
// history and protection policies.
#include "tavry/host/vault_maintenance.h"

#include "base/clock.h"
#include "base/crypto.h"
#include "base/path.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "tavry/config/settings.h"
#include "tavry/host/save_copy.h"
#include "tavry/host/vault_service.h"
#include "trash/trash.h"
#include "vault/recent_types.h"

namespace tavry {

using appshell::Json;

namespace {

// Starts from an array, so no findings gives [] and not null.
Json FindingsJson(const std::vector<DoctorFinding>& findings) {
  Json out = Json::array();
  for (const DoctorFinding& f : findings) out.push_back(ToJson(f));
  return out;
}

// The full answer with nothing counted. CheckVault also uses it as the base of a real report, so
// the page finds the same keys either way; "error" is there only when a reason is given.
Json NotChecked(const std::string& reason) {
  Json j = {{"checked", false}};
  if (!reason.empty()) j["error"] = reason;
  j.update({{"notes", 0},
            {"files", 0},
            {"findings", Json::array()},
            {"repairable", 0},
            {"nodeAudited", false}});
  return j;
}

}  // namespace

// An unavailable vault is a normal answer here, with "checked" false and the reason. Only a
// failure of the check itself is returned as an error.
base::Result<Json> VaultMaintenance::CheckVault(const HostCall& call) {
  CoordinatorOrReason got = host_.CoordinatorWait(call, kCoordinatorWait);
  if (got.coord == nullptr) return NotChecked(got.reason);
  // A false result means the wait ended without the vault settling, so no check is started.
  if (!got.coord->WaitSettled()) return NotChecked("the vault closed before it could be checked");
  auto report = host_.ops().CheckVault(*got.coord);
  if (!report.ok()) return report.error();
  // The report may carry an error text of its own, which is kept; the zeros are then replaced by
  // the report's values.
  Json j = NotChecked(report->error);
  int repairable = 0;
  // Summed over the same findings that are listed, so the number and the list belong together.
  for (const DoctorFinding& f : report->findings) repairable += f.repairable;
  j["checked"] = report->checked;
  j["notes"] = report->notes;
  j["files"] = report->files;
  j["findings"] = FindingsJson(report->findings);
  j["repairable"] = repairable;
  j["nodeAudited"] = report->node_audited;
  return j;
}

// Unlike CheckVault, a vault without a coordinator is an error here, since no repair was
// attempted.
base::Result<Json> VaultMaintenance::RepairVault(const HostCall& call) {
  CoordinatorOrReason got = host_.CoordinatorWait(call, kCoordinatorWait);
  if (got.coord == nullptr) return base::Error::New(got.reason);
  TAVRY_ASSIGN_OR_RETURN(RepairReport r, host_.ops().RepairVault(*got.coord));
  Json failed = Json::array();
  for (const RepairReport::Failed& f : r.failed) {
    failed.push_back({{"path", f.path}, {"detail", f.detail}});
  }
  // What remains has the shape of CheckVault's findings, so both can be read the same way.
  return Json{{"attempted", r.attempted},
              {"repaired", r.repaired},
              {"failed", failed},
              {"remaining", FindingsJson(r.remaining)}};
}

base::Result<void> VaultMaintenance::KeepNodeOnlyRecords(const HostCall& call,
                                                         const std::string& id) {
  CoordinatorOrReason got = host_.CoordinatorWait(call, kCoordinatorWait);
  if (got.coord == nullptr) return base::Error::New(got.reason);
  // The length is tested on the text as given: a space around the digits is refused, not trimmed.
  // The test after it also catches 32 characters that are not hex, before the copy into the id.
  auto bytes = id.size() == 32 ? base::FromHex(id) : std::nullopt;
  if (!bytes || bytes->size() != 16) return base::Error::New("not a document id: " + id);
  vsync::NoteID doc;
  std::copy(bytes->begin(), bytes->end(), doc.begin());
  return host_.ops().KeepNodeOnlyRecords(*got.coord, doc);
}

base::Result<void> VaultMaintenance::ConfirmMembershipStatement(const HostCall& call,
                                                                const std::string& scope,
                                                                const std::string& kind,
                                                                const std::string& id) {
  CoordinatorOrReason got = host_.CoordinatorWait(call, kCoordinatorWait);
  if (got.coord == nullptr) return base::Error::New(got.reason);
  return host_.ops().ConfirmMembershipStatement(*got.coord, scope, kind, id);
}

// Joins three sources by device id. The device list decides the rows: a last-seen time or reach
// result for a device not on it is left out.
Json VaultMaintenance::DevicesOf(reconcile::Coordinator& c) {
  std::map<vsync::DeviceID, int64_t> seen = host_.ops().DeviceLastSeen(c);
  // Keyed by the id as hex. Should a device have several results, the last one in the list is
  // kept.
  std::map<std::string, PeerReach> reach;
  for (const PeerReach& r : host_.ops().LastReach(c)) reach[base::Hex(r.device)] = r;
  Json devices = Json::array();
  for (const RingDevice& d : host_.ops().Devices(c)) {
    auto last = seen.find(d.id);
    // The defaults describe a device nothing is known about: 0 for both times, not reached.
    Json j = {{"name", d.name},   {"platform", PlatformName(d.platform)},
              {"isSelf", d.self}, {"lastSeen", last == seen.end() ? 0 : last->second},
              {"reached", false}, {"detail", ""},
              {"checkedAt", 0}};
    if (auto r = reach.find(base::Hex(d.id)); r != reach.end()) {
      j["reached"] = r->second.reached;
      // A reached device shows the way it was reached; otherwise the detail recorded with the
      // failed attempt is passed on.
      j["detail"] = r->second.reached ? "reached " + r->second.way : r->second.detail;
      j["checkedAt"] = r->second.checked_at;
    } else if (!d.self) {
      // Only for other devices. This device keeps an empty detail when it has no result.
      j["detail"] = "no result yet";
    }
    devices.push_back(std::move(j));
  }
  return devices;
}

// Works in two stages: figures read from the stored vault first, then those that need the
// coordinator. Without a stored vault or its statistics the call fails; without a coordinator it
// still answers.
base::Result<Json> VaultMaintenance::VaultProperties(const HostCall& call) {
  TAVRY_ASSIGN_OR_RETURN(std::shared_ptr<vault::Vault> v, host_.Stored(call));
  const std::string root = v->Root();
  auto [stats, failed] = v->recent().VaultStats();
  if (failed) return *failed;
  auto trashed = trash::List(root);
  // Has every key but "identityError" from the start, so the page gets the same shape when the
  // second stage is skipped. "historyBytes" is the size of the whole .tavry folder, and a trash
  // that cannot be listed counts as 0.
  Json j = {{"name", base::BasePath(root)},
            {"path", root},
            {"notes", stats.notes},
            {"noteBytes", stats.note_bytes},
            {"folders", stats.folders},
            {"assets", stats.assets},
            {"assetBytes", stats.asset_bytes},
            {"historyBytes", vault::DirSize(base::JoinPath(root, ".tavry")).second},
            {"trashed", trashed.ok() ? trashed->size() : 0},
            {"lastEdited", stats.last_edited},
            {"cloudURL", CloudUrl()},
            {"cloudWSPort", 0},
            {"connected", false},
            {"devices", Json::array()},
            {"roundAt", 0},
            {"roundNotes", 0},
            {"roundFailed", false},
            {"roundDetail", ""},
            {"members", Json::array()},
            {"moveChoosable", true}};
  CoordinatorOrReason got = host_.CoordinatorWait(call, kCoordinatorWait);
  // Success, not an error: the cloud address from the settings and the empty defaults stand, and
  // the reason is not passed on.
  if (got.coord == nullptr) return j;
  reconcile::Coordinator& c = *got.coord;
  j["cloudURL"] = c.sync().cloud().CloudURL();
  j["cloudWSPort"] = c.sync().cloud().CloudWSPort();
  j["connected"] = host_.ops().NodeLinked(c);
  // A time of 0 means no round has been recorded, so the defaults stay.
  if (reconcile::RoundStat round = c.sync().LastRound(); round.at != 0) {
    j["roundAt"] = round.at;
    j["roundNotes"] = round.notes;
    j["roundFailed"] = round.failed;
    j["roundDetail"] = round.detail;
  }
  // The key is added only when there is an error text, so its absence means none was reported.
  if (std::string identity = host_.ops().IdentityError(c); !identity.empty()) {
    j["identityError"] = identity;
  }
  j["members"] = host_.ops().Members(c);
  j["devices"] = DevicesOf(c);
  return j;
}

std::string VaultMaintenance::ExportName(const std::string& root, int64_t now_ms) {
  return reconcile::ExportNameFor(root, now_ms);
}

base::Result<Json> VaultMaintenance::ExportVault(const HostCall& call) {
  CoordinatorOrReason got = host_.CoordinatorWait(call, kCoordinatorWait);
  if (got.coord == nullptr) return base::Error::New(got.reason);
  // SaveExport is given the suggested name and a callback that writes the zip to the path it
  // receives. The lambda borrows got, which holds the coordinator for the whole export.
  TAVRY_ASSIGN_OR_RETURN(
      ExportReport r,
      SaveExport(ExportName(got.coord->Root(), base::NowUnixMillis()),
                 [&](const std::string& path) { return host_.ops().ExportZip(*got.coord, path); }));
  // No path means no file to report. The caller gets {} as a success and has to test for "path".
  if (r.path.empty()) return Json::object();
  Json j = {{"path", r.path},   {"notes", r.notes},     {"assets", r.assets},
            {"bytes", r.bytes}, {"threads", r.threads}, {"shared", false}};
  // Present only when something was left out of the export, so a missing key means no failures.
  if (!r.failed.empty()) j["failed"] = r.failed;
  return j;
}

// Asks for the coordinator without waiting, and answers true when there is none.
bool VaultMaintenance::PlainFiles(const HostCall& call) const {
  auto c = host_.CoordinatorOf(call);
  return c == nullptr || c->plain_files().PlainFiles();
}

base::Result<reconcile::FilePlan> VaultMaintenance::PlanPlainFiles(const HostCall& call) {
  CoordinatorOrReason got = host_.CoordinatorWait(call, kCoordinatorWait);
  if (got.coord == nullptr) return base::Error::New(got.reason);
  return got.coord->plain_files().PlanFiles();
}

base::Result<void> VaultMaintenance::SetPlainFiles(const HostCall& call, bool on) {
  CoordinatorOrReason got = host_.CoordinatorWait(call, kCoordinatorWait);
  if (got.coord == nullptr) return base::Error::New(got.reason);
  // A failed change returns here, so "vault:changed" is sent only after the setting took effect.
  TAVRY_RETURN_IF_ERROR(got.coord->plain_files().SetPlainFiles(on));
  host_.Emit(call, "vault:changed");
  return {};
}

reconcile::PlainFileRemoval VaultMaintenance::RemovePlainFiles(const HostCall& call) {
  CoordinatorOrReason got = host_.CoordinatorWait(call, kCoordinatorWait);
  if (got.coord == nullptr) {
    // The return type is the removal record itself, so the reason travels in its error field
    // beside counts that show nothing removed.
    reconcile::PlainFileRemoval none;
    none.error = base::Error::New(got.reason);
    return none;
  }
  reconcile::PlainFileRemoval r = got.coord->plain_files().RemovePlainFiles();
  // Depends on the count, not on the error: a removal that failed part way has still changed the
  // vault, and the page must hear of it.
  if (r.Total() > 0) host_.Emit(call, "vault:changed");
  return r;
}

// Does not wait either. Without a coordinator it returns a default-made policy, which a caller
// cannot tell from a stored one.
reconcile::HistoryPolicy VaultMaintenance::HistoryPolicy(const HostCall& call) const {
  auto c = host_.CoordinatorOf(call);
  return c == nullptr ? reconcile::HistoryPolicy{} : c->history().CurrentHistoryPolicy();
}

base::Result<void> VaultMaintenance::SetHistoryPolicy(const HostCall& call, bool thin, int days) {
  CoordinatorOrReason got = host_.CoordinatorWait(call, kCoordinatorWait);
  if (got.coord == nullptr) return base::Error::New(got.reason);
  return got.coord->history().SetHistoryPolicy(thin, days);
}

// Where HistoryPolicy falls back to a default, this reports an error, so a caller never takes an
// unknown protection policy for a real one.
base::Result<reconcile::ProtectionPolicy> VaultMaintenance::VaultProtectionPolicy(
    const HostCall& call) {
  auto c = host_.CoordinatorOf(call);
  if (c == nullptr) return base::Error::New(kSyncNotAvailable);
  return c->records().Protection();
}

// Takes the coordinator as it is now, without the wait SetHistoryPolicy makes, so a call made
// before there is one fails at once.
base::Result<void> VaultMaintenance::SetVaultProtectionPolicy(const HostCall& call, bool required) {
  auto c = host_.CoordinatorOf(call);
  if (c == nullptr) return base::Error::New(kSyncNotAvailable);
  return c->records().SetProtectionPolicy(required);
}

}  // namespace tavry
