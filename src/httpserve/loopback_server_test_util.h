// For tests only: a web server on a loopback address whose answers a handler makes, remembering
// every target it was asked for.
//
//   LoopbackServer site([](const HttpRequest& r) { return HttpResponse::Text(200, "hi"); });
//   Fetch(site.Url("/"));   // site.Hits() == {"/"}
//
// Thread safety: Hits may be called from any thread; the handler runs on the connections' tasks.
#ifndef TAVRY_HTTPSERVE_LOOPBACK_SERVER_TEST_UTIL_H_
#define TAVRY_HTTPSERVE_LOOPBACK_SERVER_TEST_UTIL_H_

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/mutex.h"
#include "base/os_error.h"
#include "httpserve/server.h"

namespace tavry::httpserve {

class LoopbackServer {
 public:
  using Pages = std::function<HttpResponse(const HttpRequest&)>;

  // `ip` is "127.0.0.1" or "::1"; `port` 0 for any free one. ok() is false when it is taken.
  explicit LoopbackServer(Pages pages, const std::string& ip = "127.0.0.1", uint16_t port = 0)
      : ip_(ip), server_([this, pages = std::move(pages)](const HttpRequest& r) {
          {
            base::MutexLock l(mu_);
            hits_.push_back(r.target);
          }
          return pages(r);
        }) {
    bool v6 = ip.find(':') != std::string::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage at{};
    socklen_t len = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
    if (v6) {
      auto* a = reinterpret_cast<sockaddr_in6*>(&at);
      a->sin6_family = AF_INET6;
      a->sin6_port = htons(port);
      ::inet_pton(AF_INET6, ip.c_str(), &a->sin6_addr);
    } else {
      auto* a = reinterpret_cast<sockaddr_in*>(&at);
      a->sin_family = AF_INET;
      a->sin_port = htons(port);
      ::inet_pton(AF_INET, ip.c_str(), &a->sin_addr);
    }
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ok_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&at), len) == 0 && ::listen(fd_, 64) == 0;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len);
    port_ = ntohs(v6 ? reinterpret_cast<sockaddr_in6*>(&at)->sin6_port
                     : reinterpret_cast<sockaddr_in*>(&at)->sin_port);
    if (ok_) {
      loop_ = std::thread([this] {
        server_.Serve([this]() -> base::Result<int> {
          int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
          if (c < 0) return base::OsError("accept", "test server", errno);
          return c;
        });
      });
    }
  }
  ~LoopbackServer() {
    ::shutdown(fd_, SHUT_RDWR);
    if (loop_.joinable()) loop_.join();
    server_.Stop();
    ::close(fd_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool ok() const { return ok_; }
  uint16_t port() const { return port_; }
  std::string Origin() const {
    std::string host = ip_.find(':') != std::string::npos ? "[" + ip_ + "]" : ip_;
    return "http://" + host + ":" + std::to_string(port_);
  }
  std::string Url(const std::string& path) const { return Origin() + path; }
  std::vector<std::string> Hits() {
    base::MutexLock l(mu_);
    return hits_;
  }

 private:
  std::string ip_;
  base::Mutex mu_;
  std::vector<std::string> hits_ ABSL_GUARDED_BY(mu_);
  Server server_;
  int fd_ = -1;
  bool ok_ = false;
  uint16_t port_ = 0;
  std::thread loop_;
};

}  // namespace tavry::httpserve

#endif  // TAVRY_HTTPSERVE_LOOPBACK_SERVER_TEST_UTIL_H_
