// The bound methods of deleting vaults and removing devices.
#include "tavry/service/host_method_args.h"
#include "tavry/service/host_methods.h"

namespace tavry {

using appshell::CallContext;
using appshell::Json;
using host_args::AsJson;
using host_args::Flag;
using host_args::Text;

// The handlers keep svc by reference, so it must outlive the bindings. The vault deletion handlers
// pass on the calling context, while the device handlers work from their arguments alone.
void BindRemovalMethods(appshell::Bindings& b, VaultService& svc) {
  b.Bind("DeleteVaultStatus", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(DeletionStatus s, svc.deletion().DeleteVaultStatus(HostCall(c)));
    Json j = {{"may", s.may}};
    // "as" and "pending" are left out when empty or false, so a reader must take a missing key as
    // that value.
    if (!s.as.empty()) j["as"] = s.as;
    if (s.pending) j["pending"] = true;
    j["name"] = s.name;
    j["synced"] = s.synced;
    j["members"] = s.members;
    // Set to true whatever the status says.
    j["files"] = true;
    return j;
  });
  b.Bind("DeleteVault", [&svc](const CallContext& c, const Json& a) {
    return AsJson(svc.deletion().DeleteVault(HostCall(c), Text(a, 0), Flag(a, 1)));
  });
  b.Bind("RevokeDevice", [&svc](const CallContext&, const Json& a) {
    return AsJson(svc.deletion().RevokeDevice(Text(a, 0)));
  });
  b.Bind("UntrackedVaultDevices", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    // Starting from an array makes the answer [] and not null when there are no such devices.
    Json out = Json::array();
    for (const UntrackedVaultDevice& d : svc.deletion().UntrackedVaultDevices())
      out.push_back(ToJson(d));
    return out;
  });
  b.Bind("RemoveUntrackedDevice", [&svc](const CallContext&, const Json& a) {
    return AsJson(svc.deletion().RemoveUntrackedDevice(Text(a, 0), Text(a, 1)));
  });
}

}  // namespace tavry
