/*
 * Accepts connections on one io_context and gives each accepted socket a Driver of its own, so
 * that later work on a connection does not depend on the listener's loop. Listen binds the
 * acceptor, Accept waits on the listener's driver_ and returns an Incoming, and Open turns that
 * into a NetConn. Accept and Close meet in closed_ and in driver_, which runs both the accept and
 * the close.
 */
#include "wsconn/listener.h"

#include <boost/asio/post.hpp>
#include <utility>

#include "wsconn/node_address.h"
#include "wsconn/tcp_conn.h"
#include "wsconn/tls_conn.h"
#include "wsconn/ws_conn.h"
#include "wsconn/ws_handshake.h"

namespace tavry::wsconn {

// The socket lives on the driver's io_context. driver_ is declared before socket_, so the socket
// is destroyed first; keep that order.
Incoming::Incoming(Transport transport, std::shared_ptr<boost::asio::ssl::context> tls,
                   std::shared_ptr<Driver> driver, Tcp::socket socket)
    : transport_(transport),
      tls_(std::move(tls)),
      driver_(std::move(driver)),
      socket_(std::make_unique<Tcp::socket>(std::move(socket))) {}

// Uses up the object: the socket is moved out whichever transport is chosen, so Open may be called
// once.
base::Result<std::unique_ptr<base::NetConn>> Incoming::Open(
    std::chrono::steady_clock::duration time) && {
  auto deadline = std::chrono::steady_clock::now() + time;
  switch (transport_) {
    // Plain TCP has no handshake, so the deadline plays no part here.
    case Transport::kTcp:
      return std::unique_ptr<base::NetConn>(
          std::make_unique<TcpConn>(std::move(driver_), std::move(*socket_)));
    case Transport::kTls: {
      // tls_ is dereferenced here, so it must not be null for this transport. If the handshake
      // fails, the local stream goes out of scope and takes the socket with it.
      TlsStream stream(std::move(*socket_), *tls_);
      TAVRY_RETURN_IF_ERROR(TlsServerHandshake(*driver_, stream, deadline));
      return std::unique_ptr<base::NetConn>(
          std::make_unique<TlsConn>(std::move(driver_), std::move(tls_), std::move(stream)));
    }
    case Transport::kWebSocket: {
      TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<WebSocket> ws,
                             AcceptWebSocket(driver_, std::move(*socket_), deadline));
      return Wrap({}, std::move(ws));
    }
  }
  return base::Error::New("wsconn: unknown transport");
}

Listener::Listener(Transport transport, std::shared_ptr<boost::asio::ssl::context> tls)
    : transport_(transport), tls_(std::move(tls)), acceptor_(driver_.context()) {}

Listener::~Listener() { Close(); }

base::Result<std::unique_ptr<Listener>> Listener::Listen(
    std::string_view host_port, Transport transport,
    std::shared_ptr<boost::asio::ssl::context> tls) {
  TAVRY_ASSIGN_OR_RETURN(HostPort split, SplitHostPort(host_port));
  boost::system::error_code ec;
  boost::asio::ip::address ip = boost::asio::ip::make_address(split.host, ec);
  // The host must be an IP literal; a name such as "localhost" ends here, as nothing is resolved.
  if (ec) return base::Error::New("listen: " + split.host + " is no IP address");
  std::optional<uint16_t> port = ParsePort(split.port, /*allow_zero=*/true);
  if (!port) return base::Error::New("listen: bad port " + split.port);
  // The constructor is private, so std::make_unique cannot reach it.
  std::unique_ptr<Listener> listener(new Listener(transport, std::move(tls)));
  Tcp::endpoint at(ip, *port);
  Tcp::acceptor& acceptor = listener->acceptor_;
  // Each step runs only if the one before left `ec` clear, so the error reported below is that of
  // the first failure.
  acceptor.open(at.protocol(), ec);
  if (!ec) acceptor.set_option(Tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(at, ec);
  if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
  if (ec) return base::Error::New("listen tcp " + std::string(host_port) + ": " + ec.message());
  // Read back from the socket, because a requested port 0 has become a real one by now.
  listener->port_ = acceptor.local_endpoint().port();
  return listener;
}

base::Result<Incoming> Listener::Accept() {
  if (closed_) return base::ErrClosed;
  auto driver = std::make_shared<Driver>();
  // Made on the new connection's io_context, although the accept itself runs on the listener's.
  Tcp::socket socket(driver->context());
  Driver::Wait wait;
  driver_.Run(
      [&] {
        acceptor_.async_accept(socket,
                               [&](boost::system::error_code ec) { driver_.Finish(wait, ec); });
      },
      wait);
  // Checked again after the wait: a Close in between makes the accept fail, and the caller should
  // see ErrClosed instead of that error. A connection that slipped in just then is dropped with
  // `socket`.
  if (closed_) return base::ErrClosed;
  if (wait.ec) return base::Error::New("accept: " + wait.ec.message());
  return Incoming(transport_, tls_, std::move(driver), std::move(socket));
}

void Listener::Close() {
  // The flag is set before the acceptor closes, so an Accept woken by the close finds it set. A
  // second caller returns at once, without waiting for the first to finish.
  if (closed_.exchange(true)) return;
  Driver::Wait wait;
  // The close is run as a handler because the acceptor must not be used from two threads at once;
  // a thread waiting in Accept may be the one that runs it.
  driver_.Run(
      [&] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        driver_.Finish(wait, {});
      },
      wait);
}

}  // namespace tavry::wsconn
