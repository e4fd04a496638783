// How the vault host's bound methods read the page's arguments and shape their answers. An
// argument of the wrong type reads as empty (a text), false or 0.
#ifndef TAVRY_TAVRY_SERVICE_HOST_METHOD_ARGS_H_
#define TAVRY_TAVRY_SERVICE_HOST_METHOD_ARGS_H_

#include <string>
#include <vector>

#include "appshell/bindings.h"
#include "base/result.h"
#include "tavry/host/vault_service.h"

namespace tavry::host_args {

inline std::string Text(const appshell::Json& a, size_t i) {
  return a.is_array() && a.size() > i && a[i].is_string() ? a[i].get<std::string>() : "";
}
inline bool Flag(const appshell::Json& a, size_t i) {
  return a.is_array() && a.size() > i && a[i].is_boolean() && a[i].get<bool>();
}
// The texts of the list at `i`; its items that are not texts are left out.
inline std::vector<std::string> Texts(const appshell::Json& a, size_t i) {
  std::vector<std::string> out;
  if (!a.is_array() || a.size() <= i || !a[i].is_array()) return out;
  for (const appshell::Json& item : a[i]) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}
inline int64_t Int(const appshell::Json& a, size_t i) {
  return a.is_array() && a.size() > i && a[i].is_number_integer() ? a[i].get<int64_t>() : 0;
}

inline base::Result<appshell::Json> AsJson(const base::Result<VaultInfo>& info) {
  if (!info.ok()) return info.error();
  return ToJson(*info);
}
inline base::Result<appshell::Json> AsJson(const base::Result<void>& done) {
  if (!done.ok()) return done.error();
  return appshell::Json();
}

}  // namespace tavry::host_args

#endif  // TAVRY_TAVRY_SERVICE_HOST_METHOD_ARGS_H_
