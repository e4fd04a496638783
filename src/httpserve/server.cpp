/*
 * Serves HTTP connections with one thread for each. Serve passes accepted sockets to Adopt, which
 * applies the connection limits and starts Run; Run then repeats Read, the handler and the write
 * until the connection is to end. mu_ guards the list of connections and stopped_, while a mutex
 * in each Conn guards the flags by which Stop decides whether to interrupt a read. Finished
 * threads are joined by a later Adopt, through Reap, or by Stop.
 */
#include "httpserve/server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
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

namespace {

// The connection's IPv4 ends; none for another kind of socket.
std::optional<TcpEnds> EndsOf(int fd) {
  // Another family's address may not fit here and is then cut short, but the family field comes
  // first and can still be checked.
  sockaddr_in local{}, remote{};
  socklen_t a = sizeof local, b = sizeof remote;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &a) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&remote), &b) != 0 ||
      local.sin_family != AF_INET || remote.sin_family != AF_INET) {
    return std::nullopt;
  }
  return TcpEnds{.local_addr = ntohl(local.sin_addr.s_addr),
                 .local_port = ntohs(local.sin_port),
                 .remote_addr = ntohl(remote.sin_addr.s_addr),
                 .remote_port = ntohs(remote.sin_port)};
}

}  // namespace

// One connection, shared by conns_ and its own thread. The thread must be joined before the last
// owner lets go, since destroying a joinable std::thread ends the program.
struct Server::Conn {
  explicit Conn(int fd) : stream(fd), ends(EndsOf(fd)) {}
  internal::FdStream stream;
  const std::optional<TcpEnds> ends;
  uint64_t peer = 0;
  std::thread task;
  // Set as Run's last step, so that a join by Reap, which holds mu_, has next to nothing to wait
  // for.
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
  // insert, unlike set, keeps repeated names, such as several Set-Cookie fields.
  for (auto& [name, value] : r.headers) res.insert(name, value);
  res.body() = std::move(r.body);
  res.keep_alive(keep);
  res.prepare_payload();
  return res;
}

FdStream::Clock::time_point In(std::chrono::milliseconds d) { return FdStream::Clock::now() + d; }

}  // namespace

Server::Server(Handler handler, Limits limits, Admission admission)
    : handler_(std::move(handler)), limits_(limits), admission_(std::move(admission)) {}

Server::~Server() { Stop(); }

// Returns only when accept fails, with its error; connections already adopted keep running until
// Stop.
base::Error Server::Serve(const std::function<base::Result<int>()>& accept) {
  for (;;) {
    base::Result<int> fd = accept();
    if (!fd.ok()) return fd.error();
    Adopt(*fd);
  }
}

void Server::Adopt(int fd) {
  auto conn = std::make_shared<Conn>(fd);  // closes `fd` when it is not kept
  const bool per_peer = limits_.connections_per_peer > 0 && limits_.peer_of;
  if (per_peer) conn->peer = limits_.peer_of(conn->ends);
  base::MutexLock lock(mu_);
  // Finished connections go first, so that they do not count against the limits below. On a
  // refusal the lock is released before conn, declared earlier, closes the socket.
  Reap();
  if (stopped_ || conns_.size() >= limits_.connections) return;
  if (per_peer &&
      static_cast<size_t>(std::count_if(conns_.begin(), conns_.end(), [&](const auto& c) {
        return c->peer == conn->peer;
      })) >= limits_.connections_per_peer) {
    return;
  }
  // The thread holds its own reference to the connection, so Run's object stays alive even after
  // Stop has taken the list.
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
  // Comes first so that handlers already running can see the request and return early; the joins
  // below wait for them.
  stop_.request_stop();
  std::vector<std::shared_ptr<Conn>> conns;
  {
    base::MutexLock lock(mu_);
    stopped_ = true;
    // The list is taken out under mu_ and joined without it, so an Adopt meanwhile is not blocked
    // and sees stopped_. A later Stop finds the list empty.
    conns.swap(conns_);
  }
  for (const auto& c : conns) {
    base::MutexLock lock(c->mu);
    c->stopping = true;
    // Only a read is cut short. A connection busy with a handler still writes its answer, then
    // closes because a stop was requested.
    if (c->reading) c->stream.Interrupt();
  }
  for (const auto& c : conns) c->task.join();
}

