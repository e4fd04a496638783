/*
 * Builds a Client from an Endpoint's URL, key and model and sets the shared extra fields and
 * limits on it before handing it out.
 */
#include "assist/endpoint_client.h"

namespace tavry::assist {

const std::map<std::string, nlohmann::json>& EndpointExtra() {
  // Never freed, so the returned reference stays valid even during shutdown.
  static const auto* extra = new std::map<std::string, nlohmann::json>{
      {"chat_template_kwargs", {{"enable_thinking", false}}},
      {"reasoning_effort", "none"},
  };
  return *extra;
}

Client EndpointClient(const Endpoint& endpoint) {
  Client client(endpoint.base_url, endpoint.key, endpoint.model);
  client.SetExtra(EndpointExtra());
  client.SetLimits(kEndpointLimits);
  return client;
}

}  // namespace tavry::assist
