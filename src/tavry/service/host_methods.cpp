/*
 * Registers the vault host's methods under the names the page calls, each as a small lambda over
 * the vault service or one of its facets. A call's JSON arguments are read by position, passed to
 * the service, and the result or error is shaped back into JSON by AsJson, ToJson or a plain
 * conversion. BindHostMethods is the single entry: it runs the four local binders, adds the
 * frontend log method, then calls the removal, maintenance and person binders. The lambdas keep no
 * state of their own; they hold references, and whatever changes lives in the service. Checking a
 * value's meaning is left to the service, because a missing text simply arrives as "".
 */
#include "tavry/service/host_methods.h"

#include "base/log.h"
#include "tavry/config/settings.h"
#include "tavry/notices/desktop_notices.h"
#include "tavry/service/host_method_args.h"

namespace tavry {
namespace {

using appshell::CallContext;
using appshell::Json;
using host_args::AsJson;
using host_args::Flag;
using host_args::Text;

// Opening, making, moving and renaming vaults, through a path or a dialog.
void BindVaultChoosing(appshell::Bindings& b, VaultService& svc) {
  // `call` is a member of `facet` taking the call and a path or name; the facet lives as long as
  // the service.
  auto with_path = [&](const char* name, auto& facet, auto call) {
    // `facet` refers to the service's own object, so it stays valid after this helper returns.
    // `call` is a local parameter and must be copied; captured by reference it would dangle by the
    // time the page calls.
    b.Bind(name, [&facet, call](const CallContext& c, const Json& a) -> base::Result<Json> {
      return AsJson((facet.*call)(HostCall(c), Text(a, 0)));
    });
  };
  // The member's return type picks the AsJson overload: a vault's info becomes an object, a result
  // without a value becomes null, and an error passes through either way.
  with_path("OpenVault", svc.opening(), &VaultOpening::OpenVault);
  with_path("CreateVault", svc.folders(), &VaultFolders::CreateVault);
  with_path("CreateVaultNamed", svc.folders(), &VaultFolders::CreateVaultNamed);
  with_path("ReattachVaultFolder", svc.folders(), &VaultFolders::ReattachVaultFolder);
  with_path("MoveVault", svc.folders(), &VaultFolders::MoveVault);
  with_path("RenameVault", svc.folders(), &VaultFolders::RenameVault);
  // The same wrapper for members that take only the call; whatever arguments the page sends are
  // ignored.
  auto dialog = [&](const char* name, auto& facet, auto call) {
    b.Bind(name, [&facet, call](const CallContext& c, const Json&) -> base::Result<Json> {
      return AsJson((facet.*call)(HostCall(c)));
    });
  };
  dialog("OpenVaultDialog", svc.opening(), &VaultOpening::OpenVaultDialog);
  dialog("CreateVaultDialog", svc.folders(), &VaultFolders::CreateVaultDialog);
  dialog("MoveVaultDialog", svc.folders(), &VaultFolders::MoveVaultDialog);
  b.Bind("StartFresh", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    return AsJson(svc.startup().StartFresh(HostCall(c)));
  });
  // Hands the picked path back to the page and opens nothing itself, unlike OpenVaultDialog, which
  // answers through AsJson with the outcome of the whole step.
  b.Bind("PickOpenVaultFolder", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(std::string path, svc.opening().PickOpenVaultFolder());
    return Json(path);
  });
  b.Bind("PickCreateVaultFolder", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(std::string path, svc.folders().PickCreateVaultFolder());
    return Json(path);
  });
  b.Bind("CanPickVaultFolder",
         [](const CallContext&, const Json&) -> base::Result<Json> { return Json(true); });
  // No return type is spelled out because AsJson already yields a Result. Lambdas that return a
  // bare Json or use the assign macro need it, so that values and errors convert to one type.
  b.Bind("ChoosePlainFilesForFolder", [&svc](const CallContext&, const Json& a) {
    return AsJson(svc.folders().ChoosePlainFilesForFolder(Text(a, 0)));
  });
  b.Bind("FolderNotesWithoutID", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    return Json(svc.folders().NotesWithoutID(Text(a, 0)));
  });
  b.Bind("VaultsHere", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(auto list, svc.folders().VaultsHere());
    // No list at all answers null, which the page can tell apart from the empty array given for a
    // list without entries.
    if (!list) return Json();
    Json out = Json::array();
    for (const VaultHere& v : *list) out.push_back(ToJson(v));
    return out;
  });
  b.Bind("RemovedVaultPaths", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return Json(svc.folders().RemovedVaultPaths());
  });
  b.Bind("ClearRemovedVault", [&svc](const CallContext&, const Json& a) {
    return AsJson(svc.folders().ClearRemovedVault(Text(a, 0)));
  });
}