namespace {

// Reads and drops the rest of a body announced as `length` bytes, of which `buf` may hold the
// first: false when the stream ended or failed first.
bool Drop(FdStream& s, boost::beast::flat_buffer& buf, uint64_t length) {
  // Bytes beyond the body belong to a following request and stay in buf. With 100,000 announced
  // and 4,000 held, 96,000 are left to read from the socket.
  uint64_t held = std::min<uint64_t>(buf.size(), length);
  buf.consume(static_cast<size_t>(held));
  uint64_t left = length - held;
  char scratch[64 * 1024];
  while (left > 0) {
    error_code ec;
    size_t n = s.read_some(asio::buffer(scratch, std::min<uint64_t>(left, sizeof scratch)), ec);
    if (ec) return false;
    left -= n;
  }
  return true;
}

// Reads a body announced as `length` bytes, of which `buf` may hold the first, straight into its
// text: a large body is neither copied through the buffer nor grown as it comes.
bool ReadBody(FdStream& s, boost::beast::flat_buffer& buf, uint64_t length, std::string& body) {
  // The whole announced length is allocated at once, so the caller must have checked it against
  // its limit.
  body.resize(static_cast<size_t>(length));
  size_t held = std::min<size_t>(buf.size(), body.size());
  asio::buffer_copy(asio::buffer(body.data(), held), buf.data());
  buf.consume(held);
  for (size_t got = held; got < body.size();) {
    error_code ec;
    got += s.read_some(asio::buffer(body.data() + got, body.size() - got), ec);
    if (ec) return false;
  }
  return true;
}

}  // namespace

// Reads the next request: false when the connection is to end instead.
bool Server::Read(Conn& c, boost::beast::flat_buffer& buf, Reading& r) {
  FdStream& s = c.stream;
  // Bytes left from the previous read may already start the next request, so the idle wait is
  // skipped. Otherwise the header's deadline starts only once the first byte is there.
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
  HttpRequest& req = r.req;
  req = internal::HeadOf(p.get());
  req.tcp = c.ends;
  r.keep = p.get().keep_alive();
  bool expects = req.Header("expect") == "100-continue";
  // Admission sees the header before any body is read here. An answer from it takes the handler's
  // place, and r.hold stays with the request until Run has written the answer.
  if (admission_) r.early = admission_(req, r.hold);
  s.SetDeadline(In(limits_.body.count() > 0 ? limits_.body : limits_.idle));
  bool too_large = internal::AnnouncesMore(p, limits_.body_bytes);
  if (r.early || too_large) {
    req.body_too_large = too_large;
    // The body may be left unread or partly read, so the next request's start cannot be relied on.
    r.keep = false;
    // A client still sending the body meets the answer rather than a closed socket; one that
    // waits for "100 Continue" sends nothing.
    auto length = p.content_length();
    // Only an announced body of at most drain_bytes is read and dropped; for a longer or chunked
    // one the answer goes out at once.
    if (!p.is_done() && !expects && length && *length <= limits_.drain_bytes) {
      if (!Drop(s, buf, *length)) return false;
    }
    return true;
  }
  if (!p.is_done()) {
    internal::LimitBody(p, limits_.body_bytes);
    // Sent only after admission and the size check, so a client that waits is not asked for a body
    // that would be refused.
    if (expects) {
      static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::write(s, asio::buffer(kContinue.data(), kContinue.size()), ec);
      if (ec) return false;
    }
    // An announced length has passed the body_bytes check above and can be read around the parser.
    // A chunked body goes on through the parser, which applies the limit as it reads.
    if (auto length = p.content_length()) return ReadBody(s, buf, *length, req.body);
    http::read(s, buf, p, ec);
    if (ec == http::error::body_limit) {
      req.body_too_large = true;
      r.keep = false;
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
      // Checked and set under one lock: either Stop finds reading true and interrupts, or this
      // loop finds stopping true and ends. Without that, Stop could wait for an idle connection
      // until its deadline.
      if (c.stopping) break;
      c.reading = true;
    }
    Reading r;
    bool got = Read(c, buf, r);
    {
      base::MutexLock lock(c.mu);
      // Cleared before the stream can be closed, so Stop does not call Interrupt on a closed one.
      c.reading = false;
    }
    if (!got) break;
    r.req.stop = stop_.get_token();
    HttpResponse answer = r.early ? std::move(*r.early) : handler_(r.req);
    // Decided after the handler returns, so a stop requested while it ran also ends the
    // connection.
    bool keep = r.keep && !answer.close && !stop_.stop_requested();
    auto res = ToBeast(std::move(answer), keep);
    error_code ec;
    c.stream.SetDeadline(In(limits_.write));
    http::write(c.stream, res, ec);
    // Released once the write has ended, even when it failed, and before waiting for another
    // request.
    r.hold.reset();
    if (ec || !keep) break;
  }
  c.stream.Close();
  c.finished = true;
}

}  // namespace tavry::httpserve
