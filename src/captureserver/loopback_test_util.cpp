/*
 * Gives tests a loopback interface of their own and an HTTP client to use on it. A successful
 * EnterPrivateNetwork sets a flag for the whole process, and EndpointPort reads that flag, so the
 * namespace has to be entered before the port is asked for. Send opens one blocking connection per
 * call and turns exceptions into an Answer with status 0. RunOutput runs a child process to its
 * end and collects what it prints.
 */
#include "captureserver/loopback_test_util.h"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstring>

#include "captureserver/endpoint.h"

namespace tavry::captureserver::testing {
namespace {

bool private_network = false;

}  // namespace

bool EnterPrivateNetwork() {
  if (private_network) return true;
  if (::geteuid() != 0 || ::unshare(CLONE_NEWNET) != 0) return false;
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ifreq ifr{};
  // ifr starts zeroed, so copying at most IFNAMSIZ - 1 bytes leaves the name terminated.
  std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
  bool up = fd >= 0 && ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
  // A new namespace starts with its loopback down. The flags were read first, so that IFF_UP is
  // added to those already set instead of replacing them.
  ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
  up = up && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
  if (fd >= 0) ::close(fd);
  private_network = up;
  return up;
}

uint16_t EndpointPort() { return private_network ? kPort : 0; }

std::string Answer::Header(const std::string& name) const {
  for (const auto& [n, v] : headers) {
    if (::strcasecmp(n.c_str(), name.c_str()) == 0) return v;
  }
  return "";
}

Answer Send(uint16_t port, const std::string& method, const std::string& target,
            const std::string& body, const Headers& headers) {
  namespace asio = boost::asio;
  namespace http = boost::beast::http;
  Answer out;
  try {
    asio::io_context io;
    asio::ip::tcp::socket socket(io);
    socket.connect({asio::ip::make_address("127.0.0.1"), port});
    // Written by hand, so that a large body is sent from the caller's text without a copy.
    std::string head = method + " " + target + " HTTP/1.1\r\n";
    bool has_host = false;
    for (const auto& [n, v] : headers) {
      has_host = has_host || ::strcasecmp(n.c_str(), "host") == 0;
      head += n + ": " + v + "\r\n";
    }
    if (!has_host) head += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!body.empty() || method == "POST") {
      head += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    head += "\r\n";
    // Head and body go out as one gathered write; an empty body just adds a buffer of length zero.
    std::array<asio::const_buffer, 2> out_bytes{asio::buffer(head), asio::buffer(body)};
    asio::write(socket, out_bytes);
    boost::beast::flat_buffer buf;
    http::response_parser<http::string_body> p;
    // Without this, a response larger than the parser's default limit would end as an error
    // instead of an answer.
    p.body_limit(std::numeric_limits<uint64_t>::max());
    http::read(socket, buf, p);
    auto& res = p.get();
    out.status = static_cast<int>(res.result_int());
    for (const auto& f : res) out.headers.emplace_back(f.name_string(), f.value());
    out.body = res.body();
  } catch (const std::exception& e) {
    out.status = 0;
    out.body = e.what();
  }
  return out;
}

std::string RunOutput(const std::vector<std::string>& argv) {
  int pipefd[2];
  if (::pipe(pipefd) != 0) return "";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(pipefd[1], 1);
    // The browser's complaints about the missing system bus say nothing about the test.
    int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, 2);
    ::close(pipefd[0]);
    ::close(pipefd[1]);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(pipefd[1]);
  // read returns 0 only once every copy of the write end is closed, which is why the parent closes
  // its own first. Draining the pipe before waitpid matters too: a child that prints more than the
  // pipe holds would otherwise block while the parent waits for it.
  std::string out;
  char chunk[4096];
  for (ssize_t n; (n = ::read(pipefd[0], chunk, sizeof chunk)) > 0;) {
    out.append(chunk, static_cast<size_t>(n));
  }
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return out;
}

}  // namespace tavry::captureserver::testing
