// The organisation chain's reads at an in-process loopback dev node, each beside its baseline in
// the same run: VerifiedChain of 100 generations against the chain check of the same records in
// memory plus one bare exchange that carries them (at most 1.2x), and PutNodeChain of a chain the
// node holds already against its one read (it sends no put: the node counts them).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "cloudproto/bucket_records.h"
#include "devnode/node.h"
#include "orgs/list_call.h"
#include "orgs/node_chain.h"
#include "orgs/realm_chain_test_util.h"
#include "orgs/verified_chain.h"

namespace {

using namespace tavry;

constexpr uint32_t kGenerations = 100;

struct Held {
  orgs::TestChain chain{orgs::FoundingOf("bench"), kGenerations};
  std::unique_ptr<devnode::Node> node = std::move(*devnode::Node::Start(devnode::Options{}));
  vsync::NodeRef ref{"tcp://" + node->Addresses().front().second, 0};

  Held() {
    for (const gob::Bytes& json : chain.Json()) (void)node->lists().PutRecord(chain.list(), json);
  }
  uint64_t Puts() const { return node->counters().BucketRequests("list-chain-put"); }
};

Held& TheChain() {
  static Held* held = new Held;  // lives for the run
  return *held;
}

void BM_VerifiedChain(benchmark::State& state) {
  Held& h = TheChain();
  for (auto _ : state) {
    auto read = orgs::VerifiedChain(h.ref, kGenerations - 1, nullptr, h.chain.list());
    if (!read.ok()) state.SkipWithError(read.error().Text().c_str());
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_VerifiedChain)->Unit(benchmark::kMillisecond);

void BM_VerifiedChain_Baseline(benchmark::State& state) {
  Held& h = TheChain();
  cloudproto::BlobReq req{.kind = "list-chain-get"};
  req.list.assign(h.chain.list().begin(), h.chain.list().end());
  for (auto _ : state) {
    auto link = orgs::ListLink::Dial(h.ref);
    if (!link.ok()) state.SkipWithError(link.error().Text().c_str());
    auto resp = link->Exchange(req);
    benchmark::DoNotOptimize(resp);
    auto chain = vsync::VerifyRealmChain(h.chain.records);
    benchmark::DoNotOptimize(chain);
  }
}
BENCHMARK(BM_VerifiedChain_Baseline)->Unit(benchmark::kMillisecond);

void BM_PutNodeChainUnchanged(benchmark::State& state) {
  Held& h = TheChain();
  const uint64_t puts = h.Puts();
  for (auto _ : state) {
    auto put = orgs::PutNodeChain(h.ref, h.chain.records, h.chain.list());
    if (!put.ok()) state.SkipWithError(put.error().Text().c_str());
  }
  if (h.Puts() != puts) state.SkipWithError("an unchanged chain was put again");
  state.counters["puts"] = double(h.Puts() - puts);
}
BENCHMARK(BM_PutNodeChainUnchanged)->Unit(benchmark::kMillisecond);

void BM_PutNodeChainUnchanged_Baseline(benchmark::State& state) {
  Held& h = TheChain();
  for (auto _ : state) {
    auto read = orgs::NodeChain(h.ref, h.chain.list());
    if (!read.ok()) state.SkipWithError(read.error().Text().c_str());
    benchmark::DoNotOptimize(read);
  }
}
BENCHMARK(BM_PutNodeChainUnchanged_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
