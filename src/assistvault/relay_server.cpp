/*
 * Runs one relayed ask from admission to its last part. The function MakeRelayServer returns
 * limits the time, has OfferedEndpoint check the settings and the vault's record, and then hands
 * the ask to ServeRelayComplete or ServeRelayDescribe. Both talk to the endpoint through a client
 * made for that ask and pass parts to the caller's send. Refusals and endpoint failures go through
 * SendRelayError, so their return value tells whether sending worked, not whether the ask did.
 */
#include "assistvault/relay_server.h"

#include <algorithm>
#include <array>

#include "assist/endpoint_client.h"
#include "assist/prompts.h"
#include "assistvault/reply_pump.h"
#include "base/any_stop.h"
#include "base/log.h"
#include "fmt/format.h"

namespace tavry::assistvault {
namespace {

// The pinned task a relayed ask's first message opens, by name, for the log.
std::string_view TaskName(const assist::RelayAsk& ask) {
  // Compares the whole prompt, so one changed character gives "". The name is for the log alone;
  // PinRelay decides what is admitted.
  static constexpr std::array<std::string_view, 4> kTasks = {"answer", "catchup", "cleanup",
                                                             "cleanup+tasks"};
  if (ask.messages.empty()) return "";
  for (std::string_view task : kTasks) {
    if (assist::Prompt(task) == ask.messages.front().content) return task;
  }
  return "";
}

bool Cancelled(const base::Error& err) { return base::Is(err, base::ErrContextCanceled); }

}  // namespace

base::Result<assist::Endpoint> OfferedEndpoint(AssistVault& vault, const std::string& settings_dir,
                                               std::string_view id) {
  assist::Loaded loaded = assist::LoadDevice(settings_dir);
  if (loaded.error) return *loaded.error;
  if (!loaded.device.enabled) {
    return base::Error::WrapText(assist::ErrNotOffered.Text() + ": " + kOffHere,
                                 assist::ErrNotOffered);
  }
  const assist::Endpoint* endpoint = loaded.device.FindEndpoint(id);
  if (endpoint == nullptr) return assist::ErrNotOffered;
  const std::string self_device = vault.SelfDeviceHex();
  const std::string self_user = vault.SelfUserID();
  const assist::Offer offer = vault.AssistOffer();
  const bool offered =
      std::any_of(offer.shared.begin(), offer.shared.end(), [&](const assist::Shared& s) {
        // The checks for empty ids matter: without them an unknown own device or user would equal
        // a record whose field is empty too.
        return s.endpoint.id == id && s.via == "device" && !self_device.empty() &&
               s.device == self_device && !self_user.empty() && s.shared_by == self_user;
      });
  if (!offered) return assist::ErrNotOffered;
  // Returns the copy from the settings and not the one in the offer, since a record served through
  // a device has no address.
  return *endpoint;
}

base::Result<void> SendRelayError(const RelaySend& send, const base::Error& err) {
  // Whoever cancelled is no longer waiting for an answer, so this counts as success and nothing is
  // sent.
  if (Cancelled(err)) return {};
  assist::RelayDelta last;
  last.done = true;
  last.err = err.Text();
  last.code = assist::RelayCode(err);
  return send(last);
}

base::Result<void> ServeRelayComplete(const base::Context& ctx, const RelaySend& send,
                                      const assist::Endpoint& endpoint, assist::RelayAsk ask) {
  // Taken before the ask is moved into PinRelay, after which its messages can no longer be read.
  const std::string task(TaskName(ask));
  base::Result<assist::Request> request = assist::PinRelay(std::move(ask));
  if (!request.ok()) {
    base::Logf("[assist] refused a relayed ask on {:?}: {}", endpoint.name, request.error().Text());
    return SendRelayError(send, request.error());
  }
  const auto start = std::chrono::steady_clock::now();
  assist::Client client = assist::EndpointClient(endpoint);
  auto failed = [&](const base::Error& err) {
    base::Logf("[assist] served {:?} for a peer on {:?}: {}", task, endpoint.name, err.Text());
    return SendRelayError(send, err);
  };
  // The reply stops with the ask, and also when its parts can no longer be sent.
  std::stop_source reading;
  // Joins two reasons to stop: the session's own token, and reading, which PumpReply is given so
  // that it can end the request to the endpoint.
  base::AnyStop stop(ctx.stop, reading.get_token());
  base::Result<assist::DeltaStream> stream =
      client.Complete(base::Context{stop.Token(), ctx.deadline}, *request);
  if (!stream.ok()) return failed(stream.error());
  TAVRY_ASSIGN_OR_RETURN(const size_t characters, PumpReply(*stream, reading, send));
  // A stream that broke off can look like one that ended, so the client is asked once the pump has
  // finished. Parts already sent stay sent, and the failure follows them.
  if (std::optional<base::Error> err = client.Err()) return failed(*err);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  base::Logf("[assist] served {:?} for a peer on {:?} in {}ms, {} characters", task, endpoint.name,
             ms.count(), characters);
  return {};
}

base::Result<void> ServeRelayDescribe(const base::Context& ctx, const RelaySend& send,
                                      const assist::Endpoint& endpoint) {
  assist::Client client = assist::EndpointClient(endpoint);
  base::Result<assist::Description> described = client.Describe(ctx);
  if (!described.ok()) return SendRelayError(send, described.error());
  assist::RelayDelta last;
  last.done = true;
  last.models = std::move(described->models);
  std::sort(last.models.begin(), last.models.end());
  return send(last);
}

AssistServer MakeRelayServer(AssistVault& vault, std::string settings_dir) {
  return [&vault, settings_dir = std::move(settings_dir)](
             const base::Context& session, assist::RelayAsk ask,
             const RelaySend& send) -> base::Result<void> {
    // The earlier deadline wins: a session with 60 seconds left keeps 60, one with 300 is cut to
    // kServeLimit's 180.
    const base::Context ctx{session.stop,
                            std::min(session.deadline, base::Context::Clock::now() + kServeLimit)};
    base::Result<assist::Endpoint> endpoint = OfferedEndpoint(vault, settings_dir, ask.endpoint);
    if (!endpoint.ok()) return SendRelayError(send, endpoint.error());
    // An ask without a kind is treated as "complete". The endpoint was checked first, so an
    // unknown kind on an endpoint not offered is answered with "notoffered".
    if (ask.kind.empty() || ask.kind == "complete") {
      return ServeRelayComplete(ctx, send, *endpoint, std::move(ask));
    }
    if (ask.kind == "describe") return ServeRelayDescribe(ctx, send, *endpoint);
    return SendRelayError(send,
                          base::Error::WrapText(fmt::format("{}: {:?} is not a kind of ask",
                                                            assist::ErrNotPinned.Text(), ask.kind),
                                                assist::ErrNotPinned));
  };
}

}  // namespace tavry::assistvault
