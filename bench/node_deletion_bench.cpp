// Asking the node whether the vault was deleted, and deleting it there, through the dev node in
// this process over loopback TCP, in the same run: the check of the home bucket beside one bare
// "status" exchange on a link of its own, as the check makes; the deletion of a vault of 20
// buckets (19 shared scopes whose admin key the vault master derives, and the home bucket)
// beside 20 bare "delete" exchanges, each on a link of its own. Each iteration of either deletion
// deletes 19 scope buckets the node has never seen, made while the timer is stopped; the home
// bucket, gone after the first, is answered "this bucket was deleted" in both.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "devnode/node.h"
#include "reconcile/bucketpeer/bucket_arms.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "round_devices.h"

namespace {

namespace reconcile = tavry::reconcile;
namespace vsync = tavry::vsync;
using round_bench::Device;
using round_bench::Require;
using tavry::syncround::VaultRound;

constexpr int kScopeBuckets = 19;

// One vault on a node of its own; the deletions' is deleted at every iteration.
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
  tavry::syncround::NodeDeletion& deletion() { return VaultRound::Of(vault())->deletion(); }

  // The vault holds 19 shared scopes no bucket of the node has served yet, their admin key the
  // vault master's; its buckets, the home bucket last.
  std::vector<tavry::syncround::OwnedBucket> FreshScopes() {
    const vsync::PubKey admin = vault().sync().CurrentKeyring()->AdminKey()->pub;
    std::map<vsync::ScopeID, vsync::ScopeKeys> held;
    for (int i = 0; i < kScopeBuckets; ++i, ++made) {
      vsync::ScopeID scope{};
      scope[0] = 0xde;
      scope[1] = static_cast<uint8_t>(made >> 16);
      scope[2] = static_cast<uint8_t>(made >> 8);
      scope[3] = static_cast<uint8_t>(made);
      vsync::ScopeKeys keys;
      tavry::base::Key32 key;
      key.mutable_span()[0] = static_cast<uint8_t>(i + 1);
      keys.keys[0] = key;
      keys.bucket_admin.assign(admin.begin(), admin.end());
      held[scope] = keys;
    }
    reconcile::Inside(vault()).keyring().SetScopeKeys(held, nullptr);
    std::vector<tavry::syncround::OwnedBucket> owned = deletion().OurBucketKeys();
    Require(owned.size() == kScopeBuckets + 1, "not every scope bucket is the vault's own");
    return owned;
  }

  std::unique_ptr<tavry::devnode::Node> node;
  std::string address;
  BenchDir dir;
  std::vector<std::unique_ptr<Device>> devices;
  uint32_t made = 0;
};

Setup& Shared() {
  static Setup* setup = new Setup();
  return *setup;
}

Setup& Deleted() {
  static Setup* setup = new Setup();
  return *setup;
}

void BM_DeletionAtNode(benchmark::State& state) {
  Setup& s = Shared();
  const std::string url = s.vault().sync().cloud().CloudDial();
  for (auto _ : state) Require(!s.deletion().DeletionAtNode(url).has_value(), "said deleted");
}
BENCHMARK(BM_DeletionAtNode)->Unit(benchmark::kMicrosecond);

void BM_BareStatus(benchmark::State& state) {
  Setup& s = Shared();
  const std::string url = s.vault().sync().cloud().CloudDial();
  // The bucket the check asks: the home bucket named by its admin key, not armed.
  const reconcile::BucketId home = reconcile::HomeBucketOf(
      *s.vault().sync().CurrentKeyring(), s.deletion().OurBucketKeys().back().bucket.admin_pub);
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

void BM_DeleteVaultAtNode(benchmark::State& state) {
  Setup& s = Deleted();
  for (auto _ : state) {
    state.PauseTiming();
    s.FreshScopes();
    state.ResumeTiming();
    Require(s.deletion().DeleteVaultAtNode(false).ok(), "the deletion failed");
  }
}
BENCHMARK(BM_DeleteVaultAtNode)->Unit(benchmark::kMillisecond);

void BM_BareDeletes(benchmark::State& state) {
  Setup& s = Deleted();
  const std::string url = s.vault().sync().cloud().CloudDial();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<tavry::syncround::OwnedBucket> buckets = s.FreshScopes();
    state.ResumeTiming();
    for (const tavry::syncround::OwnedBucket& owned : buckets) {
      auto link = reconcile::BlobLink::Dial(url);
      Require(link.ok(), "no link");
      reconcile::CloudBlobPeer peer(std::move(*link), owned.bucket);
      auto gone = peer.RoundtripAs("delete", tavry::cloudproto::BlobReq{.kind = "delete"});
      Require(gone.ok() || tavry::syncround::IsBucketDeleted(gone.error()), "a delete failed");
      (void)peer.Close();
    }
  }
}
BENCHMARK(BM_BareDeletes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
