// Opening a password share link as its recipient does (the stub stretched open with Argon2id,
// then the envelope fetched from the node and opened) beside the Argon2id stretch alone: the
// node's part should cost little beside the password's. The bare dial of a bucket connection
// shows how much of that part the connection itself is.
#include <benchmark/benchmark.h>

#include <array>

#include "envelopes/envelope_node.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "sharelinks/link_lab_test_util.h"
#include "vsync/sharelink/link_seal.h"
#include "wsconn/node_address.h"

namespace {

namespace sharelinks = tavry::sharelinks;

struct Fixture {
  Fixture() {
    lab.sharer.Note("Projects/Plan.md", "# Plan\n");
    link = lab.FolderLink("Projects", "writer");
  }
  sharelinks::LinkLab lab;
  tavry::envelopes::ShareLink link;
};

Fixture& Shared() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_OpenLinkAt(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    auto body =
        tavry::envelopes::OpenLinkAt(f.link.fragment, sharelinks::kLabPassword, f.lab.address);
    if (!body.ok()) state.SkipWithError(body.error().Text().c_str());
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_OpenLinkAt)->Unit(benchmark::kMillisecond);

void BM_StretchAlone(benchmark::State& state) {
  const std::array<uint8_t, 16> salt{};
  for (auto _ : state) {
    auto key = tavry::vsync::StretchLinkPassword(sharelinks::kLabPassword, salt);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_StretchAlone)->Unit(benchmark::kMillisecond);

// What the node's part costs at the least: one bucket connection dialled and closed.
void BM_DialAlone(benchmark::State& state) {
  Fixture& f = Shared();
  const std::string node = tavry::wsconn::NativeCloudUrl(f.lab.address);
  for (auto _ : state) {
    auto client = tavry::reconcile::CloudBlobPeer::Dial(node, tavry::reconcile::BucketId{});
    if (!client.ok()) state.SkipWithError(client.error().Text().c_str());
    if (client.ok()) (void)(*client)->Close();
  }
}
BENCHMARK(BM_DialAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
