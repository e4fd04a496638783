// A share link's envelope through the development relay node over loopback TCP: put at the
// link's bucket and fetched back for the link text (the envelope sealed and opened, the bucket
// named from the link's secret, one dial for each), beside a bare put and get of the same
// sealed bytes by clients dialled the same way in the same run. The password's stretching is
// left out of both: it is slow by design and the same for a link with or without an envelope.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "devnode/node.h"
#include "envelopes/envelope_node.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "vsync/sharelink/link_envelope.h"
#include "vsync/sharelink/link_seal.h"
#include "vsync/sharelink/link_test_util.h"

namespace {

namespace envelopes = tavry::envelopes;
namespace vsync = tavry::vsync;
using tavry::reconcile::CloudBlobPeer;

struct Setup {
  Setup() {
    auto started = tavry::devnode::Node::Start(tavry::devnode::Options{});
    if (!started.ok()) std::abort();
    node = std::move(*started);
    address = "tcp://" + node->Addresses().front().second;
    full = vsync::testing::FullScopeBody();
    full.node.clear();
    stub = vsync::testing::PointerBody();
    stub.node.clear();
    stub.founder = full.founder;
    text = *vsync::SealLink("pw", stub);
    secret = *vsync::LinkSecret(text);
  }
  std::unique_ptr<tavry::devnode::Node> node;
  std::string address, text;
  vsync::LinkBody full, stub;
  tavry::base::Key32 secret;
};

Setup& TheSetup() {
  static Setup* setup = new Setup();
  return *setup;
}

void BM_MintAndFetch(benchmark::State& state) {
  Setup& s = TheSetup();
  for (auto _ : state) {
    if (!envelopes::PutEnvelope(s.address, s.full, s.secret, s.stub.envelope_key, nullptr).ok()) {
      state.SkipWithError("put");
      break;
    }
    auto got = envelopes::FetchEnvelope(s.text, s.address, s.stub, 0);
    if (!got.ok()) {
      state.SkipWithError("fetch");
      break;
    }
    benchmark::DoNotOptimize(got->key);
  }
}
BENCHMARK(BM_MintAndFetch)->Unit(benchmark::kMicrosecond);

void BM_MintAndFetch_Baseline(benchmark::State& state) {
  Setup& s = TheSetup();
  const auto sealed = *vsync::SealEnvelope(s.full, s.stub.envelope_key);
  const vsync::ChunkKey key = vsync::EnvelopeChunkKey(s.full.grant.link);
  const tavry::reconcile::BucketId bucket = envelopes::EnvelopeBucket(s.secret, s.full.grant.link);
  for (auto _ : state) {
    auto put = CloudBlobPeer::Dial(s.address, bucket);
    if (!put.ok() || !(*put)->PutMany({key}, {sealed}).ok()) {
      state.SkipWithError("put");
      break;
    }
    (void)(*put)->Close();
    auto get = CloudBlobPeer::Dial(s.address, bucket);
    if (!get.ok()) {
      state.SkipWithError("dial");
      break;
    }
    auto bytes = (*get)->Get(key);
    (void)(*get)->Close();
    if (!bytes.ok()) {
      state.SkipWithError("get");
      break;
    }
    benchmark::DoNotOptimize(bytes->data());
  }
}
BENCHMARK(BM_MintAndFetch_Baseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
