// How long one exchange with an endpoint may take to reach it and to hear its answer begin, and,
// for a short look at an endpoint, the whole exchange. A streamed answer has no overall limit by
// default: it may run long, but not fall silent for longer than a minute.
#ifndef TAVRY_ASSIST_HTTP_LIMITS_H_
#define TAVRY_ASSIST_HTTP_LIMITS_H_

#include <chrono>

namespace tavry::assist {

struct HttpLimits {
  std::chrono::milliseconds connect{0};    // the TCP connect; 0: libcurl's own limit
  std::chrono::milliseconds handshake{0};  // the TLS handshake after it
  std::chrono::milliseconds headers{60000};
  std::chrono::seconds idle{90};       // how long an idle connection is kept for the next exchange
  std::chrono::milliseconds whole{0};  // the exchange from start to end; 0: no limit
  // How long the answer may send nothing once its headers are in (a server that stops writing
  // but keeps the socket open); 0: no limit.
  std::chrono::milliseconds silence{60000};
};

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_HTTP_LIMITS_H_
