/*
 * Serves captures and pairing as HTTP on 127.0.0.1. A thread started by Start feeds accepted
 * connections to the server, which asks Admit with the request's head and goes on to Capture only
 * when Admit gives no answer. An admitted capture owns a slot, counted in busy_ under mu_, until
 * its hold pointer is released. Close first wakes the requests waiting for a slot, then ends the
 * accepting, joins the thread and stops the server within a time limit.
 */
#include "captureserver/endpoint.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <thread>

#include "base/conn.h"
#include "base/log.h"
#include "base/os_error.h"
#include "captureserver/token.h"
#include "httpserve/tcp_peer.h"
#include "webcapture/page_address.h"
#include "webcapture/wire.h"

namespace tavry::captureserver {
namespace {

using httpserve::HttpRequest;
using httpserve::HttpResponse;

constexpr std::chrono::seconds kCloseLimit{2};
// The extension makes a capture or two and a pairing page at once.
constexpr size_t kConnectionsPerUser = 32;
// In host byte order: Open converts it for the socket address, while Pair compares it directly
// with the peer's remote_addr.
constexpr uint32_t kLoopback = INADDR_LOOPBACK;

HttpResponse No() { return HttpResponse::Text(403, "no"); }

HttpResponse Html(int status, std::string body) {
  HttpResponse r;
  r.status = status;
  r.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
  r.body = std::move(body);
  return r;
}

// A listening socket on 127.0.0.1 whose accept ends once Close shut it down.
class Listener {
 public:
  static base::Result<std::unique_ptr<Listener>> Open(uint16_t port) {
    std::string where = fmt::format("127.0.0.1:{}", port);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return base::OsError("listen tcp", where, errno);
    // Lets the port be bound again while connections of an earlier run linger in TIME_WAIT. A port
    // with a live listener still fails.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(kLoopback);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 64) != 0) {
      // Saved first, because close may overwrite errno and the error would then tell the wrong
      // reason.
      int err = errno;
      ::close(fd);
      return base::OsError("listen tcp", where, err);
    }
    // With port 0 the kernel picks one. Reading the address back gives the real port, which the
    // pairing address and the Host check need.
    socklen_t len = sizeof at;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &len);
    return std::unique_ptr<Listener>(new Listener(fd, ntohs(at.sin_port)));
  }
  // The descriptor is closed only here and not in Close, so its number cannot pass to another file
  // while a thread may still be in Accept.
  ~Listener() { ::close(fd_); }
  uint16_t port() const { return port_; }
  base::Result<int> Accept() {
    for (;;) {
      int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (c >= 0) return c;
      // Asked before errno, since the shutdown makes accept4 fail with an error that would
      // otherwise be reported as a real one.
      if (closed_) return base::ErrClosed;
      // A connection that went away before it was taken, or a passing shortage, ends nothing.
      if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE || errno == ENFILE ||
          errno == ENOBUFS || errno == ENOMEM) {
        // After a shortage other threads get a turn, in which they may release descriptors or
        // memory, before the next try.
        if (errno != EINTR && errno != ECONNABORTED) std::this_thread::yield();
        continue;
      }
      return base::OsError("accept tcp", "127.0.0.1", errno);
    }
  }
  void Close() {
    // Set before the shutdown: an accept woken by it must already see the flag, or it would return
    // a system error instead of ErrClosed.
    closed_ = true;
    ::shutdown(fd_, SHUT_RDWR);
  }

 private:
  Listener(int fd, uint16_t port) : fd_(fd), port_(port) {}
  const int fd_;
  const uint16_t port_;
  std::atomic<bool> closed_{false};
};

// The peer of a connection: the user owning its other end, as far as the kernel tells.
uint64_t PeerUser(const std::optional<httpserve::TcpEnds>& ends) {
  // User ids have 32 bits, so 2^32 equals none of them. Connections whose owner cannot be told
  // share this value and are counted together as one peer.
  constexpr uint64_t kUnknown = uint64_t{1} << 32;  // no user id is this large
  if (!ends) return kUnknown;
  base::Result<uint32_t> uid = httpserve::LoopbackPeerUid(*ends);
  return uid.ok() ? *uid : kUnknown;
}

