// The document store over a generated vault on the real disk (notes whose histories replay the
// recorded editing traces), each figure beside a baseline measured in the same run: loading a
// note (beside loading its saved document from memory), committing a one-character edit with and
// without fsync (beside a plain append of the same chunk), and snapshotting a note of 100,000
// ops (beside saving its document).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>

#include "base/fs.h"
#include "base/log.h"
#include "editing_trace.h"
#include "vsync/docstore/docstore.h"
#include "vsync/keys/key_test_util.h"

namespace tavry::vsync {
namespace {

using crdt::kRootObjId;
using Clock = std::chrono::steady_clock;

// Fewer notes than a large vault keeps the generation under a minute on a shared machine; a
// load touches one note's pack, so the count matters little for the figures.
constexpr int kNotes = 2000;
constexpr int kTxnsPerNote = 200;
constexpr int kTxnsPerChange = 10;
const char* const kTraces[] = {"seph-blog1", "rustcode", "sveltecomponent"};

NoteID NoteOf(uint32_t n) {
  NoteID id{};
  id[0] = 0x5E;
  for (int i = 0; i < 4; ++i) id[12 + i] = uint8_t(n >> (24 - 8 * i));
  return id;
}

// Replays `txns` trace transactions into the doc's text, committing every `per_change`.
void Replay(crdt::Doc& doc, crdt::ObjId text, const bench::Trace& trace, size_t from, size_t txns,
            size_t per_change) {
  for (size_t t = from; t < std::min(trace.txns.size(), from + txns); ++t) {
    for (const bench::Patch& p : trace.txns[t]) (void)doc.SpliceText(text, p.pos, p.del, p.ins);
    if ((t + 1) % per_change == 0) doc.Commit("", int64_t(t));
  }
  doc.Commit("", 0);
}

std::string VaultDir() { return "/tmp/docstore-bench-" + std::to_string(getpid()); }

struct Vault {
  explicit Vault(std::string at = VaultDir()) : dir(std::move(at)) {
    (void)base::RemoveAll(dir);
    base::SetLogSink([](std::string_view) {});
    blobs = std::make_unique<FSBlobStore>(dir + "/sync");
    store = std::make_unique<DocStore>(*blobs, OsFs(), *ring, &signer, nullptr);
  }
  ~Vault() { (void)base::RemoveAll(dir); }

  std::string dir;
  KeyringPtr ring = testing::OwnerRing().ring;
  vident::DeviceKey key = *vident::NewDeviceKey();
  DeviceSigner signer{testing::kDevice, testing::Seq<16>(30), key};
  std::unique_ptr<FSBlobStore> blobs;
  std::unique_ptr<DocStore> store;
};

// The generated vault, made once: every note replays the start of one trace.
Vault& Generated() {
  static Vault* v = [] {
    auto* out = new Vault;
    // The vault outlives main, so its destructor never runs: its files go at exit.
    std::atexit([] { (void)base::RemoveAll(VaultDir()); });
    for (int n = 0; n < kNotes; ++n) {
      const bench::Trace& trace = bench::EditingTrace(kTraces[n % 3]);
      crdt::Doc doc = crdt::Doc::New();
      crdt::ObjId text = *doc.PutObject(kRootObjId, "body", crdt::ObjType::kText);
      (void)doc.SpliceText(text, 0, 0, trace.start);
      Replay(doc, text, trace, 0, kTxnsPerNote + n % 50, kTxnsPerChange);
      (void)out->store->Commit(doc, NoteOf(n));
      (void)out->store->Flush(NoteOf(n));
      if (n % 4 == 0)
        (void)out->store->snapshots().Snapshot(NoteOf(n));  // a quarter start from snapshots
    }
    return out;
  }();
  return *v;
}

void ReportP50(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  if (!us.empty()) state.counters["p50_us"] = us[us.size() / 2];
}

// Arg 0: every note; 1: notes starting from a snapshot; 2: notes replayed from changes alone.
uint32_t NoteFor(int64_t kind, uint32_t i) {
  if (kind == 1) return (i * 4) % kNotes;
  if (kind == 2) return (i * 4 + 1 + i % 3) % kNotes;
  return i % kNotes;
}

void BM_LoadNote(benchmark::State& state) {
  Vault& v = Generated();
  std::vector<double> us;
  uint32_t n = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto doc = v.store->Load(NoteOf(NoteFor(state.range(0), n++)));
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    if (!doc.ok()) state.SkipWithError(doc.error().Text().c_str());
  }
  ReportP50(state, us);
}
BENCHMARK(BM_LoadNote)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// Baseline: the same notes' documents loaded from saved bytes in memory; second argument 1 loads
// them under a fresh actor, as the store must (a device never writes as another's actor).
void BM_LoadSavedDocBaseline(benchmark::State& state) {
  Vault& v = Generated();
  std::vector<crdt::Bytes> saved;
  for (uint32_t n = 0; n < 200; ++n) {
    saved.push_back(*v.store->Load(NoteOf(NoteFor(state.range(0), n)))->Save());
  }
  std::vector<double> us;
  size_t i = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto doc = state.range(1)
                   ? crdt::Doc::LoadWithActorId(saved[i++ % saved.size()], crdt::NewActorId())
                   : crdt::Doc::Load(saved[i++ % saved.size()]);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(doc);
  }
  ReportP50(state, us);
}
BENCHMARK(BM_LoadSavedDocBaseline)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMicrosecond);

