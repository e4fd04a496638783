// The capture endpoint on loopback, against a baseline in the same run:
// - BM_PostCapture50MiB: a wire capture of 50 MiB posted to "/capture" with its token, timed up to
//   the start of its import (the import answers at once): the connection, the body read and
//   checked against the limits, and the capture decoded; baseline BM_RawTcpCopy50MiB: the same
//   bytes written to a loopback TCP server that reads them and answers one byte.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "captureserver/endpoint.h"
#include "captureserver/loopback_test_util.h"
#include "webcapture/wire_builder_test_util.h"

namespace {

namespace cs = tavry::captureserver;
namespace wc = tavry::webcapture;

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";

const std::string& Body() {
  static const std::string* body = [] {
    wc::Capture c;
    c.url = "https://example.com/docs/guide.html";
    c.title = "Guide";
    c.width = 1280;
    // 25 strips of 1.5 MiB: 50 MiB of base64.
    for (int i = 0; i < 25; ++i) c.strips.push_back({wc::testing::PngOfSize(1'572'864), 800});
    return new std::string(wc::testing::WireText(c));
  }();
  return *body;
}

void BM_PostCapture50MiB(benchmark::State& state) {
  cs::EndpointOptions o;
  o.token = kToken;
  o.port = 0;
  o.import = [](wc::Capture c) -> tavry::base::Result<std::string> {
    if (c.strips.empty()) return tavry::base::Error::New("no strips");
    return std::string("Guide.svg");
  };
  auto ep = cs::Endpoint::Start(std::move(o));
  if (!ep.ok()) {
    state.SkipWithError(ep.error().Text().c_str());
    return;
  }
  const std::string& body = Body();
  for (auto _ : state) {
    cs::testing::Answer a =
        cs::testing::Send((*ep)->port(), "POST", "/capture", body, {{"X-Tavry-Capture", kToken}});
    if (a.status != 200) state.SkipWithError(a.body.c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_PostCapture50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RawTcpCopy50MiB(benchmark::State& state) {
  const std::string& body = Body();
  int ln = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  if (::bind(ln, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(ln, 8) != 0 ||
      ::getsockname(ln, reinterpret_cast<sockaddr*>(&at), &len) != 0) {
    state.SkipWithError("no listener");
    return;
  }
  std::thread server([&] {
    std::string got(1 << 16, '\0');
    for (;;) {
      int c = ::accept(ln, nullptr, nullptr);
      if (c < 0) return;
      size_t left = body.size();
      while (left > 0) {
        ssize_t n = ::recv(c, got.data(), std::min(left, got.size()), 0);
        if (n <= 0) break;
        left -= static_cast<size_t>(n);
      }
      (void)!::send(c, "k", 1, MSG_NOSIGNAL);
      ::close(c);
    }
  });
  for (auto _ : state) {
    int c = ::socket(AF_INET, SOCK_STREAM, 0);
    if (::connect(c, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      state.SkipWithError("no connection");
      break;
    }
    for (size_t sent = 0; sent < body.size();) {
      ssize_t n = ::send(c, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<size_t>(n);
    }
    char k;
    (void)!::recv(c, &k, 1, 0);
    ::close(c);
  }
  ::shutdown(ln, SHUT_RDWR);
  ::close(ln);
  server.join();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_RawTcpCopy50MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
