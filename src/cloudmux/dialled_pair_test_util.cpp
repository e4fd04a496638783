#include "cloudmux/dialled_pair_test_util.h"

#include <future>
#include <string>

#include "wsconn/dial.h"

namespace tavry::cloudmux {

base::Result<std::pair<std::unique_ptr<base::NetConn>, std::unique_ptr<base::NetConn>>> DialledPair(
    wsconn::Transport transport) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<wsconn::Listener> listener,
                         wsconn::Listener::Listen("127.0.0.1:0", transport, nullptr));
  // A WebSocket's opening needs both ends at once.
  auto accepted =
      std::async(std::launch::async, [&]() -> base::Result<std::unique_ptr<base::NetConn>> {
        TAVRY_ASSIGN_OR_RETURN(wsconn::Incoming incoming, listener->Accept());
        return std::move(incoming).Open();
      });
  std::string port = std::to_string(listener->port());
  base::Result<std::unique_ptr<base::NetConn>> dialled = wsconn::DialCloud(
      transport == wsconn::Transport::kWebSocket ? "ws://127.0.0.1:" + port + "/sync"
                                                 : "tcp://127.0.0.1:" + port);
  if (!dialled.ok()) listener->Close();
  base::Result<std::unique_ptr<base::NetConn>> server = accepted.get();
  if (!dialled.ok()) return dialled.error();
  if (!server.ok()) return server.error();
  return std::pair(std::move(*dialled), std::move(*server));
}

}  // namespace tavry::cloudmux