httpserve::Limits CaptureLimits() {
  httpserve::Limits l;
  // Every user of the computer may connect: none may hold more than a few connections, nor keep
  // one open without a request for long, so another user cannot shut the extension out.
  l.connections_per_peer = kConnectionsPerUser;
  l.peer_of = PeerUser;
  l.idle = std::chrono::seconds(15);
  l.header = std::chrono::seconds(10);
  // With the header's 10 s, a whole request within 300 s.
  l.body = std::chrono::seconds(290);
  l.write = std::chrono::seconds(60);
  l.body_bytes = kMaxBody;
  l.drain_bytes = 2 * kMaxBody;
  return l;
}

}  // namespace

// Shared with the serving task and with a slow close, so that neither outlives what it uses.
struct Endpoint::Serving {
  Serving(std::unique_ptr<Listener> l, Endpoint& ep)
      : listener(std::move(l)),
        http([&ep](const HttpRequest& r) { return ep.Capture(r); }, CaptureLimits(),
             [&ep](const HttpRequest& r, std::shared_ptr<void>& hold) {
               return ep.Admit(r, hold);
             }) {}
  std::unique_ptr<Listener> listener;
  httpserve::Server http;
  // Must be joined before Serving is destroyed, as destroying a joinable std::thread ends the
  // program; Close does it.
  std::thread task;
};

base::Result<std::unique_ptr<Endpoint>> Endpoint::Start(EndpointOptions options) {
  // Listening comes first: a taken port returns its error before an endpoint or a thread exists,
  // and the endpoint is built with the port really bound.
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Listener> l, Listener::Open(options.port));
  std::unique_ptr<Endpoint> ep(new Endpoint(std::move(options), l->port()));
  auto serving = std::make_shared<Serving>(std::move(l), *ep);
  // The thread gets a plain pointer, not a share. Close keeps a share of its own until the join is
  // done, so Serving outlives the thread.
  serving->task = std::thread([s = serving.get()] {
    base::Error err = s->http.Serve([s] { return s->listener->Accept(); });
    // ErrClosed is the normal end after Close. Any other error is only logged, and no more
    // connections are accepted after it.
    if (!base::Is(err, base::ErrClosed)) {
      base::Logf("[capture] the endpoint stopped: {}", err.Text());
    }
  });
  ep->serving_ = std::move(serving);
  base::Logf("[capture] listening on 127.0.0.1:{} for the browser extension", ep->port_);
  return ep;
}

Endpoint::Endpoint(EndpointOptions options, uint16_t port)
    : options_(std::move(options)), port_(port), nonces_(options_.clock) {}

Endpoint::~Endpoint() { Close(); }

void Endpoint::Close() {
  {
    base::MutexLock lock(mu_);
    // Requests waiting in TakeSlot wake at once and are answered 503. Otherwise the stop below
    // could wait for them as long as slot_wait, a minute by default.
    closing_ = true;
    freed_.NotifyAll();
  }
  // Null once an earlier Close has taken it.
  if (serving_ == nullptr) return;
  std::shared_ptr<Serving> s = std::move(serving_);
  // This makes Accept return and so ends the serving loop; the join below would not come back
  // without it.
  s->listener->Close();
  s->task.join();
  // The stop waits for every request; past the limit it goes on without us, holding the server.
  auto stopped = std::async(std::launch::async, [s] { s->http.Stop(); });
  // The destructor of a future from std::async blocks until its task ends. Moving it into a
  // detached thread puts that wait there, so Close returns after about 2 s.
  if (stopped.wait_for(kCloseLimit) != std::future_status::ready) {
    std::thread([done = std::move(stopped)]() mutable { done.wait(); }).detach();
  }
}

std::string Endpoint::PairAddress() {
  return fmt::format("http://127.0.0.1:{}/pair?n={}", port_, nonces_.Mint());
}

