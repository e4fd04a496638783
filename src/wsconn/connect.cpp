#include "wsconn/connect.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <boost/asio/connect.hpp>
#include <string>
#include <utility>

#include "base/error.h"

namespace tavry::wsconn {

namespace {

// Keep-alive probes after this long without traffic, as the relay link's dialler sets them.
constexpr int kKeepAliveSeconds = 180;

void KeepAlive(Tcp::socket& socket) {
  boost::system::error_code ignored;
  socket.set_option(boost::asio::socket_base::keep_alive(true), ignored);
  int seconds = kKeepAliveSeconds;
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPIDLE, &seconds, sizeof seconds);
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_KEEPINTVL, &seconds, sizeof seconds);
}

}  // namespace

base::Result<Tcp::socket> ConnectTcp(Driver& driver, std::string_view host, uint16_t port,
                                     std::chrono::steady_clock::time_point deadline,
                                     std::stop_token stop) {
  Tcp::resolver resolver(driver.context());
  Tcp::socket socket(driver.context());
  std::string host_text(host);
  std::string port_text = std::to_string(port);
  Tcp::resolver::results_type found;
  bool aborted = false;  // on the driver: a finished lookup must not start a connect then
  boost::system::error_code ec = RunUntil(
      driver, deadline,
      [&](auto done) {
        resolver.async_resolve(
            host_text, port_text, [&, done](boost::system::error_code ec, auto results) {
              if (ec || aborted) {
                return done(ec ? ec : boost::asio::error::operation_aborted);
              }
              found = std::move(results);
              boost::asio::async_connect(
                  socket, found, [done](boost::system::error_code ec, const auto&) { done(ec); });
            });
      },
      [&] {
        aborted = true;
        resolver.cancel();
        boost::system::error_code ignored;
        socket.close(ignored);
      },
      std::move(stop));
  if (ec) {
    std::string shown =
        host_text.find(':') == std::string::npos ? host_text : "[" + host_text + "]";
    return base::Error::New("dial tcp " + shown + ":" + port_text + ": " + ec.message());
  }
  KeepAlive(socket);
  return socket;
}

}  // namespace tavry::wsconn
