// Chunks arriving from a peer and resealing, on the real disk, each beside a baseline measured in
// the same run: ingesting 10,000 sealed 1 KB changes of 10,000 notes (open, verify, judge, store)
// beside putting the same bytes straight into a blob store; resealing 1,000 notes under another
// ring beside rewriting the same packs unchanged.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/log.h"
#include "bench_dir.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::vsync {
namespace {

constexpr int kIngestNotes = 10000;
constexpr int kResealNotes = 1000;

NoteID NoteOf(uint32_t n) {
  NoteID id{};
  id[0] = 0x5E;
  for (int i = 0; i < 4; ++i) id[12 + i] = uint8_t(n >> (24 - 8 * i));
  return id;
}

// One peer for the whole program: the chunks are signed once, by its key.
struct Peer {
  KeyringPtr ring = testing::OwnerRing().ring;
  vident::DeviceKey key = *vident::NewDeviceKey();
  DeviceSigner signer{testing::Seq<16>(201), testing::Seq<16>(30), key};
  DeviceKeys keys;
  Peer() { keys.Publish(testing::Seq<16>(201), key.pub); }
};

struct Arrived {
  std::vector<uint8_t> chunk;
  ChunkKey key;
};

// Two changes of about 1 KB of text per note, committed by the peer and read back sealed: the
// first ones of every note, then the second ones.
Peer& ThePeer() {
  static Peer* peer = new Peer;
  return *peer;
}

const std::vector<Arrived>& Chunks(Peer& peer) {
  static std::vector<Arrived>* out = [&] {
    auto* v = new std::vector<Arrived>;
    std::vector<Arrived> second;
    BenchDir dir;
    FSBlobStore blobs(dir.path(), OsFs());
    DocStore store(blobs, OsFs(), *peer.ring, &peer.signer, &peer.keys);
    for (int n = 0; n < kIngestNotes; ++n) {
      crdt::Doc doc = crdt::Doc::New();
      crdt::ObjId text = *doc.PutObject(crdt::kRootObjId, "body", crdt::ObjType::kText);
      std::string body;
      while (body.size() < 1000) body += "note " + std::to_string(n) + " says hello; ";
      for (std::vector<Arrived>* into : {v, &second}) {
        (void)doc.SpliceText(text, 0, 0, body);
        doc.Commit("", 1);
        ChunkKey key = (*store.Commit(doc, NoteOf(n))).front();
        into->push_back({*store.ChunkBytes(key), key});
      }
    }
    v->insert(v->end(), second.begin(), second.end());
    return v;
  }();
  return *out;
}

// First arg 0: each chunk starts its note (the store makes the note's folder); 1: each note holds
// its first change already. Second arg 0: one chunk at a time; 1: all of them as one batch.
void BM_Ingest10kChunks(benchmark::State& state) {
  base::SetLogSink([](std::string_view) {});
  Peer& peer = ThePeer();
  const std::vector<Arrived>& all = Chunks(peer);
  std::vector<Arrived> first(all.begin(), all.begin() + kIngestNotes);
  std::vector<Arrived> second(all.begin() + kIngestNotes, all.end());
  const std::vector<Arrived>& chunks = state.range(0) ? second : first;
  std::vector<ArrivedChunk> batch;
  for (const Arrived& a : chunks) batch.push_back({a.chunk, a.key});
  KnownAuthors authority(peer.keys);
  for (auto _ : state) {
    state.PauseTiming();
    // Made and torn down with the clock stopped: removing 10,000 folders is no part of ingest.
    auto dir = std::make_unique<BenchDir>();
    auto blobs = std::make_unique<FSBlobStore>(dir->path(), OsFs());
    auto store = std::make_unique<DocStore>(*blobs, OsFs(), *peer.ring, nullptr, &peer.keys);
    store->SetAuthorizer(&authority);
    if (state.range(0)) {
      for (const Arrived& a : first) (void)blobs->Put(a.key, a.chunk);
    }
    state.ResumeTiming();
    if (state.range(1)) {
      for (const base::Result<void>& got : store->Ingest(batch)) {
        if (!got.ok()) {
          state.SkipWithError(got.error().Text().c_str());
          return;
        }
      }
    }
    for (size_t i = 0; i < chunks.size() && !state.range(1); ++i) {
      if (auto got = store->Ingest(chunks[i].chunk, chunks[i].key); !got.ok()) {
        state.SkipWithError(got.error().Text().c_str());
        return;
      }
    }
    state.PauseTiming();
    IngestCost c = store->IngestCosts();
    state.counters["open_ms"] = double(c.open) / 1e6;
    state.counters["verify_ms"] = double(c.verify) / 1e6;
    state.counters["judge_ms"] = double(c.judge) / 1e6;
    state.counters["store_ms"] = double(c.store) / 1e6;
    store.reset();
    blobs.reset();
    dir.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Ingest10kChunks)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// Baseline: the same bytes put into a fresh blob store, nothing opened or checked.
void BM_PutSameChunksBaseline(benchmark::State& state) {
  Peer& peer = ThePeer();
  const std::vector<Arrived>& all = Chunks(peer);
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<BenchDir>();
    auto blobs = std::make_unique<FSBlobStore>(dir->path(), OsFs());
    if (state.range(0)) {
      for (int i = 0; i < kIngestNotes; ++i) (void)blobs->Put(all[i].key, all[i].chunk);
    }
    state.ResumeTiming();
    for (int i = 0; i < kIngestNotes; ++i) {
      const Arrived& a = all[size_t(i + (state.range(0) ? kIngestNotes : 0))];
      (void)blobs->Put(a.key, a.chunk);
    }
    state.PauseTiming();
    blobs.reset();
    dir.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_PutSameChunksBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

struct ResealVault {
  BenchDir dir;
  Peer peer;
  KeyringPtr other = testing::OwnerRing(testing::Key(9)).ring;
  FSBlobStore blobs{dir.path(), OsFs()};
  DocStore store{blobs, OsFs(), *peer.ring, &peer.signer, &peer.keys};
  ResealVault() {
    for (int n = 0; n < kResealNotes; ++n) {
      crdt::Doc doc = crdt::Doc::New();
      for (int i = 0; i < 5; ++i) {
        doc.Put(crdt::kRootObjId, "k" + std::to_string(i), crdt::NewInt(n + i));
        doc.Commit("", 1);
      }
      (void)store.Commit(doc, NoteOf(n));
      if (n % 4 == 0) (void)store.Snapshot(NoteOf(n));
    }
    (void)blobs.SavePackIndex();
  }
};

// Every note's chunks and snapshot sealed again, turn about under the other ring and back.
void BM_Reseal1000Notes(benchmark::State& state) {
  base::SetLogSink([](std::string_view) {});
  ResealVault v;
  bool to_other = true;
  for (auto _ : state) {
    auto done = v.store.ReEncrypt(to_other ? *v.other : *v.peer.ring);
    if (!done.ok()) state.SkipWithError(done.error().Text().c_str());
    to_other = !to_other;
  }
}
BENCHMARK(BM_Reseal1000Notes)->Unit(benchmark::kMillisecond)->Iterations(4);

// Baseline: the same packs rewritten with their bytes unchanged, one atomic replace a note.
void BM_RewritePacksBaseline(benchmark::State& state) {
  ResealVault v;
  for (auto _ : state) {
    for (int n = 0; n < kResealNotes; ++n) {
      auto done = v.blobs.RewriteChunks(
          NoteOf(n), [](const ChunkKey&, base::ByteSpan b) -> base::Result<std::vector<uint8_t>> {
            return std::vector<uint8_t>(b.begin(), b.end());
          });
      if (!done.ok()) state.SkipWithError(done.error().Text().c_str());
    }
  }
}
BENCHMARK(BM_RewritePacksBaseline)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
}  // namespace tavry::vsync

BENCHMARK_MAIN();
