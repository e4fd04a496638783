// The server over socket pairs: keep-alive, the caps on headers and bodies, the idle limit, and
// a stop that lets an answer in flight go out.
#include "httpserve/server.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <latch>
#include <thread>

#include "httpserve/parse.h"

namespace tavry::httpserve {
namespace {

// The client's end of a connection the server adopted.
class Peer {
 public:
  explicit Peer(Server& s) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    fd_ = fds[0];
    s.Adopt(fds[1]);
  }
  ~Peer() { ::close(fd_); }
  void Send(std::string_view bytes) {
    while (!bytes.empty()) {
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }
  // Everything up to and including the next answer's body (Content-Length framed), or what came
  // before the server closed.
  std::string Answer() {
    for (;;) {
      size_t head = got_.find("\r\n\r\n");
      if (head != std::string::npos) {
        size_t at = got_.find("Content-Length: ");
        size_t len = at < head ? std::stoul(got_.substr(at + 16)) : 0;
        if (got_.size() >= head + 4 + len) {
          std::string one = got_.substr(0, head + 4 + len);
          got_.erase(0, one.size());
          return one;
        }
      }
      char buf[4096];
      ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return std::exchange(got_, "");
      got_.append(buf, static_cast<size_t>(n));
    }
  }
  // True once the server closed its end.
  bool Closed() {
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }

 private:
  int fd_ = -1;
  std::string got_;
};

HttpResponse Echo(const HttpRequest& r) {
  return HttpResponse::Text(200,
                            r.method + " " + r.target + " " +
                                (r.body_too_large ? "too-large" : std::to_string(r.body.size())));
}

TEST(HttpServer, KeepsTheConnectionForManyRequests) {
  Server s(Echo);
  Peer p(s);
  for (int i = 0; i < 3; ++i) {
    p.Send("POST /x?" + std::to_string(i) +
           " HTTP/1.1\r\nHost: tavry\r\nContent-Length: 3\r\n\r\nabc");
    std::string a = p.Answer();
    EXPECT_NE(a.find("200 OK"), std::string::npos) << a;
    EXPECT_NE(a.find("POST /x?" + std::to_string(i) + " 3\n"), std::string::npos) << a;
  }
  p.Send("GET / HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_NE(p.Answer().find("GET / 0"), std::string::npos);
  EXPECT_TRUE(p.Closed());
}

TEST(HttpServer, CapsHeadersAndBodies) {
  Limits small;
  small.body_bytes = 10;
  Server s(Echo, small);
  {
    Peer p(s);
    p.Send("POST /big HTTP/1.1\r\nContent-Length: 11\r\n\r\n01234567890");
    EXPECT_NE(p.Answer().find("POST /big too-large"), std::string::npos);
    EXPECT_TRUE(p.Closed());
  }
  {
    // Past the socket buffers: dropped as it is read, the answer still comes.
    Peer p(s);
    p.Send("POST /big HTTP/1.1\r\nContent-Length: 3000000\r\n\r\n" + std::string(3000000, 'x'));
    EXPECT_NE(p.Answer().find("POST /big too-large"), std::string::npos);
  }
  {
    Peer p(s);
    p.Send(
        "POST /chunks HTTP/1.1\r\nTransfer-Encoding: "
        "chunked\r\n\r\n6\r\n012345\r\n6\r\n012345\r\n0\r\n\r\n");
    EXPECT_NE(p.Answer().find("POST /chunks too-large"), std::string::npos);
  }
  {
    Peer p(s);
    p.Send("GET / HTTP/1.1\r\nX-Long: " + std::string(17 * 1024, 'a') + "\r\n\r\n");
    EXPECT_EQ(p.Answer(), "");
  }
  {
    Peer p(s);
    p.Send("POST /ok HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n");
    EXPECT_NE(p.Answer().find("100 Continue"), std::string::npos);
    p.Send("0123456789");
    EXPECT_NE(p.Answer().find("POST /ok 10"), std::string::npos);
  }
}

// The admission answers from the head alone; a body it refused is read and dropped, so a client
// still sending meets the answer, and what it held is let go once the answer is out.
TEST(HttpServer, AdmissionAnswersBeforeTheBodyAndHoldsUntilTheAnswer) {
  std::atomic<int> held{0};
  Server s(Echo, {}, [&](const HttpRequest& head, std::shared_ptr<void>& hold) {
    if (head.Path() == "/refused") return std::optional(HttpResponse::Text(403, "no"));
    ++held;
    hold = std::shared_ptr<void>(&held, [](void* h) { --*static_cast<std::atomic<int>*>(h); });
    return std::optional<HttpResponse>();
  });
  {
    Peer p(s);
    std::string body(3 << 20, 'x');  // past the socket buffers: the server must read it
    p.Send("POST /refused HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
           body);
    std::string a = p.Answer();
    EXPECT_NE(a.find("403 Forbidden"), std::string::npos) << a.substr(0, 100);
    EXPECT_TRUE(p.Closed());
  }
  Peer p(s);
  p.Send("POST /in HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc");
  EXPECT_NE(p.Answer().find("POST /in 3"), std::string::npos);
  p.Send("GET /in HTTP/1.1\r\nConnection: close\r\n\r\n");
  EXPECT_NE(p.Answer().find("GET /in 0"), std::string::npos);
  EXPECT_TRUE(p.Closed());
  EXPECT_EQ(held, 0);
}

TEST(HttpServer, ClosesIdleAndSlowConnections) {
  Limits quick;
  quick.idle = std::chrono::milliseconds(50);
  quick.header = std::chrono::milliseconds(50);
  Server s(Echo, quick);
  Peer idle(s);
  EXPECT_TRUE(idle.Closed());
  Peer slow(s);
  slow.Send("GET / HTTP/1.1\r\n");
  EXPECT_TRUE(slow.Closed());
}

TEST(HttpServer, StopLetsTheAnswerInFlightGoOut) {
  std::latch entered(1);
  std::atomic<bool> saw_stop{false};
  Server s([&](const HttpRequest& r) {
    entered.count_down();
    std::mutex mu;
    std::condition_variable_any cv;
    std::unique_lock lock(mu);
    cv.wait(lock, r.stop, [] { return false; });
    saw_stop = r.stop.stop_requested();
    return HttpResponse::Text(200, "late");
  });
  Peer busy(s);
  Peer waiting(s);
  busy.Send("GET / HTTP/1.1\r\n\r\n");
  entered.wait();
  s.Stop();
  EXPECT_TRUE(saw_stop);
  std::string a = busy.Answer();
  EXPECT_NE(a.find("late"), std::string::npos);
  EXPECT_NE(a.find("Connection: close"), std::string::npos);
  EXPECT_TRUE(waiting.Closed());
  // Nothing is taken after the stop.
  Peer after(s);
  EXPECT_TRUE(after.Closed());
}

TEST(ParseRequest, RoundTrips) {
  std::string bytes =
      "POST /v1/tools/search?q=a%20b HTTP/1.1\r\nHost: tavry\r\nX-Tavry-Run: r1\r\n"
      "Transfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n";
  auto r = ParseRequest(bytes);
  ASSERT_TRUE(r.ok()) << r.error().Text();
  EXPECT_EQ(r->body, "abc");
  EXPECT_EQ(r->Header("x-tavry-run"), "r1");
  EXPECT_EQ(r->Query("q"), "a b");
  auto again = ParseRequest(FormatRequest(*r));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->target, r->target);
  EXPECT_EQ(again->body, r->body);
  EXPECT_FALSE(ParseRequest("GET / HTTP/1.1\r\n").ok());
  EXPECT_TRUE(ParseRequest("POST / HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n")->body_too_large);
}

}  // namespace
}  // namespace tavry::httpserve
