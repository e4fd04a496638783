// Opening a relay link's WebSocket: the client's dial by URL and the server's accept, both
// agreeing on kSubprotocol.
//
// Thread safety: each call blocks its caller only.
#ifndef TAVRY_WSCONN_WS_HANDSHAKE_H_
#define TAVRY_WSCONN_WS_HANDSHAKE_H_

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "wsconn/driver.h"
#include "wsconn/ws_conn.h"

namespace tavry::wsconn {

// The parts of a "ws://" or "wss://" URL that a dial uses.
struct WsUrl {
  bool tls = false;
  std::string host;    // without brackets
  uint16_t port = 0;   // 80 or 443 when the URL names none
  std::string target;  // path and query, "/" when empty
};

// Parses `url`; fails with "websocket: invalid URL <quoted>" for another scheme, an empty or
// bracket-less IPv6 host, user information, or a port that is not 1 to 65535.
base::Result<WsUrl> ParseWsUrl(std::string_view url);

// Dials `url` and runs the opening handshake within `timeout`, offering kSubprotocol alone; a
// "wss://" URL runs TLS 1.3 first with the roots of ClientTlsContext(extra_roots_file). Fails when
// the server answers anything but an upgrade ("the node answered <status>" and the first 1 KiB
// of its body, quoted) or does not pick kSubprotocol.
base::Result<std::unique_ptr<WebSocket>> DialWebSocket(std::string_view url,
                                                       std::chrono::steady_clock::duration timeout,
                                                       const std::string& extra_roots_file);

// Runs the server's side of the opening handshake on an accepted plain TCP connection within
// `deadline`: the client must offer kSubprotocol, which the answer picks; a client that does not
// gets "400 Bad Request" and the error "websocket: the client did not offer tavry.sync.v1".
// REQUIRES: `socket` lives on `driver`'s io_context.
base::Result<std::unique_ptr<WebSocket>> AcceptWebSocket(
    std::shared_ptr<Driver> driver, Tcp::socket socket,
    std::chrono::steady_clock::time_point deadline);

}  // namespace tavry::wsconn

#endif  // TAVRY_WSCONN_WS_HANDSHAKE_H_
