// What proofs cost a bucket write: signed "putmany" requests of one 1 KiB chunk each through an
// armed client (rendezvous, admin and device keys; the node checks the rendezvous proof and the
// device signature), beside the same requests from an unarmed client to a node with the checks
// off, both nodes in this process over loopback TCP and in the same run. Each iteration is one
// request and its answer; a run of 10,000 each: --benchmark_min_time=10000x.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/crypto.h"
#include "devnode/node.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"

namespace {

namespace reconcile = tavry::reconcile;
namespace vsync = tavry::vsync;

struct Node {
  explicit Node(bool proofs_off) {
    tavry::devnode::Options options;
    options.faults.proofs_off = proofs_off;
    auto started = tavry::devnode::Node::Start(std::move(options));
    if (!started.ok()) std::abort();
    node = std::move(*started);
    for (const auto& [transport, at] : node->Addresses()) {
      if (transport == "tcp") address = "tcp://" + at;
    }
  }
  std::unique_ptr<tavry::devnode::Node> node;
  std::string address;
};

tavry::base::Key32 Seed(uint8_t what) {
  tavry::base::Key32 seed;
  seed.mutable_span()[0] = what;
  return seed;
}

reconcile::BucketId Armed() {
  reconcile::BucketId bucket;
  bucket.key = vsync::DeriveRendezvousKey(Seed(1));
  bucket.admin = vsync::AdminKeyFrom(Seed(2));
  bucket.admin_pub.assign(bucket.admin->pub.begin(), bucket.admin->pub.end());
  bucket.rendezvous =
      tavry::cloudproto::Rendezvous{vsync::BucketID(bucket.admin_pub, bucket.key->ID())};
  bucket.device = {0xde, 0x71};
  bucket.device_priv = tavry::base::Ed25519FromSeed(Seed(3).span()).priv;
  return bucket;
}

reconcile::BucketId Unarmed() {
  reconcile::BucketId bucket;
  bucket.rendezvous.fill(0x42);
  return bucket;
}

void Put(benchmark::State& state, bool armed) {
  static Node* checking = new Node(false);
  static Node* unchecked = new Node(true);
  Node& node = armed ? *checking : *unchecked;
  auto peer = reconcile::CloudBlobPeer::Dial(node.address, armed ? Armed() : Unarmed());
  if (!peer.ok()) std::abort();
  vsync::ChunkBytes chunk(1024, 0x5a);
  uint64_t n = 0;
  for (auto _ : state) {
    ++n;
    vsync::ChunkKey key{vsync::NoteID{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)},
                        vsync::Hash32{static_cast<uint8_t>(n >> 16)}};
    if (!(*peer)->Put(key, chunk).ok()) {
      state.SkipWithError("a put failed");
      break;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_SignedPutmany(benchmark::State& state) { Put(state, true); }
void BM_UnsignedPutmanyChecksOff(benchmark::State& state) { Put(state, false); }

BENCHMARK(BM_UnsignedPutmanyChecksOff)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignedPutmany)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UnsignedPutmanyChecksOff)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignedPutmany)->Iterations(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
