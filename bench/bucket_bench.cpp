// Bucket rounds through the development relay node over loopback TCP. A first bulk round (device
// A pushes 10,000 chunks of about 1 KiB into an empty bucket, device B pulls them), beside the
// same chunk bytes sent by bare "putmany" and fetched by bare "getmany" through the same client
// and node in the same run; a converged round (one digest request, the local digest from its
// write-mark cache); a cold local digest of 100,000 keys beside the bare listing of the same
// keys; and the manifest reply's bytes per key, with the key count past which it passes the
// message cap and the round goes note by note.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "cloudproto/bucket_records.h"
#include "cloudproto/message.h"
#include "devnode/node.h"
#include "gob/bind.h"
#include "reconcile/bucketpeer/cloud_blob_peer.h"
#include "vsync/bucketsync/bucket_sync.h"
#include "vsync/bucketsync/round_test_util.h"
#include "vsync/docstore/docstore_test_util.h"

namespace {

namespace cp = tavry::cloudproto;
namespace vsync = tavry::vsync;
using tavry::reconcile::BucketId;
using tavry::reconcile::CloudBlobPeer;
using vsync::testing::Filler;
using vsync::testing::NoteNumber;
using vsync::testing::Seq;
using vsync::testing::Vault;

constexpr int kChunks = 10000;
constexpr size_t kFetchBatch = 256;

// The node, and device A holding one change in each of kChunks notes.
struct Setup {
  Setup() {
    auto started = tavry::devnode::Node::Start(tavry::devnode::Options{});
    if (!started.ok()) std::abort();
    node = std::move(*started);
    for (const auto& [transport, at] : node->Addresses()) {
      if (transport == "tcp") address = "tcp://" + at;
    }
    for (int i = 0; i < kChunks; ++i) {
      tavry::crdt::Doc doc = tavry::crdt::Doc::New();
      doc.Put(tavry::crdt::kRootObjId, "filler", tavry::crdt::NewStr(Filler(1000, i)));
      vsync::testing::Edit(doc, "n", i);
      if (!a.store->Commit(doc, NoteNumber(i)).ok()) std::abort();
    }
  }
  // A bucket no round has used yet.
  std::unique_ptr<CloudBlobPeer> FreshBucket() {
    ++buckets;
    tavry::base::Key32 seed;
    seed.mutable_span()[0] = static_cast<uint8_t>(buckets);
    seed.mutable_span()[1] = static_cast<uint8_t>(buckets >> 8);
    BucketId bucket;
    bucket.key = vsync::DeriveRendezvousKey(seed);  // the node takes only signed puts
    bucket.rendezvous = cp::Rendezvous{bucket.key->ID()};
    return Dial(bucket);
  }
  std::unique_ptr<CloudBlobPeer> Dial(const BucketId& bucket) {
    auto peer = CloudBlobPeer::Dial(address, bucket);
    if (!peer.ok()) std::abort();
    return std::move(*peer);
  }

