// VaultInfo: how the page knows a vault.
//
//   svc.Emit(call, "vault:opened", appshell::Json::array({ToJson(info)}));
//
// A plain value; copy it freely.
#ifndef TAVRY_TAVRY_HOST_VAULT_INFO_H_
#define TAVRY_TAVRY_HOST_VAULT_INFO_H_

#include <string>

#include "appshell/bindings.h"

namespace tavry {

// How the page knows a vault; the empty record means no vault.
struct VaultInfo {
  std::string name;
  std::string path;
  bool open = false;
  std::string key;
  bool limited = false;
  bool first_run = false;
  friend bool operator==(const VaultInfo&, const VaultInfo&) = default;
};
// {"name", "path", "open", "key", "limited" (when true), "firstRun" (when true)}.
appshell::Json ToJson(const VaultInfo& info);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_VAULT_INFO_H_
