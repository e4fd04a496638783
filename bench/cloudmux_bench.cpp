// Bytes from one device to another through multiplexed streams and a relay, over loopback TCP,
// beside baselines in the same run: the same bytes copied raw over one loopback TCP connection,
// and over two with a forwarding task between. One stream, and sixteen at once sharing the links.
// The same streams through the dev node, dialled over TCP and over a WebSocket, beside the raw
// copy over a dialled WebSocket.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloudmux/dialled_pair_test_util.h"
#include "cloudmux/fake_node_test_util.h"
#include "cloudmux/loopback_test_util.h"
#include "cloudmux/relay_test_util.h"
#include "cloudmux/session.h"
#include "cloudproto/services.h"
#include "devnode/node.h"
#include "stream_copy.h"
#include "wsconn/dial.h"

namespace {

using tavry::base::NetConn;
namespace cloudmux = tavry::cloudmux;
using tavry::bench::ReadAll;
using tavry::bench::WriteAll;

constexpr size_t kBytes = 64 << 20;
constexpr size_t kChunk = 65536;

// The transport of a benchmark's connections: 0 for plain sockets, so that the multiplexer's own
// cost shows apart from a transport's, 1 for the connections the program dials and a node accepts,
// 2 for the same over a WebSocket.
std::pair<std::unique_ptr<NetConn>, std::unique_ptr<NetConn>> Pair(int64_t transport) {
  using tavry::wsconn::Transport;
  auto pair = transport == 0   ? cloudmux::LoopbackPair()
              : transport == 1 ? cloudmux::DialledPair(Transport::kTcp)
                               : cloudmux::DialledPair(Transport::kWebSocket);
  if (!pair.ok()) std::abort();
  return std::move(*pair);
}

void Transports(benchmark::internal::Benchmark* bench) {
  bench->ArgName("dialled")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void BM_RawLoopback(benchmark::State& state) {
  auto [writer, reader] = Pair(state.range(0));
  std::string chunk(kChunk, 'b');
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    std::thread send([&] { WriteAll(*writer, kBytes, chunk); });
    ReadAll(*reader, kBytes, buffer);
    send.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_RawLoopback)->Apply(Transports);

// The same bytes raw over two loopback connections with a forwarding task between them: the
// hops the streams below take through their relay, without the frames.
void BM_RawForwarded(benchmark::State& state) {
  auto [writer, in] = Pair(state.range(0));
  auto [out, reader] = Pair(state.range(0));
  std::string chunk(kChunk, 'b');
  std::vector<char> buffer(kChunk);
  std::vector<char> between(kChunk);
  for (auto _ : state) {
    std::thread send([&] { WriteAll(*writer, kBytes, chunk); });
    std::thread forward([&] {
      for (size_t moved = 0; moved < kBytes;) {
        auto n = in->Read(between);
        if (!n.ok() || !out->Write(std::string_view(between.data(), *n)).ok()) std::abort();
        moved += *n;
      }
    });
    ReadAll(*reader, kBytes, buffer);
    send.join();
    forward.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}
BENCHMARK(BM_RawForwarded)->Apply(Transports);

// Two devices' sessions, each on its own loopback link to one relay, with `count` streams from
// the first to the second.
struct Devices {
  Devices(size_t count, int64_t transport) {
    auto [a_device, a_node] = Pair(transport);
    auto [b_device, b_node] = Pair(transport);
    std::vector<std::unique_ptr<NetConn>> links;
    links.push_back(std::move(a_node));
    links.push_back(std::move(b_node));
    relay = std::make_unique<cloudmux::TestRelay>(std::move(links));
    Connect(count, std::move(a_device), std::move(b_device));
  }

  // Through the dev node, both sessions dialled as the node client dials: "tcp" or "ws".
  Devices(size_t count, const std::string& transport) {
    tavry::devnode::Options options;
    options.ws_port = 0;
    auto started = tavry::devnode::Node::Start(options);
    if (!started.ok()) std::abort();
    node = std::move(*started);
    std::string address;
    for (const auto& [kind, host_port] : node->Addresses()) {
      if (kind == transport) address = kind + "://" + host_port + (kind == "ws" ? "/" : "");
    }
    Connect(count, DialLink(address), DialLink(address));
  }

  static std::unique_ptr<NetConn> DialLink(const std::string& address) {
    auto conn = tavry::wsconn::DialCloudMode(address, 'M');
    if (!conn.ok() || !tavry::cloudproto::MuxHelloExchange(**conn).ok()) std::abort();
    return std::move(*conn);
  }

  void Connect(size_t count, std::unique_ptr<NetConn> a_device, std::unique_ptr<NetConn> b_device) {
    sender = std::make_unique<cloudmux::Session>(std::move(a_device));
    receiver = std::make_unique<cloudmux::Session>(std::move(b_device));

    cloudmux::Name name{cloudmux::TestRendezvous(1), cloudmux::TestDevice(2)};
    if (!receiver
             ->Register(name.rendezvous, name.device,
                        [&](std::shared_ptr<cloudmux::Stream> stream) {
                          std::lock_guard lock(mu);
                          incoming.push_back(std::move(stream));
                          arrived.notify_all();
                        })
             .ok()) {
      std::abort();
    }
    // Registration and the first open travel on different links: retry until the relay knows.
    while (outgoing.size() < count) {
      auto stream = sender->Open(name.rendezvous, name.device, std::chrono::seconds(5));
      if (stream.ok()) outgoing.push_back(std::move(*stream));
    }
    std::unique_lock lock(mu);
    arrived.wait(lock, [&] { return incoming.size() == count; });
    receiver->Unregister(name.rendezvous, name.device);
  }

  // Members in this order: what the handler writes to outlives the receiver, and the sessions,
  // which may still write while closing, go before the relay's ends.
  std::mutex mu;
  std::condition_variable arrived;
  std::vector<std::shared_ptr<cloudmux::Stream>> incoming;
  std::unique_ptr<cloudmux::TestRelay> relay;
  std::unique_ptr<tavry::devnode::Node> node;
  std::unique_ptr<cloudmux::Session> sender;
  std::unique_ptr<cloudmux::Session> receiver;
  std::vector<std::shared_ptr<cloudmux::Stream>> outgoing;
};

void RunStreams(benchmark::State& state, Devices& devices) {
  const size_t count = devices.outgoing.size();
  const size_t each = kBytes / count;
  std::string chunk(kChunk, 'm');
  for (auto _ : state) {
    std::vector<std::thread> tasks;
    for (size_t i = 0; i < count; ++i) {
      tasks.emplace_back([&, i] { WriteAll(*devices.outgoing[i], each, chunk); });
      tasks.emplace_back([&, i] {
        std::vector<char> buffer(kChunk);
        ReadAll(*devices.incoming[i], each, buffer);
      });
    }
    for (auto& task : tasks) task.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * each * count));
}

void BM_MuxStreams(benchmark::State& state) {
  Devices devices(static_cast<size_t>(state.range(0)), state.range(1));
  RunStreams(state, devices);
}
BENCHMARK(BM_MuxStreams)
    ->ArgNames({"streams", "dialled"})
    ->ArgsProduct({{1, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// websocket 0: both links over TCP; 1: over WebSockets.
void BM_DevNodeStreams(benchmark::State& state) {
  Devices devices(static_cast<size_t>(state.range(0)), state.range(1) == 1 ? "ws" : "tcp");
  RunStreams(state, devices);
}
BENCHMARK(BM_DevNodeStreams)
    ->ArgNames({"streams", "websocket"})
    ->ArgsProduct({{1, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
