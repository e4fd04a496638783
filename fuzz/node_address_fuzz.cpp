// Node addresses as settings and links give them: a bare address comes back from its dialled
// form as the same host and port, the dialled form is stable and as valid as the text it came
// from, and a WebSocket URL parses back from its parts the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/trim_space.h"
#include "wsconn/node_address.h"
#include "wsconn/ws_handshake.h"

namespace {

namespace wsconn = tavry::wsconn;

void CheckBare(std::string_view text) {
  std::optional<wsconn::NodeAddress> bare = wsconn::ParseNodeAddress(text);
  if (!bare) return;
  if (!wsconn::ValidNodeAddress(text)) std::abort();
  // A host with brackets stands as a bare host only because nothing splits it, and one that
  // begins with white space loses it to the trim of its dialled form: neither comes back the same.
  if (bare->host.find_first_of("[]") != std::string::npos ||
      tavry::base::TrimLeftSpace(bare->host) != bare->host) {
    return;
  }
  std::string dialled = bare->Tls();
  std::optional<wsconn::NodeAddress> again = wsconn::ParseNodeAddress(dialled);
  if (!again || again->host != bare->host || again->port != bare->port) std::abort();
  if (wsconn::NativeCloudUrl(text) != dialled || wsconn::NativeCloudUrl(dialled) != dialled) {
    std::abort();
  }
}

void CheckUrl(std::string_view text) {
  auto url = wsconn::ParseWsUrl(text);
  if (!url.ok()) return;
  std::string host = url->host.find(':') == std::string::npos ? url->host : "[" + url->host + "]";
  std::string rebuilt =
      (url->tls ? "wss://" : "ws://") + host + ":" + std::to_string(url->port) + url->target;
  auto again = wsconn::ParseWsUrl(rebuilt);
  if (!again.ok() || again->host != url->host || again->port != url->port ||
      again->target != url->target || again->tls != url->tls) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CheckBare(text);
  CheckUrl(text);
  if (wsconn::ValidNodeAddress(wsconn::NativeCloudUrl(text)) != wsconn::ValidNodeAddress(text)) {
    std::abort();
  }
  (void)wsconn::PlaintextAllowed(text);
  return 0;
}
