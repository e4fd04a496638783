// The client through which the assistant reaches an endpoint, for a task here or for an ask
// another device relayed: quick to give up on an endpoint that is not there, patient with one
// that answers slowly, and asking every model to answer without a thinking pass.
//
//   Client client = EndpointClient(endpoint);
#ifndef TAVRY_ASSIST_ENDPOINT_CLIENT_H_
#define TAVRY_ASSIST_ENDPOINT_CLIENT_H_

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "assist/client.h"
#include "assist/http_limits.h"
#include "assist/settings.h"

namespace tavry::assist {

inline constexpr HttpLimits kEndpointLimits{std::chrono::seconds(4), std::chrono::seconds(4),
                                            std::chrono::seconds(20), std::chrono::seconds(90)};

// The fields every chat request carries beyond the conversation: "chat_template_kwargs" with
// "enable_thinking" false, and "reasoning_effort" "none".
const std::map<std::string, nlohmann::json>& EndpointExtra();

// A client of the endpoint's base URL, key and model with those limits and fields.
Client EndpointClient(const Endpoint& endpoint);

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_ENDPOINT_CLIENT_H_
