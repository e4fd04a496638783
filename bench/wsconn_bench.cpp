// The same bytes one way over one loopback connection of each relay transport: plain TCP, a
// WebSocket (binary messages, masked as a client sends them) and TLS 1.3, beside a plain blocking
// socket copy without the connection layer, all in the same run. Writes of 65,549 bytes are a
// full multiplexer frame; writes of 1,024 bytes show the cost per call.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "stream_copy.h"
#include "wsconn/dial.h"
#include "wsconn/listener.h"
#include "wsconn/test_pki_test_util.h"
#include "wsconn/tls_config.h"

namespace {

namespace wsconn = tavry::wsconn;
using tavry::base::NetConn;

constexpr size_t kBytes = 64 << 20;

using Pair = std::pair<std::unique_ptr<NetConn>, std::unique_ptr<NetConn>>;

// A dialled connection and the server's end of it.
Pair Connect(wsconn::Transport transport, const std::string& scheme,
             std::shared_ptr<boost::asio::ssl::context> tls) {
  auto listener = wsconn::Listener::Listen("127.0.0.1:0", transport, std::move(tls));
  if (!listener.ok()) std::abort();
  std::unique_ptr<NetConn> server;
  std::thread accept([&] {
    auto incoming = (*listener)->Accept();
    if (!incoming.ok()) std::abort();
    auto conn = std::move(*incoming).Open();
    if (!conn.ok()) std::abort();
    server = std::move(*conn);
  });
  std::string host = transport == wsconn::Transport::kTls ? "localhost" : "127.0.0.1";
  auto client = wsconn::DialCloud(scheme + host + ":" + std::to_string((*listener)->port()));
  if (!client.ok()) std::abort();
  accept.join();
  return {std::move(*client), std::move(server)};
}

void Run(benchmark::State& state, NetConn& writer, NetConn& reader) {
  std::string chunk(static_cast<size_t>(state.range(0)), 'b');
  std::vector<char> buffer(1 << 20);
  size_t total = (kBytes + chunk.size() - 1) / chunk.size() * chunk.size();
  for (auto _ : state) {
    std::thread send([&] {
      for (size_t sent = 0; sent < total; sent += chunk.size()) {
        if (!writer.Write(chunk).ok()) std::abort();
      }
    });
    for (size_t got = 0; got < total;) {
      auto n = reader.Read(buffer);
      if (!n.ok()) std::abort();
      got += *n;
    }
    send.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_PlainSocket(benchmark::State& state) {
  tavry::bench::CopyOverPlainSocket(state, static_cast<size_t>(state.range(0)), kBytes, 1 << 20,
                                    true);
}

void BM_Tcp(benchmark::State& state) {
  auto [client, server] = Connect(wsconn::Transport::kTcp, "tcp://", nullptr);
  Run(state, *client, *server);
}

void BM_WebSocket(benchmark::State& state) {
  auto [client, server] = Connect(wsconn::Transport::kWebSocket, "ws://", nullptr);
  Run(state, *client, *server);
}

void BM_Tls(benchmark::State& state) {
  wsconn::TestPki pki;
  setenv("TAVRY_CLOUD_CA", pki.ca.c_str(), 1);
  auto tls = wsconn::ServerTlsContext(pki.node_cert, pki.node_key);
  if (!tls.ok()) std::abort();
  auto [client, server] = Connect(wsconn::Transport::kTls, "tls://", *tls);
  Run(state, *client, *server);
  unsetenv("TAVRY_CLOUD_CA");
}

BENCHMARK(BM_PlainSocket)->Arg(65549)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tcp)->Arg(65549)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebSocket)->Arg(65549)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Tls)->Arg(65549)->Arg(1024)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
