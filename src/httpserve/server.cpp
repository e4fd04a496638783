#include "httpserve/server.h"

#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/generic/stream_protocol.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "httpserve/beast_request.h"

namespace tavry::httpserve {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

struct Server::Conn {
  asio::io_context ioc;
  asio::generic::stream_protocol::socket sock{ioc};
  asio::steady_timer timer{ioc};
  std::thread task;
  std::atomic<bool> finished{false};
  base::Mutex mu;
  bool reading ABSL_GUARDED_BY(mu) = false;  // waiting for a request: Stop may cut it short
  bool stopping ABSL_GUARDED_BY(mu) = false;
};

namespace {

// Runs one asynchronous operation on the connection's own loop, cancelling it when `limit`
// passes first; the operation's error (operation_aborted for a cut).
template <typename Conn, typename Start>
error_code Timed(Conn& c, std::chrono::milliseconds limit, Start start) {
  error_code result = asio::error::would_block;
  c.timer.expires_after(limit);
  c.timer.async_wait([&c](error_code ec) {
    if (!ec) c.sock.cancel(ec);
  });
  start([&](error_code ec, size_t) {
    result = ec;
    c.timer.cancel();
  });
  c.ioc.restart();
  c.ioc.run();
  return result;
}

http::response<http::string_body> ToBeast(HttpResponse&& r, bool keep) {
  http::response<http::string_body> res;
  res.version(11);
  res.result(static_cast<unsigned>(r.status));
  for (auto& [name, value] : r.headers) res.insert(name, value);
  res.body() = std::move(r.body);
  res.keep_alive(keep);
  res.prepare_payload();
  return res;
}

}  // namespace

Server::Server(Handler handler, Limits limits) : handler_(std::move(handler)), limits_(limits) {}

Server::~Server() { Stop(); }

base::Error Server::Serve(const std::function<base::Result<int>()>& accept) {
  for (;;) {
    base::Result<int> fd = accept();
    if (!fd.ok()) return fd.error();
    Adopt(*fd);
  }
}

void Server::Adopt(int fd) {
  base::MutexLock lock(mu_);
  Reap();
  if (stopped_ || conns_.size() >= limits_.connections) {
    ::close(fd);
    return;
  }
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int protocol = 0;
  socklen_t plen = sizeof protocol;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      ::getsockopt(fd, SOL_SOCKET, SO_PROTOCOL, &protocol, &plen) != 0) {
    ::close(fd);
    return;
  }
  auto conn = std::make_shared<Conn>();
  error_code ec;
  conn->sock.assign(asio::generic::stream_protocol(addr.ss_family, protocol), fd, ec);
  if (ec) {
    ::close(fd);
    return;
  }
  conn->task = std::thread([this, conn] { Run(conn); });
  conns_.push_back(std::move(conn));
}

void Server::Reap() {
  std::erase_if(conns_, [](const std::shared_ptr<Conn>& c) {
    if (!c->finished) return false;
    c->task.join();
    return true;
  });
}

void Server::Stop() {
  stop_.request_stop();
  std::vector<std::shared_ptr<Conn>> conns;
  {
    base::MutexLock lock(mu_);
    stopped_ = true;
    conns.swap(conns_);
  }
  for (const auto& c : conns) {
    base::MutexLock lock(c->mu);
    c->stopping = true;
    if (!c->reading) continue;
    // Runs on the connection's own loop; by then it may be answering, which is not cut.
    asio::post(c->ioc, [c] {
      base::MutexLock again(c->mu);
      error_code ec;
      if (c->reading) c->sock.cancel(ec);
    });
  }
  for (const auto& c : conns) c->task.join();
}

void Server::Run(const std::shared_ptr<Conn>& conn) {
  Conn& c = *conn;
  boost::beast::flat_buffer buf;
  for (;;) {
    {
      base::MutexLock lock(c.mu);
      if (c.stopping) break;
      c.reading = true;
    }
    if (buf.size() == 0) {
      error_code ec = Timed(c, limits_.idle, [&](auto done) {
        c.sock.async_wait(asio::socket_base::wait_read, [done](error_code e) { done(e, 0); });
      });
      if (ec) break;
    }
    internal::Parser p;
    internal::Limit(p, limits_.header_bytes);
    if (Timed(c, limits_.header, [&](auto done) { http::async_read_header(c.sock, buf, p, done); }))
      break;
    HttpRequest req = internal::HeadOf(p.get());
    bool keep = p.get().keep_alive();
    if (internal::AnnouncesMore(p, limits_.body_bytes)) {
      req.body_too_large = true;
      if (!internal::AnnouncesMore(p, limits_.drain_bytes) &&
          req.Header("expect") != "100-continue") {
        internal::LimitBody(p, limits_.drain_bytes);
        if (Timed(c, limits_.idle, [&](auto done) { http::async_read(c.sock, buf, p, done); })) {
          break;
        }
      }
    } else if (!p.is_done()) {
      internal::LimitBody(p, limits_.body_bytes);
      if (req.Header("expect") == "100-continue") {
        static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
        if (Timed(c, limits_.write, [&](auto done) {
              asio::async_write(c.sock, asio::buffer(kContinue.data(), kContinue.size()), done);
            }))
          break;
      }
      error_code ec =
          Timed(c, limits_.idle, [&](auto done) { http::async_read(c.sock, buf, p, done); });
      if (ec == http::error::body_limit) {
        req.body_too_large = true;
      } else if (ec) {
        break;
      }
    }
    if (req.body_too_large) {
      keep = false;
    } else {
      req.body = std::move(p.get().body());
    }
    {
      base::MutexLock lock(c.mu);
      c.reading = false;
    }
    req.stop = stop_.get_token();
    HttpResponse answer = handler_(req);
    keep = keep && !answer.close && !stop_.stop_requested();
    auto res = ToBeast(std::move(answer), keep);
    if (Timed(c, limits_.write, [&](auto done) { http::async_write(c.sock, res, done); }) || !keep)
      break;
  }
  error_code ec;
  c.sock.shutdown(asio::socket_base::shutdown_both, ec);
  c.sock.close(ec);
  c.finished = true;
}

}  // namespace tavry::httpserve
