// An HTTP/1.1 server on Boost.Beast over stream sockets the caller accepts (a Unix socket or a
// loopback TCP listener): a task per connection, keep-alive, and limits on everything a client
// controls.
//
//   httpserve::Server server([](const HttpRequest& r) { return HttpResponse::Text(200, "hi"); });
//   std::jthread loop([&] { server.Serve([&] { return listener->Accept(); }); });
//   ...
//   (void)listener->Close();  // Accept fails, Serve returns
//   server.Stop();            // answers in flight go out; idle connections close
//
// Limits: the header within 10 s of the request's first byte, a connection idle for 120 s closed,
// an answer written within 660 s, headers up to 16 KiB, bodies up to 1 MiB (a longer one reaches
// the handler as body_too_large, and the connection closes after the answer), at most 512
// connections at once (more are closed at once). A body over the cap is dropped as it is read,
// never held.
//
// Thread safety: Serve is called by one task; Adopt and Stop from any thread. The handler runs on
// the connection's task, so it may block (a pairing waits for a person) and must be safe to call
// from several tasks at once.
#ifndef TAVRY_HTTPSERVE_SERVER_H_
#define TAVRY_HTTPSERVE_SERVER_H_

#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

#include "base/mutex.h"
#include "base/result.h"
#include "httpserve/message.h"
#include "httpserve/parse.h"

namespace tavry::httpserve {

using Handler = std::function<HttpResponse(const HttpRequest&)>;

// Decides on a request once its header is in, before its body is read: an answer to send instead
// of the handler's (the body is then read and dropped within the drain limit, and the connection
// closes), or none to go on. What it puts in `hold` is kept until the handler's answer has been
// written, so that a limit on requests in progress can cover reading their bodies. It may block.
using Admission = std::function<std::optional<HttpResponse>(const HttpRequest& head,
                                                            std::shared_ptr<void>& hold)>;

struct Limits {
  std::chrono::milliseconds header{10'000};
  std::chrono::milliseconds idle{120'000};
  std::chrono::milliseconds write{660'000};
  // The whole body within this of its admission; zero: within `idle`.
  std::chrono::milliseconds body{0};
  size_t header_bytes = kHeaderLimit;
  size_t body_bytes = kBodyLimit;
  // A body over the cap but announced as at most this long is read and dropped before the
  // answer, so that a client still sending it meets the answer rather than a closed socket.
  size_t drain_bytes = 4 * kBodyLimit;
  size_t connections = 512;
  // At most this many of those from one peer (zero: no such cap), peers told apart by `peer_of`
  // from the connection's ends (none for a socket that is not IPv4); one over the cap is closed
  // at once, so that one peer holding connections open cannot shut the others out.
  size_t connections_per_peer = 0;
  std::function<uint64_t(const std::optional<TcpEnds>& ends)> peer_of;
};

class Server {
 public:
  explicit Server(Handler handler, Limits limits = {}, Admission admission = nullptr);
  // Stops and waits, as Stop.
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Serves every descriptor `accept` gives until it fails; answers its error (base::ErrClosed
  // once the listener was closed).
  base::Error Serve(const std::function<base::Result<int>()>& accept);
  // Serves one connected stream socket on a task of its own; the server owns `fd`.
  void Adopt(int fd);
  // Takes no more connections, closes those waiting for a request, lets answers in flight finish
  // (their requests' stop tokens are requested) and waits for every connection's task.
  void Stop();

 private:
  struct Conn;
  void Run(const std::shared_ptr<Conn>& conn);
  // Reads the next request: false when the connection is to end instead.
  struct Reading {
    HttpRequest req;
    bool keep = false;
    std::optional<HttpResponse> early;  // the admission's answer
    std::shared_ptr<void> hold;
  };
  bool Read(Conn& c, boost::beast::flat_buffer& buf, Reading& r);
  void Reap() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_);

  const Handler handler_;
  const Limits limits_;
  const Admission admission_;
  std::stop_source stop_;
  base::Mutex mu_;
  bool stopped_ ABSL_GUARDED_BY(mu_) = false;
  std::vector<std::shared_ptr<Conn>> conns_ ABSL_GUARDED_BY(mu_);
};

}  // namespace tavry::httpserve

#endif  // TAVRY_HTTPSERVE_SERVER_H_
