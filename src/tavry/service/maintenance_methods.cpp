// The bound methods of per-vault maintenance, plain files, policies and sync activity.
#include "tavry/notices/notice_inbox.h"
#include "tavry/service/host_method_args.h"
#include "tavry/service/host_methods.h"
#include "tavry/service/method_table.h"

namespace tavry {

using appshell::CallContext;
using appshell::Json;
using host_args::AsJson;
using host_args::Flag;
using host_args::Int;
using host_args::Text;

namespace {

using JsonCall = base::Result<Json> (VaultMaintenance::*)(const HostCall&);

}  // namespace

// Binds each name the page can call to a small function that unpacks the arguments by position,
// calls the maintenance or sync part of the service and turns the result into JSON. Those
// functions keep a reference to svc, so the service must outlive the bindings.
void BindMaintenanceMethods(appshell::Bindings& b, VaultService& svc) {
  auto json_call = [&](const char* name, JsonCall call) {
    // The member pointer is captured by value, because json_call's own parameters are gone by the
    // time the page calls. Arguments from the page are ignored, so only methods that need none can
    // be bound this way.
    b.Bind(name, [&svc, call](const CallContext& c, const Json&) {
      return (svc.maintenance().*call)(HostCall(c));
    });
  };
  json_call("CheckVault", &VaultMaintenance::CheckVault);
  json_call("RepairVault", &VaultMaintenance::RepairVault);
  json_call("VaultProperties", &VaultMaintenance::VaultProperties);
  json_call("ExportVault", &VaultMaintenance::ExportVault);
  b.Bind("KeepNodeOnlyRecords", [&svc](const CallContext& c, const Json& a) {
    return AsJson(svc.maintenance().KeepNodeOnlyRecords(HostCall(c), Text(a, 0)));
  });
  b.Bind("ConfirmMembershipStatement", [&svc](const CallContext& c, const Json& a) {
    return AsJson(svc.maintenance().ConfirmMembershipStatement(HostCall(c), Text(a, 0), Text(a, 1),
                                                               Text(a, 2)));
  });
  b.Bind("PlainFiles", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    return Json(svc.maintenance().PlainFiles(HostCall(c)));
  });
  // Answers true without looking at the call or the service, so it holds even with no vault open.
  b.Bind("PlainFilesAvailable",
         [](const CallContext&, const Json&) -> base::Result<Json> { return Json(true); });
  b.Bind("PlanPlainFiles", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(reconcile::FilePlan plan, svc.maintenance().PlanPlainFiles(HostCall(c)));
    return PageJson(plan);
  });
  b.Bind("SetPlainFiles", [&svc](const CallContext& c, const Json& a) {
    return AsJson(svc.maintenance().SetPlainFiles(HostCall(c), Flag(a, 0)));
  });
  // The return type is spelled out because the body returns an error in one place and JSON in
  // another, which a lambda cannot deduce.
  b.Bind("RemovePlainFiles", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    reconcile::PlainFileRemoval r = svc.maintenance().RemovePlainFiles(HostCall(c));
    // A failed removal is answered with its error alone; none of the counts go with it.
    if (!r.error.ok()) return r.error.error();
    return Json{{"removed", r.Total()},
                {"setAside", r.set_aside},
                {"kept", r.kept},
                {"untouched", r.untouched}};
  });
  b.Bind("HistoryPolicy", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    reconcile::HistoryPolicy p = svc.maintenance().HistoryPolicy(HostCall(c));
    return Json{{"thin", p.thin}, {"days", p.days}};
  });
  b.Bind("SetHistoryPolicy", [&svc](const CallContext& c, const Json& a) {
    int64_t days = Int(a, 1);
    // Brought into range before the cast to int, which could otherwise wrap: 4294967297 would turn
    // into 1 day. It becomes 2147483647 instead, and anything below the 32-bit range becomes -1.
    // Negative values within the range, such as -5, pass through unchanged.
    if (days < INT32_MIN || days > INT32_MAX) days = days < 0 ? -1 : INT32_MAX;
    return AsJson(
        svc.maintenance().SetHistoryPolicy(HostCall(c), Flag(a, 0), static_cast<int>(days)));
  });
  b.Bind("VaultProtectionPolicy", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(reconcile::ProtectionPolicy p,
                           svc.maintenance().VaultProtectionPolicy(HostCall(c)));
    return PageJson(p);
  });
  b.Bind("SetVaultProtectionPolicy", [&svc](const CallContext& c, const Json& a) {
    return AsJson(svc.maintenance().SetVaultProtectionPolicy(HostCall(c), Flag(a, 0)));
  });

  b.Bind("SyncNow", [&svc](const CallContext& c, const Json&) {
    return AsJson(svc.sync().SyncNow(HostCall(c)));
  });
  b.Bind("SetWindowFocused", [&svc](const CallContext& c, const Json& a) -> base::Result<Json> {
    const HostCall call(c);
    const bool focused = Flag(a, 0);
    // Sync is told whether or not the call has a runtime; the inbox can be told only when there is
    // one, since it is found by the vault's root.
    svc.sync().SetWindowFocused(call, focused);
    // The inbox holds its banners back while the vault's window has the focus.
    if (RuntimePtr rt = svc.Rt(call)) InboxOf(rt->root)->SetWindowFocused(focused);
    return Json();
  });
  // From here on the call context goes unused: these settings and answers belong to the whole
  // service, not to the vault or window that asks.
  b.Bind("SetSyncActive", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    svc.sync().SetSyncActive(Flag(a, 0));
    return Json();
  });
  b.Bind("CloudURL", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return Json(svc.sync().CloudURL());
  });
  b.Bind("PushEnabled", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return Json(svc.sync().PushEnabled());
  });
  b.Bind("SetPushEnabled", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    svc.sync().SetPushEnabled(Flag(a, 0));
    return Json();
  });
}

}  // namespace tavry
