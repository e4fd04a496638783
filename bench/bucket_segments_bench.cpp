// The union listing of a bucket that continues in segments, through the development relay node
// over loopback TCP: a bucket and 3 segments of 10,000 keys each listed as one (with the probe of
// the empty fourth segment), beside 4 bare manifest reads of the same buckets in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "devnode/node.h"
#include "reconcile/bucketpeer/armed_buckets.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"

namespace {

namespace cp = tavry::cloudproto;
namespace vsync = tavry::vsync;
using tavry::reconcile::BucketId;
using tavry::reconcile::CloudBlobPeer;

constexpr int kMembers = 4;  // the bucket and 3 segments
constexpr int kKeys = 10000;
// Must divide kKeys evenly: the filling loop writes whole batches, so a remainder would put more
// than kKeys keys in each bucket and the count check on the union would abort.
constexpr int kBatch = 1000;

// The seed is fixed, so the same n gives the same key and rendezvous on each call. That is how the
// peers dialled by the benchmarks reach the buckets that Setup filled.
BucketId Member(int n) {
  tavry::base::Key32 seed;
  seed.mutable_span()[0] = 0x5e;
  BucketId bucket;
  bucket.key = vsync::SegmentKey(vsync::DeriveRendezvousKey(seed), n);
  bucket.rendezvous = cp::Rendezvous{bucket.key->ID()};
  return bucket;
}

struct Setup {
  Setup() {
    auto started = tavry::devnode::Node::Start(tavry::devnode::Options{});
    if (!started.ok()) std::abort();
    node = std::move(*started);
    for (const auto& [transport, at] : node->Addresses()) {
      if (transport == "tcp") address = "tcp://" + at;
    }
    for (int m = 0; m < kMembers; ++m) {
      auto member = Dial(Member(m));
      for (int from = 0; from < kKeys; from += kBatch) {
        std::vector<vsync::ChunkKey> keys;
        std::vector<vsync::ChunkBytes> chunks;
        for (int i = from; i < from + kBatch; ++i) {
          vsync::ChunkKey key;
          // The bucket number and the two low bytes of i keep all 40,000 keys distinct: i = 9999
          // gives bytes 0x27 and 0x0F. Two bytes suffice while kKeys is at most 65,536.
          key.note[0] = static_cast<uint8_t>(m);
          key.note[1] = static_cast<uint8_t>(i >> 8);
          key.note[2] = static_cast<uint8_t>(i);
          key.hash[0] = 1;
          keys.push_back(key);
          chunks.push_back(vsync::ChunkBytes(16, static_cast<uint8_t>(i)));
        }
        if (!member->PutMany(keys, chunks).ok()) std::abort();
      }
    }
    // Filed under the first bucket's rendezvous, and counting only the segments after it: 4 - 1 =
    // 3.
    seen.Saw(Member(0).rendezvous, kMembers - 1);
  }
  std::unique_ptr<CloudBlobPeer> Dial(const BucketId& bucket) {
    auto peer = CloudBlobPeer::Dial(address, bucket);
    if (!peer.ok()) std::abort();
    return std::move(*peer);
  }

  std::unique_ptr<tavry::devnode::Node> node;
  std::string address;
  tavry::reconcile::SegmentsSeen seen;
};

Setup& Shared() {
  // Built on first use and never destroyed, so the node and its filled buckets last for both
  // benchmarks. Both call this before their timed loop, which keeps the filling out of the
  // figures.
  static Setup* setup = new Setup();
  return *setup;
}

void BM_UnionManifest(benchmark::State& state) {
  Setup& s = Shared();
  auto client = s.Dial(Member(0));
  tavry::reconcile::ArmSegments(*client, s.seen, nullptr);
  for (auto _ : state) {
    auto listed = client->ManifestHeaded();
    // The first bucket alone would list 10,000 keys, so demanding 40,000 proves that the timed
    // call covered the segments too.
    if (!listed.ok() || listed->keys.size() != kMembers * kKeys) std::abort();
    benchmark::DoNotOptimize(listed);
  }
}
BENCHMARK(BM_UnionManifest)->Unit(benchmark::kMillisecond);

void BM_BareManifests(benchmark::State& state) {
  Setup& s = Shared();
  std::vector<std::unique_ptr<CloudBlobPeer>> members;
  auto first = s.Dial(Member(0));
  for (int m = 0; m < kMembers; ++m) {
    // All four peers share the link of one dialled client, so the loop times manifest reads
    // without any connecting.
    members.push_back(std::make_unique<CloudBlobPeer>(first->link(), Member(m)));
  }
  for (auto _ : state) {
    for (auto& member : members) {
      auto listed = member->ManifestHeaded();
      if (!listed.ok()) std::abort();
      benchmark::DoNotOptimize(listed);
    }
  }
}
BENCHMARK(BM_BareManifests)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
