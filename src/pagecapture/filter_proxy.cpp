// The filtering proxy: one thread listens, one thread per connection reads the request head,
// resolves the host, dials the first address the policy allows and then relays bytes.

#include "pagecapture/filter_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <optional>
#include <utility>

#include "base/os_error.h"
#include "remoteimage/address_class.h"

namespace tavry::pagecapture {
namespace {

// ReadHead gives up once it holds more than this many bytes without having seen the blank line, so
// a client cannot make the buffer grow on and on.
constexpr size_t kMaxHead = 64 * 1024;
constexpr int kMaxConnections = 128;
// Milliseconds. Bounds each wait for more of the request head in ReadHead and each connection
// attempt in Dial, so a host with three dead addresses may take three times as long.
constexpr int kDialMs = 15'000;

// Where a request wants to go. ParseAuthority hands one out only with a non-empty host and a port
// other than 0; a v6 host is held without its brackets.
struct Target {
  std::string host;
  uint16_t port = 0;
};

// The length is compared first because strncasecmp would otherwise read past the end of `s`, which
// need not end in a null byte.
bool StartsWithFold(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && strncasecmp(s.data(), prefix.data(), prefix.size()) == 0;
}

bool EqualFold(std::string_view a, std::string_view b) {
  return a.size() == b.size() && StartsWithFold(a, b);
}

// Touches A to Z alone and ignores the locale, so bytes above ASCII pass through unchanged.
std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The whole text must be a decimal number from 1 to 65535: "80x", "+80", "", "0" and "70000" all
// give none. Parsing into the wider `unsigned` lets 70000 be seen as out of range rather than cut
// to 16 bits.
std::optional<uint16_t> ParsePort(std::string_view s) {
  unsigned v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size() || v == 0 || v > 65535) return std::nullopt;
  return static_cast<uint16_t>(v);
}

// "host", "host:port", "[v6]" or "[v6]:port".
std::optional<Target> ParseAuthority(std::string_view auth, uint16_t default_port) {
  // Drops a user name and password. The last '@' counts, so "user@host:81" leaves "host:81".
  if (size_t at = auth.rfind('@'); at != std::string_view::npos) auth.remove_prefix(at + 1);
  Target t{.host = {}, .port = default_port};
  std::string_view port;
  if (auth.starts_with('[')) {
    size_t close = auth.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    t.host = std::string(auth.substr(1, close - 1));
    std::string_view rest = auth.substr(close + 1);
    if (!rest.empty()) {
      // After the bracket only a port may follow: "[::1]:9000" gives "::1" and 9000, while
      // "[::1]x" is turned down.
      if (!rest.starts_with(':')) return std::nullopt;
      port = rest.substr(1);
    }
  } else if (size_t colon = auth.rfind(':'); colon != std::string_view::npos) {
    t.host = std::string(auth.substr(0, colon));
    port = auth.substr(colon + 1);
  } else {
    t.host = std::string(auth);
  }
  // An empty port, as in "host:", keeps the default, just as a missing one does.
  if (!port.empty()) {
    std::optional<uint16_t> p = ParsePort(port);
    if (!p) return std::nullopt;
    t.port = *p;
  }
  if (t.host.empty() || t.port == 0) return std::nullopt;
  return t;
}

// Compares exactly, so the scheme must come in lower case, as both callers see to with LowerAscii.
// A scheme other than https and wss gets 80.
uint16_t DefaultPort(std::string_view scheme) {
  return scheme == "https" || scheme == "wss" ? 443 : 80;
}

// send may take only part of the data, so the loop drops what went out and goes on with the rest.
// MSG_NOSIGNAL turns a peer that has closed into an error return; the SIGPIPE sent otherwise would
// end the program by default. Expects a blocking socket, since EAGAIN would count as failure.
bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// The write's outcome is ignored: the connection is about to close whether or not the answer
// arrived.
void Answer(int fd, std::string_view status) {
  WriteAll(
      fd, "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

// Waits until `fd` is ready for `events` or the wake fd fires; false for the wake or a timeout.
bool WaitFor(int fd, short events, int wake, int timeout_ms) {
  // The wake fd is polled beside `fd` and wins when both are ready. An error or hang-up on `fd`
  // also counts as ready, which leaves the next call on the socket to report it. A timeout of -1
  // waits without limit.
  std::array<pollfd, 2> p{pollfd{fd, events, 0}, pollfd{wake, POLLIN, 0}};
  while (true) {
    int n = poll(p.data(), p.size(), timeout_ms);
    if (n < 0 && errno == EINTR) continue;
    return n > 0 && p[1].revents == 0;
  }
}

// The request head (up to the blank line) and whatever came after it.
std::optional<std::pair<std::string, std::string>> ReadHead(int fd, int wake) {
  std::string buf;
  char chunk[8192];
  while (buf.size() <= kMaxHead) {
    // Looked for across the whole buffer after each read, because the blank line may be split
    // between two chunks. The four bytes stay with the head, so its last header line and the blank
    // line both end in CRLF, which ParseRequest relies on.
    if (size_t end = buf.find("\r\n\r\n"); end != std::string::npos) {
      return std::pair(buf.substr(0, end + 4), buf.substr(end + 4));
    }
    if (!WaitFor(fd, POLLIN, wake, kDialMs)) return std::nullopt;
    ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n < 0 && errno == EINTR) continue;
    // The client closed or failed before the head was whole; Serve then closes the connection
    // without an answer.
    if (n <= 0) return std::nullopt;
    buf.append(chunk, static_cast<size_t>(n));
  }
  return std::nullopt;
}

// NI_NUMERICHOST formats the address without asking a name server. A failure gives "", which
// SystemResolve leaves out.
std::string NumericHost(const sockaddr* sa, socklen_t len) {
  char text[NI_MAXHOST];
  if (getnameinfo(sa, len, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return "";
  return text;
}

// The numeric address as a socket address, or none.
std::optional<std::pair<sockaddr_storage, socklen_t>> SocketAddress(const std::string& ip,
                                                                    uint16_t port) {
  // Zeroed, so fields not set below, such as the v6 scope and flow label, are 0. `v4` and `v6` are
  // two views of the same storage; only the family that parses gets its port and length filled in.
  std::pair<sockaddr_storage, socklen_t> out{};
  auto* v4 = reinterpret_cast<sockaddr_in*>(&out.first);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&out.first);
  if (inet_pton(AF_INET, ip.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    out.second = sizeof *v4;
  } else if (inet_pton(AF_INET6, ip.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    out.second = sizeof *v6;
  } else {
    return std::nullopt;
  }
  return out;
}

// A connection to the first address the policy allows among those the host resolves to now, or
// an empty Fd. The address judged is the address dialled.
base::Fd Dial(const Target& t, const TypedHost& typed, const Resolver& resolve, int wake) {
  for (const std::string& ip : resolve(t.host)) {
    // Judged for each address by itself, so a name that resolves to a local and an outside address
    // can still be reached at the outside one.
    if (!MayDial(t.host, ip, t.port, typed)) continue;
    auto addr = SocketAddress(ip, t.port);
    if (!addr) continue;
    // Non-blocking for the connect alone, so that the wait below can end at the time limit or when
    // the proxy shuts down.
    base::Fd s(socket(addr->first.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!s.valid()) continue;
    if (connect(s.get(), reinterpret_cast<const sockaddr*>(&addr->first), addr->second) != 0 &&
        errno != EINPROGRESS) {
      continue;
    }
    if (!WaitFor(s.get(), POLLOUT, wake, kDialMs)) continue;
    int err = 0;
    socklen_t len = sizeof err;
    // A socket becomes writable when the connect fails as well as when it succeeds; SO_ERROR tells
    // the two apart.
    if (getsockopt(s.get(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) continue;
    // Back to blocking, which WriteAll and Relay expect.
    fcntl(s.get(), F_SETFL, fcntl(s.get(), F_GETFL) & ~O_NONBLOCK);
    return s;
  }
  return base::Fd();
}

// Copies bytes both ways until both sides have finished or the wake fd fires.
void Relay(int a, int b, int wake) {
  std::array<pollfd, 3> p{pollfd{a, POLLIN, 0}, pollfd{b, POLLIN, 0}, pollfd{wake, POLLIN, 0}};
  char buf[16384];
  // Directions still carrying data, not sockets: a to b is one and b to a the other.
  int open = 2;
  while (open > 0) {
    int n = poll(p.data(), p.size(), -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || p[2].revents != 0) return;
    for (int i = 0; i < 2; i++) {
      if (p[i].fd < 0 || p[i].revents == 0) continue;
      int to = i == 0 ? b : a;
      ssize_t got = recv(p[i].fd, buf, sizeof buf, 0);
      if (got < 0 && errno == EINTR) continue;
      // End of data, a read error or a failed write finishes this direction only. The shutdown
      // passes the end on to the receiver while the opposite direction keeps running, so a client
      // that has sent all it has still gets its answer.
      if (got <= 0 || !WriteAll(to, std::string_view(buf, static_cast<size_t>(got)))) {
        shutdown(to, SHUT_WR);
        // poll skips a negative fd, so the finished side does not wake the loop again and again.
        p[i].fd = -1;
        open--;
      }
    }
  }
}

// What Serve needs from a request head. `upstream` stays empty for a tunnel, where the client's
// first bytes for the origin come after the proxy's own answer.
struct Parsed {
  Target target;
  bool tunnel = false;   // CONNECT
  std::string upstream;  // the head sent on for a plain request
};

// The head of a plain request rewritten for the origin: the path alone on the request line and
// the proxy's own headers left out.
std::optional<Parsed> ParseRequest(std::string_view head) {
  size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  size_t sp1 = line.find(' ');
  size_t sp2 = line.rfind(' ');
  // True when the line holds fewer than two spaces, so method, target and version cannot be told
  // apart.
  if (sp1 == std::string_view::npos || sp2 <= sp1) return std::nullopt;
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  Parsed p;
  if (method == "CONNECT") {
    std::optional<Target> t = ParseAuthority(target, 443);
    if (!t) return std::nullopt;
    p.target = std::move(*t);
    p.tunnel = true;
    return p;
  }
  size_t scheme_end = target.find("://");
  if (scheme_end == std::string_view::npos) return std::nullopt;
  std::string scheme = LowerAscii(target.substr(0, scheme_end));
  // Encrypted schemes come as CONNECT, so a plain request for https is refused here and answered
  // with 400 by Serve.
  if (scheme != "http" && scheme != "ws") return std::nullopt;
  std::string_view rest = target.substr(scheme_end + 3);
  size_t path_at = rest.find_first_of("/?#");
  std::optional<Target> t =
      ParseAuthority(rest.substr(0, std::min(path_at, rest.size())), DefaultPort(scheme));
  if (!t) return std::nullopt;
  p.target = std::move(*t);
  std::string path = path_at == std::string_view::npos ? "/" : std::string(rest.substr(path_at));
  if (path.starts_with('?')) path.insert(0, "/");
  p.upstream = std::string(method) + " " + path + " " + std::string(version) + "\r\n";
  std::string_view headers = head.substr(line_end + 2);
  // A kept-alive connection would carry the client's next request, maybe for another host, to
  // this one; only a WebSocket's upgrade keeps it open.
  bool upgrade = LowerAscii(head).find("\r\nupgrade:") != std::string::npos;
  // Each line is taken with its CRLF, and the blank line comes last as a bare CRLF, so the loop
  // ends with `headers` empty.
  while (!headers.empty()) {
    size_t end = headers.find("\r\n");
    std::string_view h = headers.substr(0, end + 2);
    headers.remove_prefix(end + 2);
    if (StartsWithFold(h, "proxy-connection:") || StartsWithFold(h, "proxy-authorization:")) {
      continue;
    }
    if (!upgrade && StartsWithFold(h, "connection:")) continue;
    // The blank line ends the head, so the proxy's own Connection header has to go in just before
    // it. The client's was dropped above, which leaves only this one.
    if (!upgrade && h == "\r\n") p.upstream.append("Connection: close\r\n");
    p.upstream.append(h);
  }
  return p;
}

}  // namespace

// Leaves `addresses` empty for FilterProxy::Start to fill. Text without a usable host gives an
// empty host, for which MayDial makes no exception.
TypedHost TypedHostOf(std::string_view url) {
  size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return {};
  std::string scheme = LowerAscii(url.substr(0, scheme_end));
  std::string_view rest = url.substr(scheme_end + 3);
  rest = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
  std::optional<Target> t = ParseAuthority(rest, DefaultPort(scheme));
  if (!t) return {};
  return {std::move(t->host), t->port, {}};
}

std::vector<std::string> SystemResolve(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo from listing the same address once per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<std::string> out;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return out;
  for (addrinfo* a = found; a != nullptr; a = a->ai_next) {
    std::string ip = NumericHost(a->ai_addr, a->ai_addrlen);
    if (!ip.empty()) out.push_back(std::move(ip));
  }
  freeaddrinfo(found);
  return out;
}

bool MayDial(std::string_view host, std::string_view ip, uint16_t port, const TypedHost& typed) {
  if (!remoteimage::IsLocalAddress(ip)) return true;
  if (port == kCaptureEndpointPort && (ip == "127.0.0.1" || ip == "::ffff:127.0.0.1")) {
    return false;
  }
  return !typed.host.empty() && port == typed.port && EqualFold(host, typed.host) &&
         std::find(typed.addresses.begin(), typed.addresses.end(), ip) != typed.addresses.end();
}

base::Result<std::unique_ptr<FilterProxy>> FilterProxy::Start(TypedHost typed, Resolver resolve) {
  // Fixes the local addresses the capture may reach. When the name does not resolve the list is
  // empty and no local address is open to it.
  if (!typed.host.empty()) typed.addresses = resolve(typed.host);
  base::Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!s.valid()) return base::OsError("socket", "proxy", errno);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // Bound to loopback, so other computers cannot connect. The port is left 0 for the system to
  // pick a free one, and getsockname reads it back for Address().
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(s.get(), 64) != 0 ||
      getsockname(s.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
    return base::OsError("listen", "proxy", errno);
  }
  base::Fd wake(eventfd(0, EFD_CLOEXEC));
  if (!wake.valid()) return base::OsError("eventfd", "proxy", errno);
  return std::unique_ptr<FilterProxy>(new FilterProxy(
      std::move(typed), std::move(resolve), std::move(s), ntohs(addr.sin_port), std::move(wake)));
}

// The acceptor thread uses the other members as soon as it starts, so `acceptor_` must stay the
// last one declared: members are built in the order of declaration.
FilterProxy::FilterProxy(TypedHost typed, Resolver resolve, base::Fd listener, uint16_t port,
                         base::Fd wake)
    : typed_(std::move(typed)),
      resolve_(std::move(resolve)),
      listener_(std::move(listener)),
      port_(port),
      wake_(std::move(wake)),
      acceptor_([this] { Accept(); }) {}

FilterProxy::~FilterProxy() {
  // No thread reads the eventfd, so it stays readable after this one write and wakes every poll,
  // including those that begin later.
  uint64_t one = 1;
  (void)!write(wake_.get(), &one, sizeof one);
  // Joined first, so that no connection can be added to the list once it is taken below.
  acceptor_.join();
  std::list<Conn> conns;
  {
    base::MutexLock l(mu_);
    // The threads are joined without the lock held: each takes `mu_` at the end of Serve and would
    // otherwise wait for this thread while this thread waits for it.
    conns.swap(conns_);
  }
  conns.clear();  // joins each
}

std::string FilterProxy::Address() const { return "http://127.0.0.1:" + std::to_string(port_); }

// Runs on the acceptor thread until the wake fd fires.
void FilterProxy::Accept() {
  while (WaitFor(listener_.get(), POLLIN, wake_.get(), -1)) {
    int client = accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    base::MutexLock l(mu_);
    // At the limit the new client is closed at once instead of being queued; `live_` counts the
    // connections whose Serve has not finished.
    if (live_ >= kMaxConnections) {
      close(client);
      continue;
    }
    // Dropping an entry joins its thread, under the lock. That cannot deadlock, because `done` is
    // set only after Serve has returned and let go of `mu_`.
    conns_.remove_if([](const Conn& c) { return c.done->load(); });
    // Counted before the thread starts, so the decrement in Serve has its increment in place.
    live_++;
    auto done = std::make_shared<std::atomic<bool>>(false);
    conns_.push_back({done, std::jthread([this, client, done] {
                        Serve(client);
                        done->store(true);
                      })});
  }
}

// Takes over `client_fd`. There is no early return, so each path reaches the count at the end.
void FilterProxy::Serve(int client_fd) {
  base::Fd client(client_fd);
  auto head = ReadHead(client.get(), wake_.get());
  std::optional<Parsed> req = head ? ParseRequest(head->first) : std::nullopt;
  if (head && !req) Answer(client.get(), "400 Bad Request");
  base::Fd upstream = req ? Dial(req->target, typed_, resolve_, wake_.get()) : base::Fd();
  if (req && !upstream.valid()) {
    // A host out of reach or refused gets its connection reset, so that the view fails the load
    // as it would without a proxy, rather than showing an error answer as the page.
    linger reset{.l_onoff = 1, .l_linger = 0};
    setsockopt(client.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  } else if (upstream.valid() &&
             (req->tunnel ? WriteAll(client.get(), "HTTP/1.1 200 Connection established\r\n\r\n")
                          : WriteAll(upstream.get(), req->upstream)) &&
             WriteAll(upstream.get(), head->second)) {
    Relay(client.get(), upstream.get(), wake_.get());
  }
  base::MutexLock l(mu_);
  live_--;
}

}  // namespace tavry::pagecapture
