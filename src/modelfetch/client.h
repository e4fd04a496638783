// The HTTP exchanges a fetcher makes: a HEAD for a size, a GET (perhaps ranged) for a body.
//
//   CurlClient client;
//   auto err = client.Do(ctx, {"GET", url, {{"Range", "bytes=100-"}}},
//                        [](const Reply& r) { return r.status == 206; },
//                        [&](std::string_view piece) { return Append(piece); });
//
// Tests put a stand-in in its place to play a server's faults without a network.
#ifndef TAVRY_MODELFETCH_CLIENT_H_
#define TAVRY_MODELFETCH_CLIENT_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tavry::modelfetch {

struct Request {
  std::string method;  // "HEAD" or "GET"
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
};

struct Reply {
  int status = 0;
  std::string status_text;      // "404 Not Found"
  int64_t content_length = -1;  // -1: not given
  std::string content_range;    // the header's value, empty when absent
};

// Thread safety: Do may be called from several threads at once.
class Client {
 public:
  virtual ~Client() = default;
  // Sends `request`; calls `on_reply` once the status and headers are in, then `on_body` with each
  // piece of the body. A callback answering false ends the exchange without error. Returns the
  // transport's failure, or the context's cause once it ended; none otherwise.
  virtual std::optional<base::Error> Do(const base::Context& ctx, const Request& request,
                                        const std::function<bool(const Reply&)>& on_reply,
                                        const std::function<bool(std::string_view)>& on_body) = 0;
};

// Speaks https only and follows no redirect; the whole request, body included, may take
// `limit`. The server's certificate chains to the system's roots or to the PEM certificate in
// the file TAVRY_CLOUD_CA names (read at every request, as the node's dialler does).
class CurlClient : public Client {
 public:
  explicit CurlClient(std::chrono::milliseconds limit) : limit_(limit) {}
  std::optional<base::Error> Do(const base::Context& ctx, const Request& request,
                                const std::function<bool(const Reply&)>& on_reply,
                                const std::function<bool(std::string_view)>& on_body) override;

 private:
  std::chrono::milliseconds limit_;
};

}  // namespace tavry::modelfetch

#endif  // TAVRY_MODELFETCH_CLIENT_H_
