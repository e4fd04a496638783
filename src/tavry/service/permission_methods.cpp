// The bound methods of folder rules, vault groups and the access view of a note or folder.
#include "membership/vault/vault_groups.h"
#include "tavry/service/host_method_args.h"
#include "tavry/service/host_methods.h"
#include "tavry/service/method_table.h"

namespace tavry {

using appshell::CallContext;
using appshell::Json;
using host_args::AsJson;
using host_args::Flag;
using host_args::Text;

namespace {

// The group change the page sends: {"id", "name", "people", "delete", "realm"}.
base::Result<membership::GroupChange> GroupChangeArg(const Json& args) {
  static const base::Error kNotAChange = base::Error::New("argument 1 is not a group change");
  if (!args.is_array() || args.empty() || !args[0].is_object()) return kNotAChange;
  const Json& j = args[0];
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!j.contains(key) || j[key].is_null()) return std::string();
    if (!j[key].is_string()) return std::nullopt;
    return j[key].get<std::string>();
  };
  auto flag = [&](const char* key) { return j.contains(key) && j[key].is_boolean() && j[key]; };
  membership::GroupChange c;
  std::optional<std::string> id = text("id"), name = text("name");
  if (!id || !name) return kNotAChange;
  c.id = *id;
  c.name = *name;
  if (j.contains("people") && !j["people"].is_null()) {
    if (!j["people"].is_array()) return kNotAChange;
    for (const Json& p : j["people"]) {
      if (!p.is_string()) return kNotAChange;
      c.people.push_back(p.get<std::string>());
    }
  }
  c.del = flag("delete");
  c.realm = flag("realm");
  return c;
}

}  // namespace

void BindPermissionMethods(appshell::Bindings& b, VaultService& svc) {
  // Each waits for the call's coordinator, as the other per-vault methods do.
  using Op = std::function<base::Result<Json>(reconcile::Coordinator&, const Json&)>;
  auto bind = [&](const char* name, Op op) {
    b.Bind(name, [&svc, op](const CallContext& c, const Json& a) -> base::Result<Json> {
      CoordinatorOrReason got = svc.CoordinatorWait(HostCall(c), kCoordinatorWait);
      if (got.coord == nullptr) return base::Error::New(got.reason);
      return op(*got.coord, a);
    });
  };
  bind("FolderPermissions", [&svc](reconcile::Coordinator& c, const Json&) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(membership::rights::FolderPlan plan, svc.ops().FolderPermissions(c));
    return PageJson(plan);
  });
  for (const bool group : {false, true}) {
    bind(group ? "SetFolderGroupPermission" : "SetFolderPermission",
         [&svc, group](reconcile::Coordinator& c, const Json& a) {
           return AsJson(
               svc.ops().SetFolderRule(c, group, Text(a, 0), Text(a, 1), Flag(a, 2), Text(a, 3)));
         });
    bind(group ? "ClearFolderGroupPermission" : "ClearFolderPermission",
         [&svc, group](reconcile::Coordinator& c, const Json& a) {
           return AsJson(svc.ops().ClearFolderRule(c, group, Text(a, 0), Text(a, 1)));
         });
  }
  bind("Groups", [&svc](reconcile::Coordinator& c, const Json&) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(membership::GroupsView view, svc.ops().Groups(c));
    return PageJson(view);
  });
  bind("ApplyGroup", [&svc](reconcile::Coordinator& c, const Json& a) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(membership::GroupChange change, GroupChangeArg(a));
    membership::GroupApplied done = svc.ops().ApplyGroup(c, change, Flag(a, 1));
    if (!done.status.ok()) return done.status.error();
    return PageJson(done.outcome);
  });
  // The access view answers only for a vault whose devices sync.
  b.Bind("Access", [&svc](const CallContext& c, const Json& a) -> base::Result<Json> {
    CoordinatorOrReason got = svc.CoordinatorWait(HostCall(c), kCoordinatorWait);
    if (got.coord == nullptr) return ErrNoDeviceSync;
    TAVRY_ASSIGN_OR_RETURN(sharing::AccessView view,
                           svc.ops().Access(*got.coord, Text(a, 0), Flag(a, 1)));
    return PageJson(view);
  });
}

}  // namespace tavry
