/*
 * Turns WebSocket messages into a byte stream, over plain TCP or TLS alike. Reads take whatever
 * part of a message has arrived and writes are split into messages of bounded size. The read
 * handler records in two flags what an error code cannot say, and Failure later combines them with
 * the code and the peer's close frame to pick the error.
 */
#include "wsconn/ws_conn.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "base/quote.h"
#include "wsconn/tcp_conn.h"

namespace tavry::wsconn {

namespace websocket = boost::beast::websocket;

namespace {

// The peer sees this as the whole message when a write is larger: its read limit.
constexpr size_t kMaxWrite = kMaxMessage;

const base::Error ErrTextMessage = base::Error::New("websocket: a text message on a binary stream");

bool EndOfSocket(boost::system::error_code ec) {
  return ec == boost::asio::error::eof || ec == boost::asio::ssl::error::stream_truncated;
}

// Ties a WebSocket's life to a cancellation scope.
class ScopedConn final : public base::NetConn {
 public:
  // If `scope` is already stopped, the callback runs inside this constructor, so ws_ must be set
  // first. On destruction stop_ goes first and waits for a callback running on another thread, so
  // ws_ outlives its use.
  ScopedConn(std::stop_token scope, std::unique_ptr<WebSocket> ws)
      : ws_(std::move(ws)), stop_(std::move(scope), [this] { (void)ws_->Close(); }) {}

  base::Result<size_t> Read(std::span<char> into) override { return ws_->Read(into); }
  base::Result<void> Write(std::string_view bytes) override { return ws_->Write(bytes); }
  base::Result<void> Close() override { return ws_->Close(); }
  void SetReadDeadline(base::Deadline when) override { ws_->SetReadDeadline(when); }
  void SetWriteDeadline(base::Deadline when) override { ws_->SetWriteDeadline(when); }
  std::string LocalAddr() const override { return ws_->LocalAddr(); }
  std::string RemoteAddr() const override { return ws_->RemoteAddr(); }

 private:
  std::unique_ptr<WebSocket> ws_;
  std::stop_callback<std::function<void()>> stop_;  // after ws_, which it closes
};

}  // namespace

template <typename Next>
WsConn<Next>::WsConn(std::shared_ptr<Driver> driver,
                     std::shared_ptr<boost::asio::ssl::context> context, Stream ws)
    : WebSocket(std::move(driver)), context_(std::move(context)), ws_(std::move(ws)) {
  boost::system::error_code ignored;
  Socket().set_option(Tcp::no_delay(true), ignored);
  RememberAddresses();
  // Beast sends text messages by default, which the reading side here refuses.
  ws_.binary(true);
  // Masked client frames are copied through this buffer; the default 4 KiB makes a syscall
  // of every 4 KiB written.
  ws_.write_buffer_bytes(65536);
}

template <typename Next>
WsConn<Next>::~WsConn() {
  CloseQuietly();
}

template <typename Next>
void WsConn<Next>::StartRead(std::span<char> into, Done done) {
  ws_.async_read_some(
      boost::asio::buffer(into.data(), into.size()),
      [this, into, done = std::move(done)](boost::system::error_code ec, size_t n) mutable {
        if (ec) return done(ec, 0);
        if (ws_.got_text()) {
          // `done` carries only an error code, so the flag tells Failure the real cause and the
          // code passed below merely marks the read as failed.
          got_text_ = true;
          return done(boost::asio::error::invalid_argument, 0);
        }
        // A 10-byte message read through a 4-byte span arrives as 4, 4 and 2 bytes and leaves this
        // true, true, then false.
        in_message_ = !ws_.is_message_done();
        // Empty messages and frames carry nothing for the byte stream: read on.
        if (n == 0) return StartRead(into, std::move(done));
        done({}, n);
      });
}

template <typename Next>
void WsConn<Next>::StartWrite(std::string_view bytes, Done done) {
  WriteFrom(bytes, std::move(done));
}

template <typename Next>
void WsConn<Next>::WriteFrom(std::string_view rest, Done done) {
  // Each piece is a message of its own, started only after the previous one is written: 40,000,000
  // bytes go out as 16,777,216 twice and then 6,445,568. An empty write still sends one empty
  // message.
  std::string_view piece = rest.substr(0, kMaxWrite);
  ws_.async_write(
      boost::asio::buffer(piece.data(), piece.size()),
      [this, rest, done = std::move(done)](boost::system::error_code ec, size_t n) mutable {
        if (ec || n == rest.size()) return done(ec, n);
        WriteFrom(rest.substr(n), std::move(done));
      });
}

template <typename Next>
void WsConn<Next>::StartGoodbye(Done done) {
  // Unlike the TLS goodbye, this also waits for the peer's close frame.
  ws_.async_close(websocket::close_code::normal,
                  [done = std::move(done)](boost::system::error_code ec) { done(ec, 0); });
}

template <typename Next>
base::Error WsConn<Next>::Failure(boost::system::error_code ec) {
  // Checked first because the code that comes with a text message is an ordinary asio error and
  // would end up as a network failure.
  if (got_text_) return ErrTextMessage;
  if (ec == websocket::error::message_too_big) {
    return base::Error::New("websocket: a message over " + std::to_string(ws_.read_message_max()) +
                            " bytes");
  }
  // A close frame that arrived decides, also when the socket then broke before the closing
  // handshake was through.
  const websocket::close_reason& why = ws_.reason();
  // A close frame without a status leaves the code at none, so that case gets in only through
  // error::closed and counts as a normal end. Status 1008, say, becomes an error that quotes the
  // peer's reason.
  if (ec == websocket::error::closed || why.code != websocket::close_code::none) {
    if (why.code == websocket::close_code::normal ||
        why.code == websocket::close_code::going_away || why.code == websocket::close_code::none) {
      return base::ErrEndOfStream;
    }
    return base::Error::New("websocket: the peer closed the connection with status " +
                            std::to_string(why.code) + " " + base::Quote(why.reason.c_str()));
  }
  // The same broken socket is a clean end between messages but a truncated one inside a message.
  if (EndOfSocket(ec)) return in_message_ ? base::ErrUnexpectedEnd : base::ErrEndOfStream;
  return SocketFailure("websocket", ec);
}

// The member definitions are visible only here, so another `Next` type needs its own line to link.
template class WsConn<Tcp::socket>;
template class WsConn<TlsStream>;

std::unique_ptr<base::NetConn> Wrap(std::stop_token scope, std::unique_ptr<WebSocket> ws) {
  ws->SetReadLimit(kMaxMessage);
  // A token that can never be stopped needs no callback, so the WebSocket is returned without the
  // extra layer.
  if (!scope.stop_possible()) return ws;
  return std::make_unique<ScopedConn>(std::move(scope), std::move(ws));
}

}  // namespace tavry::wsconn
