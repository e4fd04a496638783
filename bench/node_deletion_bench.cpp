// Asking the node whether the vault was deleted, through the dev node in this process over
// loopback TCP: the check of the home bucket beside one bare "status" exchange on a link of its
// own, as the check makes, in the same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "devnode/node.h"
#include "reconcile/bucketpeer/bucket_arms.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "round_devices.h"

namespace {

namespace reconcile = tavry::reconcile;
using round_bench::Device;
using round_bench::Require;
using tavry::syncround::VaultRound;

struct Setup {
  Setup() {
    auto started = tavry::devnode::Node::Start(tavry::devnode::Options{});
    Require(started.ok(), "the node did not start");
    node = std::move(*started);
    address = "tcp://" + node->Addresses().front().second;
    round_bench::OpenLinkedDevices({dir.path() + "/d0"}, address, devices);
    Require(vault().sync().rounds().SyncAllFor(reconcile::kReasonSyncNow, false).ok(), "a round");
  }
  reconcile::Coordinator& vault() { return *devices[0]->vault; }

  std::unique_ptr<tavry::devnode::Node> node;
  std::string address;
  BenchDir dir;
  std::vector<std::unique_ptr<Device>> devices;
};

Setup& Shared() {
  static Setup* setup = new Setup();
  return *setup;
}

void BM_DeletionAtNode(benchmark::State& state) {
  Setup& s = Shared();
  tavry::syncround::NodeDeletion& deletion = VaultRound::Of(s.vault())->deletion();
  const std::string url = s.vault().sync().cloud().CloudDial();
  for (auto _ : state) Require(!deletion.DeletionAtNode(url).has_value(), "said deleted");
}
BENCHMARK(BM_DeletionAtNode)->Unit(benchmark::kMicrosecond);

void BM_BareStatus(benchmark::State& state) {
  Setup& s = Shared();
  const std::string url = s.vault().sync().cloud().CloudDial();
  const reconcile::BucketId home = reconcile::HomeBucketOf(*s.vault().sync().CurrentKeyring());
  for (auto _ : state) {
    auto link = reconcile::BlobLink::Dial(url);
    Require(link.ok(), "no link");
    reconcile::CloudBlobPeer peer(std::move(*link), home);
    auto status = peer.RoundtripAs("status", tavry::cloudproto::BlobReq{.kind = "status"});
    Require(status.ok() && !status->deleted, "a status failed");
    (void)peer.Close();
  }
}
BENCHMARK(BM_BareStatus)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
