// A server for tests on 127.0.0.1 that hands each connection, handshake done, to a function on
// a thread of its own.
#ifndef TAVRY_WSCONN_TEST_SERVER_TEST_UTIL_H_
#define TAVRY_WSCONN_TEST_SERVER_TEST_UTIL_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/conn.h"
#include "base/mutex.h"
#include "wsconn/listener.h"

namespace tavry::wsconn {

class TestServer {
 public:
  // `serve` runs once per connection; its connection is closed when it returns. A failed
  // handshake is kept in handshake_errors().
  TestServer(Transport transport, std::shared_ptr<boost::asio::ssl::context> tls,
             std::function<void(base::NetConn&)> serve);
  // Closes the listener and waits for every connection's function to return.
  ~TestServer();

  uint16_t port() const { return listener_->port(); }
  std::vector<std::string> handshake_errors();

 private:
  std::function<void(base::NetConn&)> serve_;
  std::unique_ptr<Listener> listener_;
  base::Mutex mu_;
  std::vector<std::string> errors_ ABSL_GUARDED_BY(mu_);
  std::vector<std::jthread> served_;  // only the accepting thread touches it
  std::jthread accepting_;            // last: joined first
};

// Reads until the end of the stream and writes back everything read.
void Echo(base::NetConn& conn);

}  // namespace tavry::wsconn

#endif  // TAVRY_WSCONN_TEST_SERVER_TEST_UTIL_H_
