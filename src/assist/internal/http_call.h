// One HTTP exchange through libcurl whose answer is handed on as it arrives, so a streamed reply
// is read while the server is still writing it.
//
// Only http and https are spoken, redirects are never followed, and the caller's context stops
// the exchange at once (not at curl's next progress tick).
#ifndef TAVRY_ASSIST_INTERNAL_HTTP_CALL_H_
#define TAVRY_ASSIST_INTERNAL_HTTP_CALL_H_

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/error.h"

namespace tavry::assist::internal {

struct HttpCall {
  std::string url;
  const std::string* body = nullptr;  // null: a GET
  std::string_view key;               // empty: no Authorization header
  // Called once the status and headers are in; false ends the exchange.
  std::function<bool(long status)> on_headers;
  // Called with each piece of the body; false ends the exchange.
  std::function<bool(std::string_view bytes)> on_body;
};

// The time the server may take to send its response headers.
inline constexpr long kHeaderWaitMs = 60000;

// Runs the exchange. Gives why it ended early: the transport's failure, or the context's cause;
// none when the body was read to its end or a callback ended it.
std::optional<base::Error> Perform(const base::Context& ctx, const HttpCall& call);

}  // namespace tavry::assist::internal

#endif  // TAVRY_ASSIST_INTERNAL_HTTP_CALL_H_