void BM_CommitOneChar(benchmark::State& state) {
  bool sync = state.range(0) != 0;
  Vault& v = Generated();
  NoteID note = NoteOf(7);
  crdt::Doc doc = *v.store->Load(note);
  crdt::ExId id = doc.Get(kRootObjId, crdt::MapProp("body"))->id;
  crdt::ObjId text{crdt::OpId{id.counter, id.actor_idx}};
  for (auto _ : state) {
    std::vector<crdt::ChangeHash> heads = doc.Heads();
    (void)doc.SpliceText(text, 0, 0, "x");
    doc.Commit("", 1);
    auto keys = v.store->CommitSince(doc, ToHashes(heads), note);
    if (sync) (void)v.store->Flush(note);
    if (!keys.ok() || keys->size() != 1) state.SkipWithError("commit failed");
  }
}
BENCHMARK(BM_CommitOneChar)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A note whose body took `changes` one-character changes, each committed on its own.
crdt::Doc OneCharHistory(int64_t changes, crdt::ObjId* body) {
  crdt::Doc doc = crdt::Doc::New();
  *body = *doc.PutObject(kRootObjId, "body", crdt::ObjType::kText);
  for (int64_t i = 0; i < changes; ++i) {
    (void)doc.SpliceText(*body, 0, 0, "x");
    doc.Commit("", i);
  }
  return doc;
}

