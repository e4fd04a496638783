// The preferences page's help in finding and checking an endpoint before the user relies on it:
// the chat servers running on this machine, an endpoint's models, and a short test of an endpoint
// of this device or of one the vault offers. Findings come back as answers; nothing is stored and
// no event is sent.
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "assist/endpoint_client.h"
#include "assist/endpoint_trial.h"
#include "assist/probe.h"
#include "assistvault/assist_vault.h"
#include "tavry/host/assist_targets.h"
#include "tavry/host/note_catchups.h"
#include "tavry/service/assist_methods.h"

namespace tavry {
namespace {

using appshell::Json;

// Four handlers turn page arguments into calls on the assist client and give the result back in
// the same call. The model list and the device-endpoint test both pass the typed key, the address
// and the endpoint's id through KeyToSend, so one function decides which key goes out. The
// shared-endpoint test accepts only an id and builds its target from the vault's current offer, so
// neither address nor key comes from the page there.
constexpr auto kListWait = std::chrono::seconds(15);
// The same fifteen seconds limit the HTTP exchange here and the context's deadline in
// ListAssistModels, so a change to kListWait moves both.
constexpr assist::HttpLimits kListLimits{.whole = kListWait};
constexpr char kNoLongerOffered[] = "the vault no longer offers that endpoint";

// A text argument the page may leave out or send as null.
base::Result<std::string> OptionalText(const Json& args, size_t i) {
  // A missing argument and a null one both become the empty string; any other value must still
  // pass TextArg.
  if (!args.is_array() || i >= args.size() || args[i].is_null()) return std::string();
  return TextArg(args, i);
}

// Finding no server gives a JSON null, not an empty array.
base::Result<Json> ProbeAssist(const MethodCall&) {
  std::vector<assist::Discovered> found = assist::Probe(assist::LocalCandidates());
  if (found.empty()) return Json();
  return PageJson(found);
}

base::Result<Json> ListAssistModels(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string base_url, TextArg(m.args, 0));
  TAVRY_ASSIGN_OR_RETURN(std::string key, OptionalText(m.args, 1));
  TAVRY_ASSIGN_OR_RETURN(std::string id, OptionalText(m.args, 2));
  // The typed key may be empty while the id names a saved endpoint; KeyToSend then weighs the
  // saved key against base_url.
  assist::Client client(base_url, KeyToSend(m.svc.CoordinatorOf(m.call), base_url, key, id), "");
  client.SetLimits(kListLimits);
  const base::Context ctx{{}, base::Context::Clock::now() + kListWait};
  TAVRY_ASSIGN_OR_RETURN(assist::Description d, client.Describe(ctx));
  // Sorted for the page: an endpoint listing zephyr, llama3 comes back as llama3, zephyr.
  std::sort(d.models.begin(), d.models.end());
  return Json(d.models);
}

base::Result<Json> TestAssistEndpoint(const MethodCall& m) {
  if (m.args.empty() || !m.args[0].is_object()) {
    return base::Error::New("argument 1 is not an endpoint");
  }
  TAVRY_ASSIGN_OR_RETURN(assist::Endpoint endpoint, assist::ParseEndpoint(m.args[0].dump()));
  TAVRY_ASSIGN_OR_RETURN(std::string key, OptionalText(m.args, 1));
  // Set after parsing, so a key inside the endpoint's own JSON is overwritten by the one KeyToSend
  // picks.
  endpoint.key = KeyToSend(m.svc.CoordinatorOf(m.call), endpoint.base_url, key, endpoint.id);
  assist::Client client = assist::EndpointClient(endpoint);
  return PageJson(assist::RunEndpointTest(client, endpoint.model).report);
}

base::Result<Json> TestSharedAssistEndpoint(const MethodCall& m) {
  TAVRY_ASSIGN_OR_RETURN(std::string id, TextArg(m.args, 0));
  std::shared_ptr<reconcile::Coordinator> coord = m.svc.CoordinatorOf(m.call);
  // The raw pointer is reached through coord, which this call holds until it returns.
  assistvault::AssistVault* part = coord ? assistvault::AssistVault::Of(*coord) : nullptr;
  if (part == nullptr) return base::Error::New(kNoDeviceSync);
  assist::Target target;
  bool offered = false;
  for (assist::Shared& s : part->AssistOffer().shared) {
    if (s.endpoint.id != id) continue;
    // Moving the fields out of the offer's entry is fine because the loop ends at this first match
    // and does not read it again.
    target = {std::move(s.endpoint), true, std::move(s.shared_by), std::move(s.via),
              std::move(s.device)};
    offered = true;
    break;
  }
  if (!offered) {
    // A withdrawn offer is a normal report with its error filled in, not a failed call, so the
    // page shows it like any other test result.
    assist::TestReport gone;
    gone.error = kNoLongerOffered;
    return PageJson(gone);
  }
  RuntimePtr rt = m.svc.Rt(m.call);
  std::unique_ptr<assist::Provider> provider = ProviderFor(rt, target);
  assist::Tested t = assist::RunEndpointTest(*provider, target.endpoint.model);
  // Only a failure to reach the endpoint is reworded. Once it was reached, the report keeps its
  // own error, such as "no model named".
  if (t.error && !t.report.reachable) t.report.error = BriefFor(rt, t.error, target);
  return PageJson(t.report);
}

constexpr MethodEntry kAssistCheckMethods[] = {
    {"ProbeAssist", ProbeAssist, {}},
    {"ListAssistModels", ListAssistModels, {}},
    {"TestAssistEndpoint", TestAssistEndpoint, {}},
    {"TestSharedAssistEndpoint", TestSharedAssistEndpoint, {}},
};

}  // namespace

std::span<const MethodEntry> AssistCheckMethods() { return kAssistCheckMethods; }

}  // namespace tavry
