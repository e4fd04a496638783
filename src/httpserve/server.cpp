#include "httpserve/server.h"

#include <unistd.h>

#include <atomic>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "httpserve/beast_request.h"
#include "httpserve/fd_stream.h"

namespace tavry::httpserve {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using boost::system::error_code;

struct Server::Conn {
  explicit Conn(int fd) : stream(fd) {}
  internal::FdStream stream;
  std::thread task;
  std::atomic<bool> finished{false};
  base::Mutex mu;
  bool reading ABSL_GUARDED_BY(mu) = false;  // waiting for a request: Stop may cut it short
  bool stopping ABSL_GUARDED_BY(mu) = false;
};

namespace {

using internal::FdStream;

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

FdStream::Clock::time_point In(std::chrono::milliseconds d) { return FdStream::Clock::now() + d; }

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
  auto conn = std::make_shared<Conn>(fd);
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
    if (c->reading) c->stream.Interrupt();
  }
  for (const auto& c : conns) c->task.join();
}

// Reads the next request into `req`: false when the connection is to end instead.
bool Server::Read(Conn& c, boost::beast::flat_buffer& buf, HttpRequest& req, bool& keep) {
  FdStream& s = c.stream;
  if (buf.size() == 0) {
    s.SetDeadline(In(limits_.idle));
    if (s.WaitReadable()) return false;
  }
  internal::Parser p;
  internal::Limit(p, limits_.header_bytes);
  error_code ec;
  s.SetDeadline(In(limits_.header));
  http::read_header(s, buf, p, ec);
  if (ec) return false;
  req = internal::HeadOf(p.get());
  keep = p.get().keep_alive();
  bool expects = req.Header("expect") == "100-continue";
  s.SetDeadline(In(limits_.idle));
  if (internal::AnnouncesMore(p, limits_.body_bytes)) {
    req.body_too_large = true;
    keep = false;
    if (!internal::AnnouncesMore(p, limits_.drain_bytes) && !expects) {
      internal::LimitBody(p, limits_.drain_bytes);
      http::read(s, buf, p, ec);
      if (ec) return false;
    }
    return true;
  }
  if (!p.is_done()) {
    internal::LimitBody(p, limits_.body_bytes);
    if (expects) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::write(s, asio::buffer(kContinue.data(), kContinue.size()), ec);
      if (ec) return false;
    }
    http::read(s, buf, p, ec);
    if (ec == http::error::body_limit) {
      req.body_too_large = true;
      keep = false;
      return true;
    }
    if (ec) return false;
  }
  req.body = std::move(p.get().body());
  return true;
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
    HttpRequest req;
    bool keep = false;
    bool got = Read(c, buf, req, keep);
    {
      base::MutexLock lock(c.mu);
      c.reading = false;
    }
    if (!got) break;
    req.stop = stop_.get_token();
    HttpResponse answer = handler_(req);
    keep = keep && !answer.close && !stop_.stop_requested();
    auto res = ToBeast(std::move(answer), keep);
    error_code ec;
    c.stream.SetDeadline(In(limits_.write));
    http::write(c.stream, res, ec);
    if (ec || !keep) break;
  }
  c.stream.Close();
  c.finished = true;
}

}  // namespace tavry::httpserve
