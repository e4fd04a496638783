// The bound methods of known vaults across devices, pairing and the recovery phrase.
#include "tavry/service/host_method_args.h"
#include "tavry/service/host_methods.h"

namespace tavry {

using appshell::CallContext;
using appshell::Json;
using host_args::AsJson;
using host_args::Flag;
using host_args::Text;

namespace {

template <typename T>
Json ListOrNull(const std::optional<std::vector<T>>& list) {
  if (!list) return Json();
  Json out = Json::array();
  for (const T& item : *list) out.push_back(ToJson(item));
  return out;
}

}  // namespace

void BindPersonMethods(appshell::Bindings& b, VaultService& svc) {
  b.Bind("KnownVaults", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return ListOrNull(svc.known().KnownVaults());
  });
  b.Bind("SyncDevices", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return ListOrNull(svc.known().SyncDevices());
  });
  b.Bind("OpenKnownVault", [&svc](const CallContext& c, const Json& a) {
    return AsJson(svc.known().OpenKnownVault(HostCall(c), Text(a, 0)));
  });
  b.Bind("ForgetKnownVault", [&svc](const CallContext&, const Json& a) {
    return AsJson(svc.known().ForgetKnownVault(Text(a, 0)));
  });
  b.Bind("SetVaultOnDevice", [&svc](const CallContext& c, const Json& a) {
    return AsJson(svc.known().SetVaultOnDevice(HostCall(c), Text(a, 0), Text(a, 1), Flag(a, 2)));
  });
  b.Bind("TakeVaultOffThisDevice", [&svc](const CallContext& c, const Json& a) {
    return AsJson(svc.known().TakeVaultOffThisDevice(HostCall(c), Text(a, 0)));
  });
  b.Bind("TakeVaultOffDevice", [&svc](const CallContext& c, const Json&) {
    return AsJson(svc.known().TakeVaultOffDevice(HostCall(c)));
  });

  b.Bind("StartPairing", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(std::string link, svc.pairing().StartPairing(HostCall(c)));
    return Json(link);
  });
  b.Bind("PairsViaCloud", [&svc](const CallContext& c, const Json&) -> base::Result<Json> {
    return Json(svc.pairing().PairsViaCloud(HostCall(c)));
  });
  b.Bind("PairDevice", [&svc](const CallContext& c, const Json& a) {
    return AsJson(svc.pairing().PairDevice(HostCall(c), Text(a, 0)));
  });

  b.Bind("RecoveryStatus", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return svc.recovery().RecoveryStatus();
  });
  b.Bind("RecoveryCoverage", [&svc](const CallContext&, const Json&) -> base::Result<Json> {
    return svc.recovery().RecoveryCoverage();
  });
  b.Bind("CreateRecoveryPhrase", [&svc](const CallContext&, const Json& a) -> base::Result<Json> {
    TAVRY_ASSIGN_OR_RETURN(std::string phrase, svc.recovery().CreateRecoveryPhrase(Flag(a, 0)));
    return Json(phrase);
  });
  b.Bind("RetireRecoveryPhrase", [&svc](const CallContext&, const Json& a) {
    return AsJson(svc.recovery().RetireRecoveryPhrase(Text(a, 0)));
  });
  b.Bind("CheckRecoveryPhrase", [&svc](const CallContext&, const Json& a) {
    return svc.recovery().CheckRecoveryPhrase(Text(a, 0), Text(a, 1));
  });
  b.Bind("RecoverWithPhrase", [&svc](const CallContext&, const Json& a) {
    return svc.recovery().RecoverWithPhrase(Text(a, 0), Text(a, 1));
  });
  b.Bind("RecoverForgottenPassphrase", [&svc](const CallContext&, const Json& a) {
    return svc.recovery().RecoverForgottenPassphrase(Text(a, 0), Text(a, 1));
  });
}

}  // namespace tavry
