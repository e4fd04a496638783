// Where the assistant's tasks go: the device's settings in the settings folder, the endpoints a
// vault's task tries in order, the provider that reaches each one (directly, or through the
// device that serves it), and the sentence the user sees when one fails.
//
//   TAVRY_ASSIGN_OR_RETURN(AssistTargets to, ResolveAssist(svc.CoordinatorOf(call)));
//   if (to.targets.empty()) return Gated(to.reason);
//   auto provider = ProviderFor(rt, to.targets[0]);
//
// Thread safety: any thread. Every read-change-save of the settings files holds
// AssistSettingsLock, so two windows saving at once cannot drop each other's endpoint or key.
#ifndef TAVRY_TAVRY_HOST_ASSIST_TARGETS_H_
#define TAVRY_TAVRY_HOST_ASSIST_TARGETS_H_

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assist/answer.h"
#include "assist/choice.h"
#include "assist/client.h"
#include "assist/settings.h"
#include "base/mutex.h"
#include "base/result.h"
#include "reconcile/coordinator/coordinator.h"
#include "tavry/host/vault_runtime.h"
#include "vault/passage_types.h"

namespace tavry {

inline constexpr char kVaultStillOpening[] = "The vault is still opening";

// Held by every read-change-save of the assistant's settings files in this process.
base::Mutex& AssistSettingsLock();

// The folder of the settings file, where the assistant's files live.
base::Result<std::string> AssistDir();
// The device's settings from AssistDir; a file that cannot be read is an error here.
base::Result<assist::Device> LoadAssistDevice();

struct AssistTargets {
  std::vector<assist::Target> targets;  // in the order to try
  std::string reason;                   // why there are none; empty exactly when there are
};

// The endpoints a task in the coordinator's vault tries; none with kVaultStillOpening without a
// coordinator.
base::Result<AssistTargets> ResolveAssist(const std::shared_ptr<reconcile::Coordinator>& coord);

// A relay through the serving device for a target served "via" a device, else a client of the
// endpoint with the assistant's limits and request fields.
std::unique_ptr<assist::Provider> ProviderFor(const RuntimePtr& rt, const assist::Target& target);

// A key stored for an endpoint id, with the base URL it was stored for.
struct StoredKey {
  std::string key;
  std::string base_url;
};
// The device's non-empty key for endpoint `id`, else the key of the first record of that id the
// coordinator's vault offers; empty when neither has one. Settings that cannot be read count as
// holding no such endpoint.
StoredKey KeyOnFile(const std::shared_ptr<reconcile::Coordinator>& coord, const std::string& id);
// The key a request to `base_url` carries: `key` cleaned when it is not empty, else the key
// stored for `id` — only when it was stored for this same base URL, so that no page can send a
// stored key to a server of its choosing.
std::string KeyToSend(const std::shared_ptr<reconcile::Coordinator>& coord,
                      std::string_view base_url, std::string_view key, const std::string& id);

// The vault's passages as an answer task takes them, one for one, offsets counted in characters.
std::vector<assist::Passage> TaskPassages(const std::vector<vault::Passage>& found);

// "<device name> is not online." for a relayed target whose device cannot be reached, else the
// failure's own sentence.
std::string BriefFor(const RuntimePtr& rt, const std::optional<base::Error>& err,
                     const assist::Target& target);

}  // namespace tavry

#endif  // TAVRY_TAVRY_HOST_ASSIST_TARGETS_H_
