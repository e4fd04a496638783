// HostCall: a call as the vault host sees it: the calling window and a runtime it carries.
//
//   svc.maintenance().CheckVault(WithRuntime(call, rt));
//
// A plain value; copy it freely.
#ifndef TAVRY_TAVRY_HOST_HOST_CALL_H_
#define TAVRY_TAVRY_HOST_HOST_CALL_H_

#include <memory>

#include "appshell/bindings.h"

namespace tavry {

class VaultRuntime;
using RuntimePtr = std::shared_ptr<VaultRuntime>;

// A call as the host sees it: the calling window (0 for none) and a runtime it carries.
struct HostCall {
  HostCall() = default;
  HostCall(const appshell::CallContext& c) : view(c.view) {}  // NOLINT: a page call is a host call
  HostCall(appshell::ViewId id) : view(id) {}                 // NOLINT
  appshell::ViewId view = 0;
  RuntimePtr runtime;
};
HostCall WithRuntime(HostCall call, RuntimePtr rt);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_HOST_CALL_H_
