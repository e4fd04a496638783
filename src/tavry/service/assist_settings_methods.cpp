// The assistant's preferences page: the device's endpoints and keys, the switch, which endpoints
// this vault uses and in which order, sharing an endpoint with the vault, and (for owners)
// whether the vault's notes may go to remote models. Every change to an endpoint or the switch
// brings this device's shared records into line in every open vault. No key leaves the process.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/log.h"
#include "tavry/host/assist_settings.h"
#include "tavry/host/assist_targets.h"
#include "tavry/service/assist_methods.h"

namespace tavry {
namespace {

using appshell::Json;

constexpr char kVaultOpeningLower[] = "the vault is still opening";
constexpr char kOnlyOwnerShares[] = "only an owner of the vault can share an endpoint with it";
constexpr char kOnlyOwnerAllows[] = "only an owner of the vault can change what it allows";

assistvault::AssistVault* PartOf(const std::shared_ptr<reconcile::Coordinator>& coord) {
  return coord ? assistvault::AssistVault::Of(*coord) : nullptr;
}

// Loads the settings, lets `change` alter them and saves them whole, all under the process's
// settings lock.
base::Result<void> ChangeDevice(const std::function<void(assist::Device&)>& change) {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, AssistDir());
  base::MutexLock lock(AssistSettingsLock());
  TAVRY_ASSIGN_OR_RETURN(assist::Device device, LoadAssistDevice());
  change(device);
  return assist::SaveDevice(dir, device);
}

base::Result<void> StoreKey(const std::string& id, const std::string& key) {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, AssistDir());
  base::MutexLock lock(AssistSettingsLock());
  return assist::SetKey(dir, id, key);
}

// The vault's choices for this device, changed and saved.
base::Result<Json> ChangeVaultPrefs(const MethodCall& m,
                                    const std::function<void(assist::VaultPrefs&)>& change) {
  assistvault::AssistVault* part = PartOf(m.svc.CoordinatorOf(m.call));
  if (part == nullptr) return base::Error::New(kVaultOpeningLower);
  const std::string vault = part->VaultIDHex();
  TAVRY_RETURN_IF_ERROR(ChangeDevice([&](assist::Device& d) { change(d.vaults[vault]); }));
  return Json();
}

// Re-asserting after a change: the call's vault's failure is the answer, others are logged.
base::Result<Json> Reasserted(const MethodCall& m,
                              const std::shared_ptr<reconcile::Coordinator>& coord) {
  base::Result<void> r = ReassertAssistOffers(m.svc, coord);
  m.svc.Emit(m.call, "vault:changed");
  TAVRY_RETURN_IF_ERROR(r);
  return Json();
}

base::Result<Json> AssistDevice(const MethodCall&) {
  TAVRY_ASSIGN_OR_RETURN(assist::Device device, LoadAssistDevice());
  return PageJson(assist::Public(device));
}

base::Result<Json> SetAssistKey(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string id, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string key, TextArg(m.args, 1));
  TAVRY_RETURN_IF_ERROR(StoreKey(id, key));
  return Json();
}

// Written as text: the page polls it, and a JSON value of a hundred rows costs more than the rows.
base::Result<std::string> AssistStateText(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(assist::Device device, LoadAssistDevice());
  assistvault::AssistVault* part = PartOf(m.svc.CoordinatorOf(m.call));
  base::JsonWriter w;
  w.Value(part ? AssistStateOf(device, *part) : OpeningAssistState(device));
  return w.Finish();
}

base::Result<Json> SetAssistEnabled(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(bool on, BoolArg(m.args, 0));
  TAVRY_RETURN_IF_ERROR(ChangeDevice([on](assist::Device& d) { d.enabled = on; }));
  return Reasserted(m, m.svc.CoordinatorOf(m.call));
}

base::Result<Json> SetAssistUse(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string id, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(bool use, BoolArg(m.args, 1));
  return ChangeVaultPrefs(m, [&](assist::VaultPrefs& p) { p.use[id] = use; });
}

base::Result<Json> SetAssistOrder(const MethodCall& m) {
  std::vector<std::string> ids;
  const Json& list = m.args.size() > 0 ? m.args[0] : Json();
  if (!list.is_array() && !list.is_null()) return base::Error::New("argument 1 is not a list");
  for (const Json& id : list.is_array() ? list : Json::array()) {
    if (!id.is_string()) return base::Error::New("argument 1 is not a list of texts");
    ids.push_back(id.get<std::string>());
  }
  return ChangeVaultPrefs(m, [&](assist::VaultPrefs& p) { p.order = std::move(ids); });
}

