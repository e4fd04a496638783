// Device sessions through the development relay node (in this process, over loopback TCP), each
// beside its baseline in the same run and over the same node: the record layer's throughput
// against the same bytes on the bare multiplexed stream it runs on (also written in pieces of a
// sealed record's size, which the stream sends as two frames, as it does each record), and a
// request's round trip (a ping answered) against a raw echo of as many bytes on a stream of its
// own. Round trips report their median as "p50_us".
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "cloudmux/fake_node_test_util.h"
#include "cloudmux/session.h"
#include "devnode/devnode_process_test_util.h"
#include "devnode/node.h"
#include "stream_copy.h"
#include "vsync/session/node_session_test_util.h"
#include "vsync/session/secure_channel.h"
#include "vsync/session/session_test_util.h"

namespace {

using namespace tavry;
namespace cloudmux = tavry::cloudmux;
using bench::ReadAll;
using bench::WriteAll;

constexpr size_t kBytes = 64 << 20;
constexpr size_t kChunk = 65536;

std::unique_ptr<devnode::Node> StartNode() {
  auto node = devnode::Node::Start(devnode::Options{});
  if (!node.ok()) std::abort();
  return std::move(*node);
}

std::string TcpAddress(const devnode::Node& node) {
  for (const auto& [transport, at] : node.Addresses()) {
    if (transport == "tcp") return "tcp://" + at;
  }
  std::abort();
}

// One stream from one device's link to another's through the node.
struct StreamPair {
  explicit StreamPair(const std::string& address)
      : sender(devnode::testing::Link(address)), receiver(devnode::testing::Link(address)) {
    const cloudmux::Name name{cloudmux::TestRendezvous(1), cloudmux::TestDevice(2)};
    auto arrived = incoming_promise.get_future();
    auto handler = [this](std::shared_ptr<cloudmux::Stream> stream) {
      incoming_promise.set_value(std::move(stream));
    };
    if (!sender || !receiver || !receiver->Register(name.rendezvous, name.device, handler).ok() ||
        !devnode::testing::Settle(*receiver, name.rendezvous)) {
      std::abort();
    }
    auto stream = sender->Open(name.rendezvous, name.device, std::chrono::seconds(10));
    if (!stream.ok()) std::abort();
    outgoing = std::move(*stream);
    incoming = arrived.get();
  }

  // What the handler writes to outlives the receiver.
  std::promise<std::shared_ptr<cloudmux::Stream>> incoming_promise;
  std::unique_ptr<cloudmux::Session> sender;
  std::unique_ptr<cloudmux::Session> receiver;
  std::shared_ptr<cloudmux::Stream> outgoing;
  std::shared_ptr<cloudmux::Stream> incoming;
};

// Copies kBytes from `out` to `in` in writes of `write` and reads of kChunk.
void Copy(benchmark::State& state, base::Conn& out, base::Conn& in, size_t write = kChunk) {
  std::string chunk(write, 'r');
  std::vector<char> buffer(kChunk);
  for (auto _ : state) {
    std::thread send([&] { WriteAll(out, kBytes, chunk); });
    ReadAll(in, kBytes, buffer);
    send.join();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBytes));
}

void BM_BareStream(benchmark::State& state) {
  auto node = StartNode();
  StreamPair pair(TcpAddress(*node));
  Copy(state, *pair.outgoing, *pair.incoming);
}
BENCHMARK(BM_BareStream)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_BareStreamRecordWrites(benchmark::State& state) {
  auto node = StartNode();
  StreamPair pair(TcpAddress(*node));
  Copy(state, *pair.outgoing, *pair.incoming, kChunk + 20);
}
BENCHMARK(BM_BareStreamRecordWrites)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

void BM_RecordLayer(benchmark::State& state) {
  auto node = StartNode();
  StreamPair pair(TcpAddress(*node));
  vsync::Handshake h;
  h.ni.fill(1);
  h.nr.fill(2);
  h.proven.key = vsync::testing::FilledKey(3);
  vsync::SecureStream dialler(*pair.outgoing, /*initiator=*/true, h);
  vsync::SecureStream server(*pair.incoming, /*initiator=*/false, h);
  Copy(state, dialler, server);
}
BENCHMARK(BM_RecordLayer)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

// Each iteration's time is taken on its own; the median goes out as a counter.
template <typename F>
void RoundTrips(benchmark::State& state, F once) {
  std::vector<double> micros;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    once();
    micros.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  if (micros.empty()) return;
  std::nth_element(micros.begin(), micros.begin() + micros.size() / 2, micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
}

// About the bytes a ping and its answer take as session records.
constexpr size_t kEchoBytes = 48;

void BM_RawEcho(benchmark::State& state) {
  auto node = StartNode();
  StreamPair pair(TcpAddress(*node));
  std::thread echo([&] {
    std::vector<char> buffer(kChunk);
    while (auto n = pair.incoming->Read(buffer)) {
      if (!pair.incoming->Write(std::string_view(buffer.data(), *n)).ok()) break;
    }
  });
  std::string message(kEchoBytes, 'e');
  std::string back(kEchoBytes, '\0');
  RoundTrips(state, [&] {
    if (!pair.outgoing->Write(message).ok() || !base::ReadFull(*pair.outgoing, back).ok()) {
      std::abort();
    }
  });
  (void)pair.outgoing->Close();
  (void)pair.incoming->Close();
  echo.join();
}
BENCHMARK(BM_RawEcho)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SessionRequest(benchmark::State& state) {
  auto node = StartNode();
  std::string address = TcpAddress(*node);
  vsync::testing::TwoDevices devices;
  cloudproto::Rendezvous rendezvous{};
  rendezvous.fill(3);
  vsync::testing::NodeDevice a(address, rendezvous, devices.a);
  vsync::testing::NodeDevice b(address, rendezvous, devices.b);
  auto session = a.Dial(b.id(), devices.a->HomeScope());
  if (!a.linked() || !b.linked() || !session.ok()) std::abort();
  RoundTrips(state, [&] {
    if (!vsync::testing::Ping(**session).ok()) std::abort();
  });
}
BENCHMARK(BM_SessionRequest)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
