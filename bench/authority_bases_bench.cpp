// The change authority's work on bases and retired generations over stores on the real disk, each
// beside its baseline in the same run: resealing a rotated store's chunks under retired home
// generations (beside resealing the whole store under a new ring), taking up a cut of a
// 2,000-change note (beside loading and saving it), and writing a base of a 10,000-change note
// (beside snapshotting it). The pack opens per note of the resealing passes are counted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "base/fs.h"
#include "base/log.h"
#include "bench_dir.h"
#include "vsync/docstore/cut_test_util.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::vsync {
namespace {

constexpr int kResealNotes = 1000;
constexpr int kChunksPerNote = 3;
constexpr int kCutChanges = 2000;
constexpr int kBaseChanges = 10000;

NoteID NoteOf(uint32_t n) {
  NoteID id{};
  id[0] = 0x5E;
  for (int i = 0; i < 4; ++i) id[12 + i] = uint8_t(n >> (24 - 8 * i));
  return id;
}

void Edit(crdt::Doc& doc, const std::string& key, int64_t v) {
  (void)doc.Put(crdt::kRootObjId, key, crdt::NewInt(v));
  doc.Commit("", 1000 + v);
}

// One device's store in `dir` under `ring`.
struct Device {
  Device(const std::string& dir, const ChunkSealer& ring, uint8_t n)
      : signer(testing::Seq<16>(uint8_t(200 + n)), testing::Seq<16>(30), key) {
    keys.Publish(testing::Seq<16>(uint8_t(200 + n)), key.pub);
    Open(dir, ring);
  }
  void Open(const std::string& dir, const ChunkSealer& ring) {
    store.reset();
    blobs = std::make_unique<FSBlobStore>(dir + "/sync");
    store = std::make_unique<DocStore>(*blobs, OsFs(), ring, &signer, &keys);
    store->SetSalvage([dir](const NoteID& n) { return dir + "/salvage/" + NoteHex(n); });
  }
  vident::DeviceKey key = *vident::NewDeviceKey();
  DeviceSigner signer;
  DeviceKeys keys;
  std::unique_ptr<FSBlobStore> blobs;
  std::unique_ptr<DocStore> store;
};

void CopyDir(const std::string& from, const std::string& to) {
  (void)base::RemoveAll(to);
  const std::string cmd = "cp -a '" + from + "' '" + to + "'";
  if (std::system(cmd.c_str()) != 0) std::abort();
}

// A store of 1,000 notes of three changes each, written before the vault's master rotated.
struct RotatedStore {
  RotatedStore() {
    base::SetLogSink([](std::string_view) {});
    Device before(dir.path() + "/template", *owner.ring, 1);
    for (int n = 0; n < kResealNotes; ++n) {
      crdt::Doc doc = crdt::Doc::New();
      for (int c = 0; c < kChunksPerNote; ++c) Edit(doc, "k" + std::to_string(c), n);
      (void)before.store->Commit(doc, NoteOf(n));
    }
    (void)before.blobs->SavePackIndex();
  }
  BenchDir dir;
  MadeRing owner = testing::OwnerRing();
  KeyringPtr rotated = owner.ring->Rotated(3, {}, testing::Key(30))->ring;
};

RotatedStore& Rotated() {
  static RotatedStore* r = new RotatedStore;
  return *r;
}

// `resealed` each iteration over a fresh copy of the rotated store.
template <typename Pass>
void ResealBench(benchmark::State& state, Pass pass) {
  RotatedStore& r = Rotated();
  const std::string work = r.dir.path() + "/work";
  int64_t opens = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CopyDir(r.dir.path() + "/template", work);
    Device d(work, *r.rotated, 0);
    const int64_t before = d.store->Cost().pack_opens;
    state.ResumeTiming();
    pass(*d.store, r);
    state.PauseTiming();
    opens += d.store->Cost().pack_opens - before;
    d.store.reset();
    state.ResumeTiming();
  }
  state.counters["pack_opens_per_note"] = double(opens) / double(state.iterations()) / kResealNotes;
}

void BM_ResealRetired(benchmark::State& state) {
  ResealBench(state, [](DocStore& store, RotatedStore&) {
    auto done = store.ring().ResealRetired();
    if (!done.ok() || done->count != kResealNotes * kChunksPerNote) std::abort();
  });
}

void BM_ReEncryptBaseline(benchmark::State& state) {
  ResealBench(state, [](DocStore& store, RotatedStore& r) {
    if (!store.ring().ReEncrypt(*r.owner.ring).ok()) std::abort();
  });
}