// The vaults open in this process, and the one the window starts with.
void BindOpenVaults(appshell::Bindings& b, VaultService& svc) {
  b.Bind("CloseVault",
         [&svc](const CallContext& c, const Json&) { return AsJson(svc.CloseVault(HostCall(c))); });
  // The call is passed along, so the answer may depend on who asks; the result is an array even
  // when nothing is open.
  b.Bind("OpenVaults", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    Json out = Json::array();
    for (const OpenVaultRef& r : svc.OpenVaults(HostCall(c))) out.push_back(ToJson(r));
    return out;
  });
  b.Bind("StartupVault", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    return ToJson(svc.startup().StartupVault(HostCall(c)));
  });
  b.Bind("CurrentVault", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    return ToJson(svc.startup().CurrentVault(HostCall(c)));
  });
  b.Bind("OpenLastVault", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    return ToJson(svc.startup().OpenLastVault(HostCall(c)));
  });
  b.Bind("RecentVaults", [](const CallContext&, const Json&) -> base::Result<Json> {
    return Json(RecentVaults());
  });
  b.Bind("Startup", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return svc.startup().Startup();
  });
}

void BindSyncMethods(appshell::Bindings& b, VaultService& svc) {
  b.Bind("SyncStatus", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    SyncStatusInfo s = svc.SyncStatus(HostCall(c));
    return Json{{"ready", s.ready}, {"error", s.error}};
  });
  b.Bind("SyncState", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    return svc.SyncState(HostCall(c));
  });
  // Answers null as soon as the service call returns; no outcome is reported to the page.
  b.Bind("CheckpointPending", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    svc.CheckpointPending(HostCall(c));
    return Json();
  });
  b.Bind("SyncHealth", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return svc.startup().SyncHealth();
  });
  b.Bind("FastSync", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return Json(svc.holds().FastSync());
  });
  b.Bind("SetFastSync", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    // Read once so that the hold and the notices get the same value. A missing or non-boolean
    // argument reads as false and therefore turns fast sync off.
    const bool on = Flag(a, 0);
    svc.holds().SetFastSync(on);
    SetFastNotices(svc, on);
    return Json();
  });
}

// The lock over the device's keys.
void BindProtectionMethods(appshell::Bindings& b, VaultService& svc) {
  b.Bind("ProtectionStatus", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return svc.protection().ProtectionStatus();
  });
  b.Bind("Unlock", [&svc](const CallContext&, const Json& a) {
    return AsJson(svc.protection().Unlock(Text(a, 0)));
  });
  b.Bind("Lock", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    svc.protection().Lock();
    return Json();
  });
  // Both texts are passed on in the page's order, and one that is missing arrives as "", so a
  // refusal has to come from the service and reaches the page as its error.
  b.Bind("SetProtection", [&svc](const CallContext&, const Json& a) {
    return AsJson(svc.protection().SetProtection(Text(a, 0), Text(a, 1)));
  });
}

}  // namespace

void BindHostMethods(appshell::Bindings& b, VaultService& svc) {
  BindVaultChoosing(b, svc);
  BindOpenVaults(b, svc);
  BindSyncMethods(b, svc);
  BindProtectionMethods(b, svc);
  // Puts the page's own messages in the host's log, marked by the prefix. An argument that is not
  // text leaves a line with the prefix alone.
  b.Bind("Debug", [](const CallContext&, const Json& a) -> base::Result<Json> {
    base::Log("[frontend] " + Text(a, 0));
    return Json();
  });
  BindRemovalMethods(b, svc);
  BindMaintenanceMethods(b, svc);
  BindPersonMethods(b, svc);
}

}  // namespace tavry
