// How long one exchange with an endpoint may take to reach it and to hear its answer begin. The
// reply itself has no limit: a streamed answer may run long.
#ifndef TAVRY_ASSIST_HTTP_LIMITS_H_
#define TAVRY_ASSIST_HTTP_LIMITS_H_

#include <chrono>

namespace tavry::assist {

struct HttpLimits {
  std::chrono::milliseconds connect{0};    // the TCP connect; 0: libcurl's own limit
  std::chrono::milliseconds handshake{0};  // the TLS handshake after it
  std::chrono::milliseconds headers{60000};
  std::chrono::seconds idle{90};  // how long an idle connection is kept for the next exchange
};

}  // namespace tavry::assist

#endif  // TAVRY_ASSIST_HTTP_LIMITS_H_
