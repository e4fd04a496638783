// A whole device pairing through the dev node over TLS (the host's slot, the joiner's dial, the
// host's accepting dial, the exchange, the person set handed over and both devices' files
// written), beside a baseline in the same run: two TLS connects to the same node, each with one
// round trip (the host's slot read, and a join the node turns down).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/clock.h"
#include "base/crypto.h"
#include "bench_dir.h"
#include "cloudproto/pairing.h"
#include "cloudproto/service_codes.h"
#include "devnode/devnode_process_test_util.h"
#include "identity/device_pairing.h"
#include "identity/identity.h"
#include "wsconn/dial.h"
#include "wsconn/test_pki_test_util.h"

namespace {

using namespace tavry;

// The node and its certificate for the whole run.
struct Node {
  wsconn::TestPki pki;
  devnode::testing::TlsNode tls = devnode::testing::StartTlsNode(pki);
  const std::string& address = tls.address;
};

Node& TheNode() {
  static Node* node = new Node;
  return *node;
}

// A person on a device: an identity folder with one root.
struct Person {
  BenchDir dir;
  std::shared_ptr<reconcile::PersonContext> person =
      std::make_shared<reconcile::PersonContext>(dir.path());
  Person() {
    std::array<uint8_t, 32> root;
    base::RandomBytes(root);
    (void)identity::AdoptRootsAt(dir.path() + "/user.json",
                                 {{base::ToSecret(root), base::NowUnixMillis()}});
  }
};

void BM_PairThroughTheNode(benchmark::State& state) {
  Node& node = TheNode();
  Person a;
  identity::DevicePairings hosts(a.person);
  for (auto _ : state) {
    state.PauseTiming();
    auto b = std::make_unique<Person>();
    state.ResumeTiming();
    auto code = hosts.StartAt(node.address, {});
    if (!code.ok()) {
      state.SkipWithError(code.error().Text().c_str());
      break;
    }
    auto joined = identity::PairDeviceViaCloud(*b->person, node.address, *code, "bench");
    if (!joined.ok()) {
      state.SkipWithError(joined.error().Text().c_str());
      break;
    }
    state.PauseTiming();
    b.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PairThroughTheNode)->Unit(benchmark::kMillisecond);

void BM_TwoTlsConnectsOneRoundTripEach(benchmark::State& state) {
  Node& node = TheNode();
  for (auto _ : state) {
    auto host = wsconn::DialCloudMode(node.address, char(cloudproto::Service::kPairHost));
    if (!host.ok() || !cloudproto::ReadPairHost(**host).ok()) {
      state.SkipWithError("no slot");
      break;
    }
    auto join = wsconn::DialCloudMode(node.address, char(cloudproto::Service::kPairJoin));
    if (!join.ok() || cloudproto::JoinPairing(**join, "NOSUCH").ok()) {
      state.SkipWithError("the join was not turned down");
      break;
    }
    (void)(*host)->Close();
    (void)(*join)->Close();
  }
}
BENCHMARK(BM_TwoTlsConnectsOneRoundTripEach)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
