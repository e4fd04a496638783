#include "wsconn/ws_handshake.h"

#include <boost/asio/ssl/stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <optional>
#include <utility>

#include "base/quote.h"
#include "wsconn/connect.h"
#include "wsconn/node_address.h"
#include "wsconn/node_text.h"
#include "wsconn/tls_config.h"

namespace tavry::wsconn {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

namespace {

// Beast of this Boost speaks boost::string_view.
beast::string_view View(std::string_view s) { return {s.data(), s.size()}; }
std::string_view View(beast::string_view s) { return {s.data(), s.size()}; }

base::Error InvalidUrl(std::string_view url) {
  return base::Error::New("websocket: invalid URL " + base::Quote(url));
}

// Whether a Sec-WebSocket-Protocol list names kSubprotocol.
bool Offers(std::string_view list) {
  // Takes one comma-separated item per pass and compares it whole and case-sensitively. For "chat,
  // tavry.sync.v1" the first pass sees "chat", the second trims the leading space and matches. An
  // empty list, which is also what a missing header gives, returns false.
  while (!list.empty()) {
    size_t comma = list.find(',');
    std::string_view item = list.substr(0, comma);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (item == kSubprotocol) return true;
    if (comma == std::string_view::npos) break;
    list.remove_prefix(comma + 1);
  }
  return false;
}

// A colon in the host can only come from a bracketed URL whose brackets ParseWsUrl removed, so
// they are put back: "::1" with port 8080 gives "[::1]:8080". Without them the port could not be
// told from the address.
std::string HostHeader(const WsUrl& url) {
  std::string host = url.host.find(':') == std::string::npos ? url.host : "[" + url.host + "]";
  return host + ":" + std::to_string(url.port);
}

// Leaves out an empty reason or body, so a bare status reads "the node answered 502".
base::Error Refusal(const websocket::response_type& res) {
  std::string text = "the node answered " + std::to_string(res.result_int());
  if (!res.reason().empty()) text += " " + std::string(res.reason());
  if (!res.body().empty()) text += ": " + QuoteNodeText(res.body());
  return base::Error::New(std::move(text));
}

// The client's half of the upgrade on an open stream.
template <typename Next>
base::Result<void> ClientUpgrade(Driver& driver, websocket::stream<Next>& ws, const WsUrl& url,
                                 std::chrono::steady_clock::time_point deadline) {
  // Has to be set before the handshake starts, since Beast runs it while building the request.
  ws.set_option(websocket::stream_base::decorator([](websocket::request_type& req) {
    req.erase(http::field::user_agent);
    req.set(http::field::sec_websocket_protocol, View(kSubprotocol));
  }));
  // The handshake fills this in by reference, so it must live until RunUntil returns.
  websocket::response_type res;
  std::string host = HostHeader(url);
  boost::system::error_code ec = RunUntil(
      driver, deadline,
      [&](auto done) { ws.async_handshake(res, host, url.target, std::move(done)); },
      [&] {
        boost::system::error_code ignored;
        // The lowest layer is the TCP socket with or without TLS, so one template serves both.
        // Closing it makes a pending operation finish with an error, with no goodbye that could
        // itself wait on the peer.
        beast::get_lowest_layer(ws).close(ignored);
      });
  // Tested before the general case: a declined upgrade is also an error code, and its message
  // would hide the node's status and text.
  if (ec == websocket::error::upgrade_declined) return Refusal(res);
  if (ec) return base::Error::New("websocket: " + ec.message());
  // Beast does not compare the answer's subprotocol with the offer. A missing field reads as empty
  // and fails here too.
  if (View(res[http::field::sec_websocket_protocol]) != kSubprotocol) {
    return base::Error::New("websocket: the node did not pick the subprotocol " +
                            base::Quote(kSubprotocol));
  }
  return base::Ok();
}

}  // namespace

base::Result<WsUrl> ParseWsUrl(std::string_view url) {
  WsUrl out;
  std::string_view rest;
  if (url.starts_with("ws://")) {
    rest = url.substr(5);
  } else if (url.starts_with("wss://")) {
    out.tls = true;
    rest = url.substr(6);
  } else {
    return InvalidUrl(url);
  }
  size_t end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  // The check for npos is needed because substr throws when it starts past the end.
  std::string_view target = end == std::string_view::npos ? "" : rest.substr(end);
  // A fragment is for the client alone and is not sent to a server.
  target = target.substr(0, target.find('#'));
  out.target = target.empty() || target.front() != '/' ? "/" + std::string(target) : target;
  // Searches the authority only, so an '@' in the path or query is allowed.
  if (authority.find('@') != std::string_view::npos) return InvalidUrl(url);
  std::string_view port;
  if (authority.starts_with("[")) {
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return InvalidUrl(url);
    out.host = authority.substr(1, close - 1);
    std::string_view after = authority.substr(close + 1);
    // Only a port may follow the bracket: "[::1]x" is refused, while "[::1]" and "[::1]:" keep the
    // default port.
    if (!after.empty() && !after.starts_with(":")) return InvalidUrl(url);
    if (!after.empty()) port = after.substr(1);
  } else {
    size_t colon = authority.find(':');
    // With no colon both searches give npos and compare equal, so a bare host passes.
    if (colon != authority.rfind(':')) return InvalidUrl(url);  // IPv6 needs its brackets
    out.host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  // A bracket belongs only around an IPv6 literal, never inside a host.
  if (out.host.empty() || out.host.find_first_of("[]") != std::string::npos) return InvalidUrl(url);
  out.port = out.tls ? 443 : 80;
  if (!port.empty()) {
    std::optional<uint16_t> value = ParsePort(port);
    if (!value) return InvalidUrl(url);
    out.port = *value;
  }
  return out;
}

base::Result<std::unique_ptr<WebSocket>> DialWebSocket(std::string_view url_text,
                                                       std::chrono::steady_clock::duration timeout,
                                                       const std::string& extra_roots_file) {
  TAVRY_ASSIGN_OR_RETURN(WsUrl url, ParseWsUrl(url_text));
  // Before the clock starts: the first context reads the system's roots, which is no part of
  // the node's answer.
  std::shared_ptr<boost::asio::ssl::context> context =
      url.tls ? ClientTlsContext(extra_roots_file) : nullptr;
  // A fixed point in time, not a span per step: if connecting takes 4 of 10 seconds, TLS and the
  // upgrade share the remaining 6.
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + timeout;
  // Shared because the finished connection keeps it. Declared before the socket, so an early
  // return destroys the socket first.
  auto driver = std::make_shared<Driver>();
  TAVRY_ASSIGN_OR_RETURN(Tcp::socket socket, ConnectTcp(*driver, url.host, url.port, deadline));
  if (!url.tls) {
    websocket::stream<Tcp::socket> ws(std::move(socket));
    TAVRY_RETURN_IF_ERROR(ClientUpgrade(*driver, ws, url, deadline));
    return std::unique_ptr<WebSocket>(
        std::make_unique<PlainWsConn>(std::move(driver), nullptr, std::move(ws)));
  }
  websocket::stream<TlsStream> ws(std::move(socket), *context);
  // Runs before the upgrade, whose request and answer then travel encrypted.
  TAVRY_RETURN_IF_ERROR(TlsClientHandshake(*driver, ws.next_layer(), url.host, deadline));
  TAVRY_RETURN_IF_ERROR(ClientUpgrade(*driver, ws, url, deadline));
  return std::unique_ptr<WebSocket>(
      std::make_unique<TlsWsConn>(std::move(driver), std::move(context), std::move(ws)));
}

base::Result<std::unique_ptr<WebSocket>> AcceptWebSocket(
    std::shared_ptr<Driver> driver, Tcp::socket socket,
    std::chrono::steady_clock::time_point deadline) {
  websocket::stream<Tcp::socket> ws(std::move(socket));
  beast::flat_buffer buffer;
  // Read here and not by Beast's accept, because the offer must be known before the answer is
  // chosen.
  http::request<http::string_body> req;
  auto close = [&] {
    boost::system::error_code ignored;
    ws.next_layer().close(ignored);
  };
  boost::system::error_code ec = RunUntil(
      *driver, deadline,
      [&](auto done) {
        http::async_read(ws.next_layer(), buffer, req,
                         [done](boost::system::error_code ec, size_t) { done(ec); });
      },
      close);
  if (ec) return base::Error::New("websocket: " + ec.message());
  if (!Offers(View(req[http::field::sec_websocket_protocol]))) {
    http::response<http::string_body> res{http::status::bad_request, req.version()};
    res.body() = "the node speaks tavry.sync.v1 only";
    // Sets Content-Length from the body, so the client can tell where it ends.
    res.prepare_payload();
    (void)RunUntil(
        *driver, deadline,
        [&](auto done) {
          http::async_write(ws.next_layer(), res,
                            [done](boost::system::error_code ec, size_t) { done(ec); });
        },
        close);
    // Returned whether or not the 400 could be sent, as the result of that write is dropped.
    return base::Error::New("websocket: the client did not offer tavry.sync.v1");
  }
  // Set only once the offer is confirmed, so the answer cannot name a subprotocol the client did
  // not list.
  ws.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
    res.set(http::field::sec_websocket_protocol, View(kSubprotocol));
  }));
  ec = RunUntil(
      *driver, deadline, [&](auto done) { ws.async_accept(req, std::move(done)); }, close);
  if (ec) return base::Error::New("websocket: " + ec.message());
  return std::unique_ptr<WebSocket>(
      std::make_unique<PlainWsConn>(std::move(driver), nullptr, std::move(ws)));
}

}  // namespace tavry::wsconn