// Committing a one-character edit to a note whose history holds `range(0)` earlier changes:
// Commit (range(1) 0) beside CommitSince given the heads before the edit (range(1) 1), which
// looks only at the new change and so is the floor for Commit.
void BM_CommitAfterHistory(benchmark::State& state) {
  Vault v(VaultDir() + "-history");
  NoteID note = NoteOf(424242);
  crdt::ObjId text;
  crdt::Doc doc = OneCharHistory(state.range(0), &text);
  if (!v.store->Commit(doc, note).ok()) state.SkipWithError("commit failed");
  bool since = state.range(1) != 0;
  for (auto _ : state) {
    std::vector<crdt::ChangeHash> heads = doc.Heads();
    (void)doc.SpliceText(text, 0, 0, "x");
    doc.Commit("", 1);
    auto keys =
        since ? v.store->CommitSince(doc, ToHashes(heads), note) : v.store->Commit(doc, note);
    if (!keys.ok() || keys->size() != 1) state.SkipWithError("commit failed");
  }
}
BENCHMARK(BM_CommitAfterHistory)
    ->ArgsProduct({{100, 1000, 20000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The first commit of a note just loaded, whose history holds `range(0)` changes: the load is
// not timed, so the figure compares with BM_CommitAfterHistory's later commits.
void BM_FirstCommitAfterLoad(benchmark::State& state) {
  Vault v(VaultDir() + "-first");
  NoteID note = NoteOf(434343);
  {
    crdt::ObjId text;
    crdt::Doc doc = OneCharHistory(state.range(0), &text);
    if (!v.store->Commit(doc, note).ok() || !v.store->Flush(note).ok()) {
      state.SkipWithError("commit failed");
    }
  }
  // The document is dropped while the clock is stopped: freeing a long history is no part of
  // a commit.
  std::optional<crdt::Doc> doc;
  for (auto _ : state) {
    state.PauseTiming();
    doc.reset();
    doc.emplace(*v.store->Load(note));
    crdt::ExId id = doc->Get(kRootObjId, crdt::MapProp("body"))->id;
    (void)doc->SpliceText(crdt::ObjId{crdt::OpId{id.counter, id.actor_idx}}, 0, 0, "x");
    doc->Commit("", 1);
    state.ResumeTiming();
    auto keys = v.store->Commit(*doc, note);
    if (!keys.ok() || keys->size() != 1) state.SkipWithError("commit failed");
  }
}
BENCHMARK(BM_FirstCommitAfterLoad)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(20000)
    ->Iterations(100)
    ->Unit(benchmark::kMicrosecond);

// Baseline: appending a chunk of the same size to a plain file, with and without fsync.
void BM_PlainAppendBaseline(benchmark::State& state) {
  bool sync = state.range(0) != 0;
  Vault& v = Generated();
  std::string path = v.dir + "/plain";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  std::vector<uint8_t> chunk(300, 7);
  for (auto _ : state) {
    if (::write(fd, chunk.data(), chunk.size()) < 0) state.SkipWithError("write");
    if (sync) ::fsync(fd);
  }
  ::close(fd);
}
BENCHMARK(BM_PlainAppendBaseline)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A note of 100,000 ops: the start of seph-blog1 replayed, one change per 100 transactions.
NoteID BigNote(Vault& v, crdt::Doc* out) {
  static const NoteID note = NoteOf(999999);
  static bool made = false;
  const bench::Trace& trace = bench::EditingTrace("seph-blog1");
  crdt::Doc doc = crdt::Doc::New();
  crdt::ObjId text = *doc.PutObject(kRootObjId, "body", crdt::ObjType::kText);
  size_t ops = 0, t = 0;
  while (ops < 100000 && t < trace.txns.size()) {
    for (const bench::Patch& p : trace.txns[t]) {
      (void)doc.SpliceText(text, p.pos, p.del, p.ins);
      ops += p.del + p.ins.size();
    }
    if (++t % 100 == 0) doc.Commit("", int64_t(t));
  }
  doc.Commit("", 0);
  if (!made) {
    (void)v.store->Commit(doc, note);
    made = true;
  }
  if (out) *out = std::move(doc);
  return note;
}

void BM_Snapshot100kOps(benchmark::State& state) {
  Vault& v = Generated();
  NoteID note = BigNote(v, nullptr);
  for (auto _ : state) {
    auto done = v.store->snapshots().Snapshot(note);
    if (!done.ok()) state.SkipWithError(done.error().Text().c_str());
  }
}
BENCHMARK(BM_Snapshot100kOps)->Unit(benchmark::kMillisecond);

// Baseline: saving the same document, already in memory.
void BM_SaveDoc100kOpsBaseline(benchmark::State& state) {
  Vault& v = Generated();
  crdt::Doc doc = crdt::Doc::New();
  BigNote(v, &doc);
  for (auto _ : state) {
    crdt::Doc copy = doc.Fork();
    benchmark::DoNotOptimize(copy.Save());
  }
}
BENCHMARK(BM_SaveDoc100kOpsBaseline)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tavry::vsync

BENCHMARK_MAIN();
