#include "wsconn/dial.h"

#include <chrono>
#include <cstdlib>
#include <string>

#include "base/quote.h"
#include "base/trim_space.h"
#include "wsconn/connect.h"
#include "wsconn/node_address.h"
#include "wsconn/tcp_conn.h"
#include "wsconn/tls_config.h"
#include "wsconn/tls_conn.h"
#include "wsconn/ws_handshake.h"

namespace tavry::wsconn {

namespace {

constexpr std::chrono::seconds kStreamDialTime{4};
constexpr std::chrono::seconds kWebSocketDialTime{10};

// The extra roots' file, looked up at every dial so that a changed setting counts at once.
std::string CloudRoots() {
  const char* file = std::getenv("TAVRY_CLOUD_CA");
  return file == nullptr ? std::string() : std::string(file);
}

base::Result<NodeAddress> StreamTarget(std::string_view host_port) {
  TAVRY_ASSIGN_OR_RETURN(HostPort split, SplitHostPort(host_port));
  if (split.host.empty()) split.host = "localhost";  // as a dial of ":port" goes to this machine
  std::optional<uint16_t> port = ParsePort(split.port);
  if (!port) return base::Error::New("dial tcp: invalid port " + base::Quote(split.port));
  return NodeAddress{split.host, *port};
}

base::Result<std::unique_ptr<base::NetConn>> DialCloudStream(std::string_view address,
                                                             const std::stop_token& stop) {
  bool plain = address.starts_with("tcp://");
  std::string_view rest = address.substr(plain ? 6 : address.starts_with("tls://") ? 6 : 0);
  TAVRY_ASSIGN_OR_RETURN(NodeAddress target, StreamTarget(rest));
  // Before the clock starts: the first context reads the system's roots, local work that a
  // loaded machine stretches past the whole time the connect and the handshake are given.
  std::shared_ptr<boost::asio::ssl::context> context =
      plain ? nullptr : ClientTlsContext(CloudRoots());
  auto deadline = std::chrono::steady_clock::now() + kStreamDialTime;
  auto driver = std::make_shared<Driver>();
  TAVRY_ASSIGN_OR_RETURN(Tcp::socket socket,
                         ConnectTcp(*driver, target.host, target.port, deadline, stop));
  if (plain) {
    return std::unique_ptr<base::NetConn>(
        std::make_unique<TcpConn>(std::move(driver), std::move(socket)));
  }
  TlsStream stream(std::move(socket), *context);
  TAVRY_RETURN_IF_ERROR(TlsClientHandshake(*driver, stream, target.host, deadline, stop));
  return std::unique_ptr<base::NetConn>(
      std::make_unique<TlsConn>(std::move(driver), std::move(context), std::move(stream)));
}

base::Result<std::unique_ptr<base::NetConn>> DialCloudWebSocket(std::string_view url) {
  base::Result<std::unique_ptr<WebSocket>> ws =
      DialWebSocket(url, kWebSocketDialTime, CloudRoots());
  if (!ws.ok()) return base::Error::Wrap("cloud: websocket dial: ", ws.error());
  return Wrap({}, std::move(ws).value());
}

}  // namespace

base::Result<std::unique_ptr<base::NetConn>> DialCloud(std::string_view address,
                                                       std::stop_token stop) {
  address = base::TrimSpace(address);
  if (!PlaintextAllowed(address)) return ErrPlaintextRefused;
  bool websocket = address.starts_with("ws://") || address.starts_with("wss://");
  base::Result<std::unique_ptr<base::NetConn>> conn =
      websocket ? DialCloudWebSocket(address) : DialCloudStream(address, stop);
  if (conn.ok()) return conn;
  return base::Error::WrapText(ErrUnreachable.Text() + ": " + conn.error().Text(), ErrUnreachable,
                               conn.error());
}

base::Result<std::unique_ptr<base::NetConn>> DialCloudMode(std::string_view address, char service,
                                                           std::stop_token stop) {
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<base::NetConn> conn, DialCloud(address, std::move(stop)));
  base::Result<void> wrote = conn->Write(std::string_view(&service, 1));
  if (!wrote.ok()) {
    (void)conn->Close();
    return base::Error::Wrap("cloud: ", wrote.error());
  }
  return conn;
}

}  // namespace tavry::wsconn