  std::unique_ptr<tavry::devnode::Node> node;
  std::string address;
  int buckets = 0;
  Vault a;
};

Setup& Shared() {
  static Setup* setup = new Setup();
  return *setup;
}

void BM_FirstBulkRound(benchmark::State& state) {
  Setup& s = Shared();
  vsync::BucketSync a_sync(*s.a.store);
  for (auto _ : state) {
    state.PauseTiming();
    auto bucket = s.FreshBucket();
    auto b = std::make_unique<Vault>(s.a.ring, 1);
    b->keys.Publish(Seq<16>(200), s.a.key.pub);
    vsync::BucketSync b_sync(*b->store);
    state.ResumeTiming();
    if (!a_sync.SyncBlobs(*bucket).ok()) std::abort();
    vsync::RoundResult pulled = b_sync.PullBlobs(*bucket);
    if (!pulled.ok() || pulled.landed.size() != kChunks) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * kChunks);
}
BENCHMARK(BM_FirstBulkRound)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_BarePutManyGetMany(benchmark::State& state) {
  Setup& s = Shared();
  std::vector<vsync::ChunkKey> keys;
  std::vector<vsync::ChunkBytes> chunks;
  for (int i = 0; i < kChunks; ++i) {
    const std::vector<vsync::ChunkKey> listed = *s.a.store->ChunkKeysOf(NoteNumber(i));
    for (const vsync::ChunkKey& key : listed) {
      keys.push_back(key);
      chunks.push_back(*s.a.store->ChunkBytes(key));
    }
  }
  int64_t bytes = 0;
  for (const vsync::ChunkBytes& chunk : chunks) bytes += static_cast<int64_t>(chunk.size());
  for (auto _ : state) {
    state.PauseTiming();
    auto bucket = s.FreshBucket();
    state.ResumeTiming();
    // The round's own batching: 256 chunks or the client's budget, whichever comes first.
    for (size_t at = 0; at < keys.size();) {
      size_t end = at;
      int64_t batch = 0;
      while (end < keys.size() && end - at < kFetchBatch &&
             batch + static_cast<int64_t>(chunks[end].size()) <= bucket->BatchBudget()) {
        batch += static_cast<int64_t>(chunks[end++].size());
      }
      if (!bucket
               ->PutMany({keys.begin() + at, keys.begin() + end},
                         {chunks.begin() + at, chunks.begin() + end})
               .ok()) {
        std::abort();
      }
      at = end;
    }
    for (size_t at = 0; at < keys.size(); at += kFetchBatch) {
      const size_t end = std::min(keys.size(), at + kFetchBatch);
      auto got = bucket->GetMany({keys.begin() + at, keys.begin() + end});
      if (!got.ok() || got->size() != end - at) std::abort();
      benchmark::DoNotOptimize(got);
    }
  }
  state.SetItemsProcessed(state.iterations() * kChunks);
  state.counters["chunk_bytes"] = static_cast<double>(bytes) / static_cast<double>(kChunks);
}
BENCHMARK(BM_BarePutManyGetMany)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ConvergedRound(benchmark::State& state) {
  Setup& s = Shared();
  vsync::BucketSync a_sync(*s.a.store);
  auto bucket = s.FreshBucket();
  if (!a_sync.SyncBlobs(*bucket).ok() || !a_sync.SyncBlobs(*bucket).ok()) std::abort();
  for (auto _ : state) {
    if (!s.a.store->marks().BucketConverged(*bucket)) std::abort();
  }
  state.counters["keys"] = kChunks;
}
BENCHMARK(BM_ConvergedRound)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A store of 100,000 keys, ten to a note, of placeholder bytes: the digest reads keys only.
struct ManyKeys {
  ManyKeys() {
    for (int i = 0; i < 10000; ++i) {
      for (int k = 0; k < 10; ++k) {
        vsync::ChunkKey key{NoteNumber(i), Seq<32>(static_cast<uint8_t>(k))};
        key.hash[31] = static_cast<uint8_t>(i);
        if (!v.blobs->Put(key, std::vector<uint8_t>(64, 1)).ok()) std::abort();
      }
    }
  }
  Vault v;
};

ManyKeys& Keys100k() {
  static ManyKeys* store = new ManyKeys();
  return *store;
}

// Each round moves the write mark first, so the digest is computed from the listing.
void BM_LocalDigestCold(benchmark::State& state) {
  ManyKeys* store = &Keys100k();
  const vsync::ChunkKey moving{NoteNumber(0), Seq<32>(200)};
  for (auto _ : state) {
    state.PauseTiming();
    if (!store->v.blobs->Put(moving, std::vector<uint8_t>(64, 2)).ok()) std::abort();
    state.ResumeTiming();
    benchmark::DoNotOptimize(*store->v.store->marks().LocalDigest());
  }
  state.counters["keys"] = 100001;
}
BENCHMARK(BM_LocalDigestCold)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same listing without a hash per key: what the digest adds to it.
void BM_ListingAlone(benchmark::State& state) {
  ManyKeys* store = &Keys100k();
  for (auto _ : state) {
    size_t keys = 0;
    const std::vector<vsync::NoteID> notes = *store->v.blobs->ListNotes();
    for (const vsync::NoteID& note : notes) {
      keys += store->v.blobs->List(note)->size();
    }
    benchmark::DoNotOptimize(keys);
  }
}
BENCHMARK(BM_ListingAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// The manifest reply of `notes` notes with `per_note` keys each, heads beside them, as the node
// encodes it.
size_t ManifestBytes(int notes, int per_note) {
  cp::BlobResp resp;
  for (int i = 0; i < notes; ++i) {
    cp::NoteID note{NoteNumber(i)};
    for (int k = 0; k < per_note; ++k) {
      cp::ChunkKey key{note, Seq<32>(static_cast<uint8_t>(i * 31 + k * 7))};
      key.hash[31] = static_cast<uint8_t>(k);
      resp.manifest[note].push_back(key);
      resp.heads[note].push_back(cp::ChunkHead{1, 0, 0});
    }
  }
  resp.digest.fill(0xab);
  auto body = tavry::gob::EncodeRecord(resp);
  if (!body.ok()) std::abort();
  return body->size();
}

// The most keys, `per_note` to a note, whose manifest reply stays within the cap.
int KeysWithinCap(int per_note) {
  int low = 1, high = 1 << 20;
  while (low + 1 < high) {
    const int mid = (low + high) / 2;
    (ManifestBytes(mid, per_note) <= cp::kMaxBody ? low : high) = mid;
  }
  return low * per_note;
}

void BM_ManifestPerKey(benchmark::State& state) {
  const int per_note = static_cast<int>(state.range(0));
  const int notes = kChunks / per_note;
  size_t bytes = 0;
  for (auto _ : state) bytes = ManifestBytes(notes, per_note);
  state.counters["bytes_per_key"] = static_cast<double>(bytes) / (notes * per_note);
  state.counters["keys_within_cap"] = KeysWithinCap(per_note);
}
BENCHMARK(BM_ManifestPerKey)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
