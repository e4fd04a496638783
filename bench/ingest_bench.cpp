// Chunks arriving from a peer and resealing, on the real disk, each beside a baseline measured in
// the same run: ingesting 10,000 sealed 1 KB changes of 10,000 notes (open, verify, judge, store),
// one at a time and as one batch, beside putting the same bytes straight into a blob store;
// resealing 1,000 notes under another ring beside rewriting the same packs unchanged.
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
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

// The three ways of taking the same chunks, each into a fresh store of its own.
enum class Form { kPut, kSingle, kBatch };

struct Taken {
  double ms = 0;
  double sync_ms = 0;  // then making every chunk taken durable: one pack-index save
  IngestCost cost;
  std::string error;
};

// `chunks` taken in `form`, into a store that holds `before` already; the folder goes only after
// the clock stopped, since removing 10,000 folders is no part of taking them.
Taken Take(Form form, const std::vector<Arrived>& before, const std::vector<Arrived>& chunks) {
  Peer& peer = ThePeer();
  KnownAuthors authority(peer.keys);
  BenchDir dir;
  FSBlobStore blobs(dir.path(), OsFs());
  DocStore store(blobs, OsFs(), *peer.ring, nullptr, &peer.keys);
  store.ingest().SetAuthorizer(&authority);
  for (const Arrived& a : before) (void)blobs.Put(a.key, a.chunk);
  std::vector<ArrivedChunk> batch;
  for (const Arrived& a : chunks) batch.push_back({a.chunk, a.key});
  Taken out;
  auto start = std::chrono::steady_clock::now();
  std::vector<base::Result<void>> got;
  if (form == Form::kBatch) got = store.ingest().Ingest(batch);
  for (const ArrivedChunk& a : batch) {
    if (form == Form::kPut) got.push_back(blobs.Put(a.key, a.chunk));
    if (form == Form::kSingle) got.push_back(store.ingest().Ingest(a.chunk, a.key));
  }
  auto taken = std::chrono::steady_clock::now();
  out.ms = std::chrono::duration<double, std::milli>(taken - start).count();
  if (auto saved = blobs.SavePackIndex(); !saved.ok()) out.error = saved.error().Text();
  out.sync_ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - taken).count();
  out.cost = store.ingest().IngestCosts();
  for (const auto& g : got) {
    if (!g.ok() && out.error.empty()) out.error = g.error().Text();
  }
  return out;
}

// Arg 0: each chunk starts its note (the store makes the note's folder); 1: each note holds its
// first change already. Every iteration times the chunks put straight into a blob store (the
// baseline: nothing opened or checked), ingested one at a time, and ingested as one batch, in
// an order that turns each iteration, since the disk's cost of making folders drifts within a
// run. The time shown is the batch's; the counters give all three, the single form's stages, and
// the one sync that makes a batch or the plain puts durable afterwards.
void BM_Ingest10kChunks(benchmark::State& state) {
  base::SetLogSink([](std::string_view) {});
  const std::vector<Arrived>& all = Chunks(ThePeer());
  std::vector<Arrived> first(all.begin(), all.begin() + kIngestNotes);
  std::vector<Arrived> second(all.begin() + kIngestNotes, all.end());
  const std::vector<Arrived> none;
  const std::vector<Arrived>& before = state.range(0) ? first : none;
  const std::vector<Arrived>& chunks = state.range(0) ? second : first;
  const Form forms[] = {Form::kPut, Form::kSingle, Form::kBatch};
  std::map<Form, double> ms, sync_ms;
  IngestCost single;
  int turn = 0;
  for (auto _ : state) {
    for (int k = 0; k < 3; ++k) {
      Form form = forms[(k + turn) % 3];
      Taken t = Take(form, before, chunks);
      if (!t.error.empty()) {
        state.SkipWithError(t.error.c_str());
        return;
      }
      ms[form] += t.ms;
      sync_ms[form] += t.sync_ms;
      if (form == Form::kBatch) state.SetIterationTime(t.ms / 1e3);
      if (form == Form::kSingle) single = t.cost;
    }
    ++turn;
  }
  const double n = double(state.iterations());
  state.counters["put_ms"] = ms[Form::kPut] / n;
  state.counters["single_ms"] = ms[Form::kSingle] / n;
  state.counters["batch_ms"] = ms[Form::kBatch] / n;
  state.counters["put_sync_ms"] = sync_ms[Form::kPut] / n;
  state.counters["batch_sync_ms"] = sync_ms[Form::kBatch] / n;
  state.counters["single_open_ms"] = double(single.open) / 1e6;
  state.counters["single_verify_ms"] = double(single.verify) / 1e6;
  state.counters["single_store_ms"] = double(single.store) / 1e6;
}
BENCHMARK(BM_Ingest10kChunks)
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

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
      if (n % 4 == 0) (void)store.snapshots().Snapshot(NoteOf(n));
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
    auto done = v.store.ring().ReEncrypt(to_other ? *v.other : *v.peer.ring);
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
