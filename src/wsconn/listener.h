// The server side of a relay link: a listening socket whose connections come out as
// base::NetConn once their transport's handshake is done.
//
//   TAVRY_ASSIGN_OR_RETURN(auto listener, Listener::Listen("127.0.0.1:0", Transport::kTcp, {}));
//   while (auto incoming = listener->Accept()) {       // fails once Close was called
//     std::jthread([in = std::move(*incoming)]() mutable { auto conn = in.Open(); ... });
//   }
//
// Accept hands over the bare connection at once, so that a slow client's handshake holds up
// only the thread that runs Incoming::Open.
//
// Thread safety: Accept on one thread at a time; Close and port from any thread.
#ifndef TAVRY_WSCONN_LISTENER_H_
#define TAVRY_WSCONN_LISTENER_H_

#include <boost/asio/ssl/context.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "base/conn.h"
#include "base/result.h"
#include "wsconn/asio_conn.h"
#include "wsconn/driver.h"

namespace tavry::wsconn {

enum class Transport { kTcp, kTls, kWebSocket };

// A connection accepted but not yet through its handshake.
class Incoming {
 public:
  Incoming(Transport transport, std::shared_ptr<boost::asio::ssl::context> tls,
           std::shared_ptr<Driver> driver, Tcp::socket socket);
  Incoming(Incoming&&) = default;

  // Runs the handshake within `time` (the TLS handshake, or the WebSocket upgrade, which must
  // offer kSubprotocol) and gives the connection; a WebSocket comes wrapped as by Wrap.
  base::Result<std::unique_ptr<base::NetConn>> Open(
      std::chrono::steady_clock::duration time = std::chrono::seconds(10)) &&;

 private:
  Transport transport_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  std::shared_ptr<Driver> driver_;
  std::unique_ptr<Tcp::socket> socket_;  // on driver_
};

class Listener {
 public:
  // Listens on `host_port` (port 0 picks a free one). REQUIRES: `tls` is a server context
  // (ServerTlsContext) for Transport::kTls.
  static base::Result<std::unique_ptr<Listener>> Listen(
      std::string_view host_port, Transport transport,
      std::shared_ptr<boost::asio::ssl::context> tls);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  uint16_t port() const { return port_; }
  // Waits for the next connection; base::ErrClosed once Close was called.
  base::Result<Incoming> Accept();
  // Stops listening and wakes a waiting Accept.
  void Close();

 private:
  Listener(Transport transport, std::shared_ptr<boost::asio::ssl::context> tls);

  Transport transport_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  Driver driver_;
  Tcp::acceptor acceptor_;
  uint16_t port_ = 0;
  std::atomic<bool> closed_{false};
};

}  // namespace tavry::wsconn

#endif  // TAVRY_WSCONN_LISTENER_H_
