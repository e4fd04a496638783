// The bound methods of agent ceilings: the ceiling set on one folder, and setting or clearing it.
#include "membership/agents/agent_ceilings.h"
#include "tavry/host/errors.h"
#include "tavry/service/host_method_args.h"
#include "tavry/service/host_methods.h"
#include "tavry/service/method_table.h"

namespace tavry {

using appshell::CallContext;
using appshell::Json;
using host_args::AsJson;
using host_args::Text;

void BindAgentCeilingMethods(appshell::Bindings& b, VaultService& svc) {
  // ["Projects"] -> "none", "reader", "commenter", or "" where none is set.
  b.Bind("AgentCeilingSetAt", [&svc](const CallContext& c, const Json& a) -> base::Result<Json> {
    CoordinatorOrReason got = svc.CoordinatorWait(HostCall(c), kCoordinatorWait);
    membership::AgentCeilings* ceilings =
        got.coord != nullptr ? membership::AgentCeilings::Of(*got.coord) : nullptr;
    return Json(ceilings != nullptr ? ceilings->AgentCeilingSetAt(Text(a, 0)) : "");
  });
  // ["Projects", "reader"]; "" clears the folder's ceiling.
  b.Bind("SetAgentCeiling", [&svc](const CallContext& c, const Json& a) -> base::Result<Json> {
    CoordinatorOrReason got = svc.CoordinatorWait(HostCall(c), kCoordinatorWait);
    membership::AgentCeilings* ceilings =
        got.coord != nullptr ? membership::AgentCeilings::Of(*got.coord) : nullptr;
    if (ceilings == nullptr) return ErrNoDeviceSync;
    return AsJson(ceilings->SetAgentCeiling(Text(a, 0), Text(a, 1)));
  });
}

}  // namespace tavry
