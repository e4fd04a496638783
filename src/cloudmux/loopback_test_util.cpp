#include "cloudmux/loopback_test_util.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>

#include "base/os_error.h"

namespace tavry::cloudmux {
namespace {

const base::Error ErrSocketClosed = base::Error::New("use of closed network connection");

// Longest single wait, so that a deadline set meanwhile is seen soon.
constexpr auto kSlice = std::chrono::milliseconds(50);

std::string AddressOf(int fd, bool peer) {
  sockaddr_in address{};
  socklen_t size = sizeof(address);
  int got = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size)
                 : getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  if (got != 0) return "";
  char host[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &address.sin_addr, host, sizeof(host));
  return std::string(host) + ":" + std::to_string(ntohs(address.sin_port));
}

class SocketConn : public base::NetConn {
 public:
  explicit SocketConn(int fd) : fd_(fd) {
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
  }
  ~SocketConn() override { ::close(fd_); }

  // Each call tries the socket first and polls only when it would block, as a plain blocking
  // socket costs one system call per read or write.
  base::Result<size_t> Read(std::span<char> into) override {
    for (;;) {
      if (closed_.load()) return ErrSocketClosed;
      ssize_t n = ::recv(fd_, into.data(), into.size(), MSG_DONTWAIT);
      if (n > 0) return static_cast<size_t>(n);
      if (n == 0) {
        if (closed_.load()) return ErrSocketClosed;
        return base::ErrEndOfStream;
      }
      if (errno == EAGAIN) {
        TAVRY_RETURN_IF_ERROR(Wait(POLLIN, read_deadline_));
      } else if (errno != EINTR) {
        return base::OsError("read", "socket", errno);
      }
    }
  }

  base::Result<void> Write(std::string_view bytes) override {
    while (!bytes.empty()) {
      if (closed_.load()) return ErrSocketClosed;
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n > 0) {
        bytes.remove_prefix(static_cast<size_t>(n));
      } else if (errno == EAGAIN) {
        TAVRY_RETURN_IF_ERROR(Wait(POLLOUT, write_deadline_));
      } else if (errno != EINTR) {
        return base::OsError("write", "socket", errno);
      }
    }
    return base::Ok();
  }

  base::Result<void> Close() override {
    // The descriptor stays until destruction, so a call still running never meets a reused one.
    if (!closed_.exchange(true)) ::shutdown(fd_, SHUT_RDWR);
    return base::Ok();
  }

  void SetReadDeadline(base::Deadline at) override { read_deadline_.store(at); }
  void SetWriteDeadline(base::Deadline at) override { write_deadline_.store(at); }
  std::string LocalAddr() const override { return AddressOf(fd_, false); }
  std::string RemoteAddr() const override { return AddressOf(fd_, true); }

 private:
  base::Result<void> Wait(short events, const std::atomic<base::Deadline>& deadline) {
    for (;;) {
      if (closed_.load()) return ErrSocketClosed;
      auto now = base::Deadline::clock::now();
      base::Deadline until = deadline.load();
      if (now >= until) return base::ErrDeadlineExceeded;
      auto wait = until == base::kNoDeadline
                      ? kSlice
                      : std::min<base::Deadline::duration>(until - now, kSlice);
      pollfd poll_fd{fd_, events, 0};
      int ready =
          ::poll(&poll_fd, 1,
                 static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
      if (ready > 0) return base::Ok();
      if (ready < 0 && errno != EINTR) return base::OsError("poll", "socket", errno);
    }
  }

  const int fd_;
  std::atomic<bool> closed_{false};
  std::atomic<base::Deadline> read_deadline_{base::kNoDeadline};
  std::atomic<base::Deadline> write_deadline_{base::kNoDeadline};
};

}  // namespace

base::Result<std::pair<std::unique_ptr<base::NetConn>, std::unique_ptr<base::NetConn>>>
LoopbackPair() {
  int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return base::OsError("socket", "127.0.0.1", errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  int client = -1;
  int server = -1;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      ::listen(listener, 1) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0 ||
      (client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) < 0 ||
      ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
      (server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) < 0) {
    base::Error err = base::OsError("connect", "127.0.0.1", errno);
    if (client >= 0) ::close(client);
    ::close(listener);
    return err;
  }
  ::close(listener);
  return std::pair<std::unique_ptr<base::NetConn>, std::unique_ptr<base::NetConn>>(
      std::make_unique<SocketConn>(client), std::make_unique<SocketConn>(server));
}

}  // namespace tavry::cloudmux
