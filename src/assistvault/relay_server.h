// What a device does with the asks other devices of the vault send for an endpoint it serves: it
// checks that the vault's record names this device and was shared by this device's person, admits
// only this build's own tasks, runs the ask against the endpoint and streams the answer back; a
// failure goes back as a last part with the error's text and its relay code.
//
//   vault.SetAssistServer(MakeRelayServer(vault, settings_dir));
//
// Log lines name the task and the endpoint, never the ask's text or the answer.
//
// Thread safety: a server may serve several asks at once; it only reads the settings files.
#ifndef TAVRY_ASSISTVAULT_RELAY_SERVER_H_
#define TAVRY_ASSISTVAULT_RELAY_SERVER_H_

#include <chrono>
#include <string>
#include <string_view>

#include "assist/relay.h"
#include "assist/settings.h"
#include "assistvault/assist_vault.h"
#include "base/context.h"
#include "base/result.h"

namespace tavry::assistvault {

// The longest one relayed ask may run here.
inline constexpr std::chrono::seconds kServeLimit{180};
inline constexpr char kOffHere[] = "the assistant is off on that device";

// The server of `vault`'s relayed asks, reading the device's assistant settings in
// `settings_dir`; `vault` outlives it. Each ask reaches the endpoint through EndpointClient.
AssistServer MakeRelayServer(AssistVault& vault, std::string settings_dir);

// The device's endpoint `id`, with its key, when this device serves it for the vault now: the
// assistant on, the endpoint here, and the vault's record "via" "device" naming this device and
// shared by this person. ErrNotOffered otherwise; the settings' error when they cannot be read.
base::Result<assist::Endpoint> OfferedEndpoint(AssistVault& vault, const std::string& settings_dir,
                                               std::string_view id);

base::Result<void> ServeRelayComplete(const base::Context& ctx, const RelaySend& send,
                                      const assist::Endpoint& endpoint, assist::RelayAsk ask);
// One part, done, with the endpoint's models sorted.
base::Result<void> ServeRelayDescribe(const base::Context& ctx, const RelaySend& send,
                                      const assist::Endpoint& endpoint);
// The failure as a last part with its code; nothing for a cancellation.
base::Result<void> SendRelayError(const RelaySend& send, const base::Error& err);

}  // namespace tavry::assistvault

#endif  // TAVRY_ASSISTVAULT_RELAY_SERVER_H_