// Replaces the endpoint of that id, or adds it; its stored key stays unless a new one is given.
base::Result<std::string> StoreEndpoint(assist::Endpoint endpoint, const std::string& key) {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, AssistDir());
  base::MutexLock lock(AssistSettingsLock());
  TAVRY_ASSIGN_OR_RETURN(assist::Device device, LoadAssistDevice());
  endpoint.key.clear();
  endpoint.shared = false;
  if (endpoint.id.empty()) endpoint.id = assist::NewEndpointID();
  bool replaced = false;
  for (assist::Endpoint& e : device.endpoints) {
    if (e.id != endpoint.id) continue;
    e = endpoint;
    replaced = true;
  }
  if (!replaced) device.endpoints.push_back(endpoint);
  TAVRY_RETURN_IF_ERROR(assist::SaveDevice(dir, device));
  if (const std::string cleaned = assist::CleanKey(key); !cleaned.empty()) {
    TAVRY_RETURN_IF_ERROR(assist::SetKey(dir, endpoint.id, cleaned));
  }
  return endpoint.id;
}

// Shares the saved endpoint with the call's vault, or withdraws it when it is not to be shared.
base::Result<void> ShareOrWithdraw(assistvault::AssistVault& part, const std::string& id,
                                   bool share) {
  if (!share) return part.UnshareAssistEndpoint(id);
  if (!part.IsOwner()) return base::Error::New(kOnlyOwnerShares);
  TAVRY_ASSIGN_OR_RETURN(assist::Device device, LoadAssistDevice());
  const assist::Endpoint* stored = device.FindEndpoint(id);
  if (stored == nullptr) return part.UnshareAssistEndpoint(id);
  return part.ShareAssistEndpoint(*stored);
}

// The saved endpoint's id. A failure after the save leaves the endpoint saved; the page, which
// gets either an answer or an error, finds it in the next AssistDevice.
base::Result<Json> SaveAssistEndpoint(const MethodCall& m) {
  if (m.args.empty() || !m.args[0].is_object()) {
    return base::Error::New("argument 1 is not an endpoint");
  }
  TAVRY_ASSIGN_OR_RETURN(assist::Endpoint endpoint, assist::ParseEndpoint(m.args[0].dump()));
  TAVRY_ASSIGN_OR_RETURN(std::string key, TextArg(m.args, 1));
  const bool share_wanted = endpoint.shared;
  TAVRY_ASSIGN_OR_RETURN(std::string id, StoreEndpoint(std::move(endpoint), key));
  std::shared_ptr<reconcile::Coordinator> coord = m.svc.CoordinatorOf(m.call);
  assistvault::AssistVault* part = PartOf(coord);
  if (part == nullptr) return Json(id);
  TAVRY_ASSIGN_OR_RETURN(assist::Device device, LoadAssistDevice());
  TAVRY_RETURN_IF_ERROR(ShareOrWithdraw(*part, id, share_wanted && device.enabled));
  TAVRY_RETURN_IF_ERROR(Reasserted(m, coord));
  return Json(id);
}

base::Result<Json> RemoveAssistEndpoint(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string id, TextArg(m.args, 0));
  TAVRY_RETURN_IF_ERROR(ChangeDevice([&](assist::Device& d) {
    std::erase_if(d.endpoints, [&](const assist::Endpoint& e) { return e.id == id; });
  }));
  std::shared_ptr<reconcile::Coordinator> current = m.svc.CoordinatorOf(m.call);
  for (const RuntimePtr& rt : m.svc.AllRuntimes()) {
    std::shared_ptr<reconcile::Coordinator> c = rt->Coordinator();
    assistvault::AssistVault* part = PartOf(c);
    if (part == nullptr) continue;
    base::Result<void> r = part->UnshareAssistEndpoint(id);
    if (r.ok()) continue;
    if (c == current) return r.error();
    base::Logf("[assist] withdrawing a removed endpoint from {}: {}", rt->root, r.error().Text());
  }
  m.svc.Emit(m.call, "vault:changed");
  return Json();
}

base::Result<Json> SetAssistAllowRemote(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(bool allow, BoolArg(m.args, 0));
  CoordinatorOrReason got = m.svc.CoordinatorWait(m.call, kCoordinatorWait);
  if (got.coord == nullptr) return base::Error::New(got.reason);
  assistvault::AssistVault* part = PartOf(got.coord);
  if (part == nullptr || !part->IsOwner()) return base::Error::New(kOnlyOwnerAllows);
  TAVRY_RETURN_IF_ERROR(part->SetAssistAllowRemote(allow));
  m.svc.Emit(m.call, "vault:changed");
  return Json();
}

constexpr MethodEntry kAssistSettingsMethods[] = {
    {"AssistDevice", AssistDevice, {}},
    {"SetAssistKey", SetAssistKey, {}},
    {"AssistState", nullptr, {}, AssistStateText},
    {"SetAssistEnabled", SetAssistEnabled, {}},
    {"SetAssistUse", SetAssistUse, {}},
    {"SetAssistOrder", SetAssistOrder, {}},
    {"SaveAssistEndpoint", SaveAssistEndpoint, {}},
    {"RemoveAssistEndpoint", RemoveAssistEndpoint, {}},
    {"SetAssistAllowRemote", SetAssistAllowRemote, {}},
};

}  // namespace

std::span<const MethodEntry> AssistSettingsMethods() { return kAssistSettingsMethods; }

}  // namespace tavry