std::shared_ptr<void> Endpoint::TakeSlot() {
  base::MutexLock lock(mu_);
  // The wait ends early only for a free slot or a closing endpoint. With most_at_once at 2, a
  // third capture waits until busy_ falls to 1.
  bool got = freed_.WaitFor(lock, options_.slot_wait, [&]() ABSL_EXCLUSIVE_LOCKS_REQUIRED(mu_) {
    return closing_ || busy_ < options_.most_at_once;
  });
  // Closing satisfies the wait too, so a true result alone does not mean that a slot is free.
  if (!got || closing_) return nullptr;
  ++busy_;
  // Points at the endpoint only to be non-null; the deleter frees the slot, not the endpoint.
  return std::shared_ptr<void>(this, [this](void*) {
    // Runs when the last copy of the pointer goes, and takes mu_ itself, so a hold must not be
    // released by code that has mu_ locked.
    base::MutexLock lock(mu_);
    --busy_;
    freed_.NotifyAll();
  });
}

std::optional<HttpResponse> Endpoint::Admit(const HttpRequest& head, std::shared_ptr<void>& hold) {
  std::string_view path = head.Path();
  if (path == "/pair") return Pair(head);
  if (path == "/web-capture") {
    // Both outcomes are pages and share the headers below: an address that cannot be used gives
    // the refusal page with status 400.
    auto address = webcapture::NormalizeWebsite(head.Query("url"));
    HttpResponse r = address.ok() ? Html(200, OpeningPage(*address, options_.extension))
                                  : Html(400, RefusalPage(address.error().Text()));
    r.headers.emplace_back("Content-Security-Policy",
                           "default-src 'none'; script-src 'unsafe-inline'; style-src "
                           "'unsafe-inline'");
    r.headers.emplace_back("Referrer-Policy", "no-referrer");
    return r;
  }
  if (path != "/capture") return HttpResponse::Text(404, "404 page not found");
  if (!TokenMatches(head.Header("x-tavry-capture"), options_.token)) return No();
  if (head.method == "OPTIONS") return HttpResponse{};
  if (head.method != "POST") return HttpResponse::Text(405, "method");
  // Taken before the body is read, so the slots also bound memory: two bodies of at most 129 MiB
  // make 258 MiB.
  hold = TakeSlot();
  if (hold == nullptr) return HttpResponse::Text(503, "busy: try again");
  return std::nullopt;
}

HttpResponse Endpoint::Capture(const HttpRequest& req) {
  // Looked at before decoding, so the sender is told about the size and not about a decoding
  // error.
  if (req.body_too_large) {
    return HttpResponse::Text(400, "the capture could not be read: http: request body too large");
  }
  base::Result<webcapture::Capture> capture = webcapture::Decode(req.body);
  if (!capture.ok()) return HttpResponse::Text(400, capture.error().Text());
  // Decoding has already passed here, so a malformed capture gets 400 even when there is no import
  // to call.
  if (!options_.import) return HttpResponse::Text(409, "no vault is open in Tavry");
  base::Result<std::string> path = options_.import(std::move(*capture));
  if (!path.ok()) return HttpResponse::Text(409, path.error().Text());
  HttpResponse r;
  r.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
  // Set directly because HttpResponse::Text ends its text with a line feed, and the path must come
  // without one.
  r.body = *path;
  return r;
}

HttpResponse Endpoint::Pair(const HttpRequest& req) {
  // The match is exact: "localhost" with the right port is refused although it reaches the same
  // socket, and so is any other host name that resolves to 127.0.0.1.
  if (req.Header("host") != fmt::format("127.0.0.1:{}", port_)) return No();
  if (!req.tcp || req.tcp->remote_addr != kLoopback) return No();
  base::Result<uint32_t> uid = httpserve::LoopbackPeerUid(*req.tcp);
  // A failed lookup refuses as well: the token is shown only when the kernel names the user this
  // process runs as.
  if (!uid.ok() || *uid != ::geteuid()) return No();
  // Taken last because taking uses the nonce up. A request refused by the checks above leaves it
  // valid for the right browser.
  if (!nonces_.Take(req.Query("n"))) return No();
  PairTexts texts = options_.pair_texts ? options_.pair_texts() : PairTexts{};
  HttpResponse r = Html(200, PairPage(options_.token, options_.extension, texts));
  r.headers.emplace_back("X-Frame-Options", "DENY");
  r.headers.emplace_back("Content-Security-Policy", "frame-ancestors 'none'");
  return r;
}

}  // namespace tavry::captureserver
