/*
 * Runs one accepting thread that starts a further thread for each incoming connection, where the
 * handshake and then `serve_` run. Failed handshakes go into a list guarded by mu_.
 */
#include "wsconn/test_server_test_util.h"

#include <gtest/gtest.h>

#include <utility>

#include "base/mutex.h"

namespace tavry::wsconn {

TestServer::TestServer(Transport transport, std::shared_ptr<boost::asio::ssl::context> tls,
                       std::function<void(base::NetConn&)> serve)
    : serve_(std::move(serve)) {
  base::Result<std::unique_ptr<Listener>> listener =
      Listener::Listen("127.0.0.1:0", transport, std::move(tls));
  if (!listener.ok()) throw std::runtime_error(listener.error().Text());
  listener_ = std::move(listener).value();
  accepting_ = std::jthread([this] {
    while (true) {
      base::Result<Incoming> incoming = listener_->Accept();
      if (!incoming.ok()) return;
      // Open runs on the new thread, so a slow handshake does not hold up the next Accept.
      served_.emplace_back([this, in = std::move(incoming).value()]() mutable {
        base::Result<std::unique_ptr<base::NetConn>> conn = std::move(in).Open();
        if (!conn.ok()) {
          base::MutexLock lock(mu_);
          errors_.push_back(conn.error().Text());
          return;
        }
        serve_(**conn);
      });
    }
  });
}

TestServer::~TestServer() {
  // The order matters: closing the listener makes Accept fail and ends the loop, and once that
  // thread is joined nothing adds to served_, whose clearing joins each connection's thread.
  listener_->Close();
  accepting_.join();
  served_.clear();
}

std::vector<std::string> TestServer::handshake_errors() {
  base::MutexLock lock(mu_);
  return errors_;
}

void Echo(base::NetConn& conn) {
  std::string buffer(65536, '\0');
  while (true) {
    base::Result<size_t> got = conn.Read(buffer);
    if (!got.ok()) return;
    if (!conn.Write(std::string_view(buffer).substr(0, *got)).ok()) return;
  }
}

}  // namespace tavry::wsconn
