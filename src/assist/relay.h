// The messages by which one device of a vault asks another to run a completion on an endpoint it
// serves, the codes that carry an error's kind across, and what a serving device admits.
//
//   std::string ask = EncodeRelayAsk(endpoint_id, "complete", request);
//   TAVRY_ASSIGN_OR_RETURN(Request run, PinRelay(decoded_ask));   // one of this build's tasks
//
// Both messages are compact JSON objects with keys in a fixed order and empty keys left out.
//
// Thread safety: everything here is a pure function.
#ifndef TAVRY_ASSIST_RELAY_H_
#define TAVRY_ASSIST_RELAY_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "assist/client.h"
#include "base/context.h"
#include "base/result.h"

namespace tavry::assist {

inline const base::Error ErrNotOffered =
    base::Error::New("this device does not serve that endpoint");
inline const base::Error ErrNotPinned = base::Error::New("the request is not one of Tavry's tasks");
inline const base::Error ErrDeviceOffline =
    base::Error::New("the device serving this endpoint is not reachable");
inline const base::Error ErrStoppedPartway =
    base::Error::New("the answer from the serving device stopped partway");

// The most message content, in bytes, a serving device reads of one ask.
inline constexpr size_t kMaxRelayPayload = 131072;
// The most of a peer's failure text kept as an error's detail.
inline constexpr size_t kMaxRelayErrText = 4096;

struct RelayAsk {
  std::string endpoint;  // the endpoint's id at the serving device
  std::string kind;      // "complete" or "describe"
  std::vector<Message> messages;
  float temperature = 0;
  int max_tokens = 0;
};

struct RelayDelta {
  std::string text;
  bool done = false;
  std::optional<Usage> usage;
  std::vector<std::string> models;
  std::string err;   // the failure's full text
  std::string code;  // the failure's relay code
};

std::string EncodeRelayAsk(std::string_view endpoint, std::string_view kind,
                           const Request& request);
std::string EncodeRelayAsk(const RelayAsk& ask);
std::string EncodeRelayDelta(const RelayDelta& delta);

// The peer's JSON read back; a key of the wrong type, or a text that is no object, fails.
base::Result<RelayAsk> DecodeRelayAsk(std::string_view text);
base::Result<RelayDelta> DecodeRelayDelta(std::string_view text);

// The code of the first error kind `err` carries, in the codes' table order; empty for none.
std::string_view RelayCode(const base::Error& err);

// The error a failure part stands for: of the code's kind (its text, ": ", the message), or a
// plain error of the message when the code is unknown. An empty message becomes "the serving
// device gave no reason"; a message past 4,096 bytes is cut there.
base::Error ErrorFromCode(std::string_view code, std::string_view message);

// The request to run for a relayed completion: the ask's messages and temperature, and the pinned
// task's token cap or a smaller one the ask names. Any other ask fails with ErrNotPinned. The
// messages move into the request, so a caller done with the ask hands it over without a copy.
base::Result<Request> PinRelay(RelayAsk&& ask);
base::Result<Request> PinRelay(const RelayAsk& ask);

// Handed to a RelayTransport for every part that comes back, in order; an error stops the
// transport, which then returns.
using RelayPartHandler = std::function<std::optional<base::Error>(const RelayDelta&)>;
// Delivers the ask to the serving device and feeds the parts back.
using RelayTransport = std::function<std::optional<base::Error>(
    const base::Context&, const RelayAsk&, const RelayPartHandler&)>;

// One sentence for the user about any of the assistant's failures; empty for none.
std::string Brief(const std::optional<base::Error>& err);

namespace internal {

// The marker a part handler returns to stop the transport after a failure part.
inline const base::Error errRelay = base::Error::New("relay reported a failure");

}  // namespace internal

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_RELAY_H_
