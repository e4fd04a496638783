/*
 * Connects the assistant's settings and a vault's offer to the providers that carry out a task.
 * ResolveAssist loads the device's settings and has assist::Resolve pick the targets, ProviderFor
 * turns one target into a direct client or a relay, and BriefFor words its failure for the user.
 * KeyToSend guards the use of stored keys, which KeyOnFile looks up first on the device and then
 * in the vault. Vault access goes through a coordinator that may be null, and each function has an
 * answer for that case.
 */
#include "tavry/host/assist_targets.h"

#include <utility>

#include "assist/endpoint_client.h"
#include "assist/relay.h"
#include "assist/relay_client.h"
#include "assistvault/assist_vault.h"
#include "tavry/config/app_config.h"

namespace tavry {

// Allocated once and never deleted, so a thread still running at process exit can lock it.
base::Mutex& AssistSettingsLock() {
  static base::Mutex* mu = new base::Mutex;
  return *mu;
}

base::Result<std::string> AssistDir() { return SettingsDir(); }

// Does not take AssistSettingsLock: a caller that means to change and save the settings must
// already hold it.
base::Result<assist::Device> LoadAssistDevice() {
  TAVRY_ASSIGN_OR_RETURN(std::string dir, AssistDir());
  assist::Loaded loaded = assist::LoadDevice(dir);
  if (loaded.error) return *loaded.error;
  return std::move(loaded.device);
}

base::Result<AssistTargets> ResolveAssist(const std::shared_ptr<reconcile::Coordinator>& coord) {
  assistvault::AssistVault* part = coord ? assistvault::AssistVault::Of(*coord) : nullptr;
  // A missing coordinator is an ordinary result with a reason; an error is returned only when the
  // settings cannot be loaded.
  if (part == nullptr) return AssistTargets{{}, kVaultStillOpening};
  TAVRY_ASSIGN_OR_RETURN(assist::Device device, LoadAssistDevice());
  assist::Resolved r = assist::Resolve(part->AssistOffer(), part->VaultIDHex(), device);
  return AssistTargets{std::move(r.targets), std::move(r.reason)};
}

StoredKey KeyOnFile(const std::shared_ptr<reconcile::Coordinator>& coord, const std::string& id) {
  if (base::Result<assist::Device> device = LoadAssistDevice(); device.ok()) {
    const assist::Endpoint* e = device->FindEndpoint(id);
    // An endpoint found on the device without a key does not end the search; the vault's record
    // may still supply one.
    if (e != nullptr && !e->key.empty()) return {e->key, e->base_url};
  }
  assistvault::AssistVault* part = coord ? assistvault::AssistVault::Of(*coord) : nullptr;
  if (part == nullptr) return {};
  for (const assist::Shared& s : part->AssistOffer().shared) {
    if (s.endpoint.id == id) return {s.endpoint.key, s.endpoint.base_url};
  }
  return {};
}

namespace {

// Base URLs as the client reaches them: trailing "/" make no difference.
std::string_view Unslashed(std::string_view url) {
  while (url.ends_with('/')) url.remove_suffix(1);
  return url;
}

}  // namespace

std::string KeyToSend(const std::shared_ptr<reconcile::Coordinator>& coord,
                      std::string_view base_url, std::string_view key, const std::string& id) {
  std::string cleaned = assist::CleanKey(key);
  // A typed key wins whatever the URL; without an id there is nothing stored to look up.
  if (!cleaned.empty() || id.empty()) return cleaned;
  StoredKey stored = KeyOnFile(coord, id);
  // A key stored for a base URL ending in "/v1/" is sent to the same URL ending in "/v1", but not
  // to one ending in "/v2".
  if (Unslashed(stored.base_url) != Unslashed(base_url)) return "";
  return std::move(stored.key);
}

namespace {

// Each ask takes the runtime's coordinator afresh: the vault may have closed since the task began.
assist::RelayTransport TransportThrough(const RuntimePtr& rt, std::string device) {
  // The weak pointer keeps a provider from holding a closed vault's runtime alive.
  return [weak = std::weak_ptr<VaultRuntime>(rt), device = std::move(device)](
             const base::Context& ctx, const assist::RelayAsk& ask,
             const assist::RelayPartHandler& on_part) -> std::optional<base::Error> {
    RuntimePtr held = weak.lock();
    std::shared_ptr<reconcile::Coordinator> coord = held ? held->Coordinator() : nullptr;
    assistvault::AssistVault* part = coord ? assistvault::AssistVault::Of(*coord) : nullptr;
    // A runtime that has gone, a closed vault and a missing part all look like an offline device
    // to the caller.
    if (part == nullptr) return assist::ErrDeviceOffline;
    // `held` and `coord` stay in scope for the whole call, which keeps the vault alive while parts
    // arrive.
    return part->TransportTo(device)(ctx, ask, on_part);
  };
}

}  // namespace

std::vector<assist::Passage> TaskPassages(const std::vector<vault::Passage>& found) {
  std::vector<assist::Passage> out;
  out.reserve(found.size());
  for (const vault::Passage& p : found) {
    out.push_back({p.id, p.rel_path, p.title, p.rune_start, p.rune_end, p.text});
  }
  return out;
}

std::unique_ptr<assist::Provider> ProviderFor(const RuntimePtr& rt, const assist::Target& target) {
  if (assist::Relayed(target)) {
    // The relay is given the endpoint's id and a transport, but no base URL, key or model.
    return std::make_unique<assist::RelayClient>(target.endpoint.id,
                                                 TransportThrough(rt, target.device));
  }
  const assist::Endpoint& e = target.endpoint;
  auto client = std::make_unique<assist::Client>(e.base_url, e.key, e.model);
  client->SetLimits(assist::kEndpointLimits);
  client->SetExtra(assist::EndpointExtra());
  return client;
}

std::string BriefFor(const RuntimePtr& rt, const std::optional<base::Error>& err,
                     const assist::Target& target) {
  if (err && base::Is(*err, assist::ErrDeviceOffline) && !target.device.empty() && rt) {
    std::shared_ptr<reconcile::Coordinator> coord = rt->Coordinator();
    // If the vault has closed, the device can no longer be named, and the general sentence is
    // used.
    if (assistvault::AssistVault* part = coord ? assistvault::AssistVault::Of(*coord) : nullptr) {
      return part->AssistDeviceName(target.device) + " is not online.";
    }
  }
  return assist::Brief(err);
}

}  // namespace tavry