// A note of 2,000 changes that device B has all of and cuts, and that this device (A) wrote ten
// changes more on, unsent.
struct CutNote {
  CutNote() {
    base::SetLogSink([](std::string_view) {});
    Device a(dir.path() + "/template", *ring, 0);
    Device b(dir.path() + "/b", *ring, 1);
    a.keys.Publish(testing::Seq<16>(201), b.key.pub);
    crdt::Doc doc = crdt::Doc::New();
    for (int c = 0; c < kCutChanges - 10; ++c) Edit(doc, "k" + std::to_string(c % 50), c);
    (void)a.store->Commit(doc, note);
    crdt::Doc theirs = doc.ForkWithActorId(crdt::NewActorId());
    for (int c = 0; c < 10; ++c) Edit(doc, "mine", c);
    (void)a.store->Commit(doc, note);
    (void)a.blobs->SavePackIndex();
    crdt::Doc fresh = crdt::Doc::New();
    for (int c = 0; c < 50; ++c) Edit(fresh, "k" + std::to_string(c), c);
    cut = testing::CutChunk(
        theirs, std::move(fresh), *b.signer.AttributionFor(note),
        [&](base::ByteSpan m) { return b.signer.Sign(m, note); }, *ring, note);
    payload = ring->Open(cut.chunk, cut.key)->payload;
    b_pub = b.key.pub;
  }
  BenchDir dir;
  KeyringPtr ring = testing::OwnerRing().ring;
  NoteID note = NoteOf(1);
  testing::ArrivedCut cut;
  std::vector<uint8_t> payload;
  PubKey b_pub{};
};

CutNote& Cut() {
  static CutNote* c = new CutNote;
  return *c;
}

void BM_TakeUpCut(benchmark::State& state) {
  CutNote& c = Cut();
  const std::string work = c.dir.path() + "/work";
  for (auto _ : state) {
    state.PauseTiming();
    CopyDir(c.dir.path() + "/template", work);
    Device a(work, *c.ring, 0);
    a.keys.Publish(testing::Seq<16>(201), c.b_pub);
    (void)a.store->GraphBuildable(c.note);  // as a vault that has the note open
    state.ResumeTiming();
    if (!a.store->cuts().AdoptBase(c.cut.key, c.payload).ok()) std::abort();
    if (!a.store->cuts().TakeUpCuts().at(c.note)) std::abort();
    state.PauseTiming();
    a.store.reset();
    state.ResumeTiming();
  }
}

void BM_TakeUpCutBaseline(benchmark::State& state) {
  CutNote& c = Cut();
  Device a(c.dir.path() + "/template", *c.ring, 0);
  (void)a.store->GraphBuildable(c.note);
  for (auto _ : state) {
    auto loaded = a.store->LoadState(crdt::NewActorId(), c.note);
    if (!loaded.ok()) std::abort();
    benchmark::DoNotOptimize(loaded->doc.Save());
  }
}

// A note of 10,000 changes, snapshotted once, as a note that a scope is about to take in.
struct LongNote {
  LongNote() {
    base::SetLogSink([](std::string_view) {});
    crdt::Doc doc = crdt::Doc::New();
    for (int c = 0; c < kBaseChanges; ++c) Edit(doc, "k" + std::to_string(c % 100), c);
    (void)d.store->Commit(doc, note);
    (void)d.store->snapshots().Snapshot(note);
  }
  BenchDir dir;
  KeyringPtr ring = testing::OwnerRing().ring;
  Device d{dir.path(), *ring, 0};
  NoteID note = NoteOf(2);
};

LongNote& Long() {
  static LongNote* l = new LongNote;
  return *l;
}

void BM_ScopeBase(benchmark::State& state) {
  LongNote& l = Long();
  for (auto _ : state) {
    if (!l.d.store->cuts().ScopeBase(l.note).ok()) std::abort();
  }
}

void BM_SnapshotBaseline(benchmark::State& state) {
  LongNote& l = Long();
  for (auto _ : state) {
    if (!l.d.store->snapshots().Snapshot(l.note).ok()) std::abort();
  }
}

// Each design right beside its baseline, so that the machine's load falls on both alike.
BENCHMARK(BM_ReEncryptBaseline)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_ResealRetired)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK(BM_TakeUpCutBaseline)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_TakeUpCut)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_SnapshotBaseline)->Unit(benchmark::kMillisecond)->MinTime(1);
BENCHMARK(BM_ScopeBase)->Unit(benchmark::kMillisecond)->MinTime(1);

}  // namespace
}  // namespace tavry::vsync

BENCHMARK_MAIN();
