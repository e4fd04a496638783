// The WebSocket byte stream of a relay link: every write goes out as binary messages, reads run
// across message boundaries, and one incoming message holds at most the read limit.
//
//   std::unique_ptr<WebSocket> ws = ...;  // from DialWebSocket or AcceptWebSocket
//   std::unique_ptr<base::NetConn> conn = Wrap({}, std::move(ws));
//
// A text message, a message over the limit (the peer is told with close status 1009) or a
// connection that ends inside a message fails the read and ends the connection; a close frame
// with status 1000 or 1001, or a socket closed between messages, is the end of the stream.
//
// Thread safety: as base::NetConn.
#ifndef TAVRY_WSCONN_WS_CONN_H_
#define TAVRY_WSCONN_WS_CONN_H_

#include <boost/beast/websocket/stream.hpp>
#include <cstddef>
#include <memory>
#include <stop_token>
#include <string_view>

#include "base/conn.h"
#include "wsconn/asio_conn.h"
#include "wsconn/tls_conn.h"

namespace tavry::wsconn {

// The one subprotocol of a relay link: a client offers it alone and a server must pick it.
inline constexpr std::string_view kSubprotocol = "tavry.sync.v1";
// The most bytes of one message a relay link takes.
inline constexpr size_t kMaxMessage = 16777216;

// A WebSocket whose opening handshake is done.
class WebSocket : public AsioConn {
 public:
  // The most bytes one incoming message may hold.
  virtual void SetReadLimit(size_t bytes) = 0;

 protected:
  using AsioConn::AsioConn;
};

template <typename Next>
class WsConn final : public WebSocket {
 public:
  using Stream = boost::beast::websocket::stream<Next>;

  // REQUIRES: `ws` lives on `driver`'s io_context and has finished its opening handshake; a TLS
  // layer's `context` (null for plain TCP) is the one it was made with.
  WsConn(std::shared_ptr<Driver> driver, std::shared_ptr<boost::asio::ssl::context> context,
         Stream ws);
  ~WsConn() override;

  void SetReadLimit(size_t bytes) override { ws_.read_message_max(bytes); }

 protected:
  void StartRead(std::span<char> into, Done done) override;
  void StartWrite(std::string_view bytes, Done done) override;
  void StartGoodbye(Done done) override;
  Tcp::socket& Socket() override { return boost::beast::get_lowest_layer(ws_); }
  base::Error Failure(boost::system::error_code ec) override;

 private:
  void WriteFrom(std::string_view rest, Done done);

  std::shared_ptr<boost::asio::ssl::context> context_;  // outlives the stream
  Stream ws_;
  bool in_message_ = false;  // on the driver: the last read ended inside a message
  bool got_text_ = false;    // on the driver
};

using PlainWsConn = WsConn<Tcp::socket>;
using TlsWsConn = WsConn<TlsStream>;

// The byte-stream view of `ws`: its read limit becomes kMaxMessage, and once `scope` is stopped
// the connection is closed. Pass a default token for a connection that lives until closed.
std::unique_ptr<base::NetConn> Wrap(std::stop_token scope, std::unique_ptr<WebSocket> ws);

}  // namespace tavry::wsconn

#endif  // TAVRY_WSCONN_WS_CONN_H_
