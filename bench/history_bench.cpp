// Keeping a note's history small, each figure beside its baseline in the same run: the state
// digest of a 1 MB note (beside saving it), thinning a note of 2,000 changes with every chunk
// fetched back and compared (beside a snapshot and one bulk fetch of the same keys), and cutting
// a note of 10,000 changes (beside loading and saving it).
#include <benchmark/benchmark.h>

#include <string>

#include "base/log.h"
#include "notedoc/note.h"
#include "vsync/bucketsync/memory_peer_test_util.h"
#include "vsync/docstore/docstore_test_util.h"
#include "vsync/docstore/state_digest.h"

namespace tavry::vsync {
namespace {

const NoteID kNote = testing::Seq<16>(0x61);

crdt::Doc Paragraphs(int count) {
  std::string body;
  for (int i = 0; i < count; ++i) {
    body += "Paragraph " + std::to_string(i) + ": " + std::string(85, char('a' + i % 26)) + "\n\n";
  }
  return *notedoc::New(crdt::NewActorId(), body, "long.md", "");
}

void BM_StateDigest(benchmark::State& state) {
  crdt::Doc doc = Paragraphs(10000);
  for (auto _ : state) benchmark::DoNotOptimize(StateDigest(doc));
}
BENCHMARK(BM_StateDigest)->Unit(benchmark::kMillisecond);

void BM_SaveBaseline(benchmark::State& state) {
  crdt::Doc doc = Paragraphs(10000);
  for (auto _ : state) benchmark::DoNotOptimize(doc.Save());
}
BENCHMARK(BM_SaveBaseline)->Unit(benchmark::kMillisecond);

// A note of `changes` one-line commits in the vault's store.
std::vector<ChunkKey> Write(testing::Vault& v, int changes) {
  base::SetLogSink([](std::string_view) {});
  crdt::Doc doc = *notedoc::New(crdt::NewActorId(), "", "n.md", "");
  std::vector<ChunkKey> keys = *v.store->Commit(doc, kNote);
  for (int i = 0; i < changes - 1; ++i) {
    crdt::ObjId body = *notedoc::BodyObj(doc);
    (void)doc.SpliceText(body, doc.Length(body), 0, "line " + std::to_string(i) + "\n");
    doc.Commit("edit", i);
    std::vector<ChunkKey> made = *v.store->Commit(doc, kNote);
    keys.insert(keys.end(), made.begin(), made.end());
  }
  return keys;
}

// A note of 2,000 changes, every chunk of it also at the bucket.
struct AtBucket {
  AtBucket() : keys(Write(v, 2000)) {
    for (const ChunkKey& k : keys) bucket.chunks[k] = *v.store->ChunkBytes(k);
  }
  testing::Vault v;
  std::vector<ChunkKey> keys;
  testing::MemoryBucket bucket;
  testing::BulkMemoryPeer peer{bucket};
};

void BM_ThinAgainstVerified(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    AtBucket at;
    state.ResumeTiming();
    benchmark::DoNotOptimize(at.v.store->thinning().ThinAgainst(at.keys, at.peer, kNote));
  }
}
BENCHMARK(BM_ThinAgainstVerified)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SnapshotAndGetManyBaseline(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    AtBucket at;
    state.ResumeTiming();
    benchmark::DoNotOptimize(at.v.store->snapshots().Snapshot(kNote));
    benchmark::DoNotOptimize(at.peer.GetMany(at.keys));
  }
}
BENCHMARK(BM_SnapshotAndGetManyBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CutHistory(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    testing::Vault v;
    Write(v, 10000);
    state.ResumeTiming();
    benchmark::DoNotOptimize(v.store->cuts().CutHistory(kNote, "/v/.tavry/salvage/cut", nullptr));
  }
}
BENCHMARK(BM_CutHistory)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadStateAndSaveBaseline(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    testing::Vault v;
    Write(v, 10000);
    state.ResumeTiming();
    auto loaded = v.store->LoadState(crdt::NewActorId(), kNote);
    benchmark::DoNotOptimize(loaded->doc.Save());
  }
}
BENCHMARK(BM_LoadStateAndSaveBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tavry::vsync

BENCHMARK_MAIN();
