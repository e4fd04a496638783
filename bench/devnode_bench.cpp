// Bytes from one device to another through the development relay node, over loopback TCP and
// over WebSocket, beside the same bytes copied raw over one loopback TCP connection in the same
// run. One stream, and sixteen at once sharing the two devices' links.
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "cloudmux/session.h"
#include "cloudproto/services.h"
#include "devnode/node.h"
#include "stream_copy.h"
#include "wsconn/dial.h"

namespace {

namespace cloudmux = tavry::cloudmux;
namespace cp = tavry::cloudproto;
using tavry::bench::ReadAll;
using tavry::bench::WriteAll;

constexpr size_t kBytes = 64 << 20;
constexpr size_t kChunk = 65536;

void BM_RawLoopback(benchmark::State& state) {
  tavry::bench::CopyOverPlainSocket(state, kChunk, kBytes, kChunk, false);
}
BENCHMARK(BM_RawLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

std::unique_ptr<cloudmux::Session> Link(const std::string& address) {
  auto conn = tavry::wsconn::DialCloudMode(address, static_cast<char>(cp::Service::kMux));
  if (!conn.ok() || !cp::MuxHelloExchange(**conn).ok()) std::abort();
  return std::make_unique<cloudmux::Session>(std::move(*conn));
}

// The node and two devices' sessions, with `count` streams from the first to the second.
struct ThroughNode {
  ThroughNode(size_t count, bool websocket) {
    tavry::devnode::Options options;
    options.ws_port = 0;
    auto started = tavry::devnode::Node::Start(options);
    if (!started.ok()) std::abort();
    node = std::move(*started);
    std::string address;
    for (const auto& [transport, at] : node->Addresses()) {
      if (transport == (websocket ? "ws" : "tcp")) address = (websocket ? "ws://" : "tcp://") + at;
    }
    sender = Link(address);
    receiver = Link(address);
    cloudmux::Rendezvous rendezvous{};
    rendezvous.fill(1);
    cloudmux::DeviceID device{};
    device.fill(2);
    auto taken = [this](std::shared_ptr<cloudmux::Stream> stream) {
      std::lock_guard lock(mu);
      incoming.push_back(std::move(stream));
      arrived.notify_all();
    };
    if (!receiver->Register(rendezvous, device, taken).ok()) std::abort();
    // Registration and the first open travel on different links: retry until the node knows.
    while (outgoing.size() < count) {
      auto stream = sender->Open(rendezvous, device, std::chrono::seconds(5));
      if (stream.ok()) outgoing.push_back(std::move(*stream));
    }
    std::unique_lock lock(mu);
    arrived.wait(lock, [&] { return incoming.size() == count; });
  }

  // What the handler writes to outlives the receiver; the sessions go before the node.
  std::mutex mu;
  std::condition_variable arrived;
  std::vector<std::shared_ptr<cloudmux::Stream>> incoming;
  std::unique_ptr<tavry::devnode::Node> node;
  std::unique_ptr<cloudmux::Session> sender;
  std::unique_ptr<cloudmux::Session> receiver;
  std::vector<std::shared_ptr<cloudmux::Stream>> outgoing;
};

void BM_ThroughNode(benchmark::State& state) {
  const auto count = static_cast<size_t>(state.range(0));
  ThroughNode devices(count, state.range(1) != 0);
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
BENCHMARK(BM_ThroughNode)
    ->ArgNames({"streams", "websocket"})
    ->ArgsProduct({{1, 16}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
