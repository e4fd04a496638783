// Editing traces replayed with a commit per recorded transaction, then saved and loaded: the cost
// of keeping history, the size of the saved document, and how fast it opens again.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>

#include "crdt/columnar/op_columns.h"
#include "crdt/doc.h"
#include "crdt/storage/document_chunk.h"
#include "editing_trace.h"
#include "replayed_trace.h"

namespace {

using tavry::bench::EditingTrace;
using tavry::bench::ObjAt;
using tavry::bench::ReplayCommitted;
using tavry::bench::TextOf;
using tavry::bench::Trace;
using tavry::bench::TypeCommitted;
using tavry::crdt::Bytes;
using tavry::crdt::Doc;
using tavry::crdt::kRootObjId;
using tavry::crdt::ObjId;
using tavry::crdt::ObjType;

void BM_ReplayWithCommits(benchmark::State& state, const char* name) {
  const Trace& trace = EditingTrace(name);
  for (auto _ : state) {
    Doc doc = ReplayCommitted(trace);
    benchmark::DoNotOptimize(doc);
  }
}

// The same typed into a note made earlier by another writer, as a note is edited after it is
// opened again under the device's writer: each change names actors other than its author.
void BM_ReplayWithCommitsAsNextWriter(benchmark::State& state, const char* name) {
  const Trace& trace = EditingTrace(name);
  Doc made = Doc::NewWithActorId(tavry::crdt::ActorId(Bytes(16, 0xee)));
  made.PutObject(kRootObjId, "text", ObjType::kText).value();
  Bytes saved = made.Save().value();
  for (auto _ : state) {
    Doc doc = Doc::LoadWithActorId(saved, tavry::crdt::ActorId(Bytes(16, 0xff))).value();
    TypeCommitted(trace, doc, TextOf(doc));
    benchmark::DoNotOptimize(doc);
  }
}

void BM_Save(benchmark::State& state, const char* name) {
  Doc doc = ReplayCommitted(EditingTrace(name));
  size_t size = 0;
  for (auto _ : state) {
    Bytes saved = doc.Save().value();
    size = saved.size();
    benchmark::DoNotOptimize(saved);
  }
  state.counters["saved_bytes"] = static_cast<double>(size);
}

// The first save of a replayed history, which puts every op kept compactly in order.
void BM_FirstSave(benchmark::State& state, const char* name) {
  const Trace& trace = EditingTrace(name);
  for (auto _ : state) {
    state.PauseTiming();
    Doc doc = ReplayCommitted(trace);
    state.ResumeTiming();
    benchmark::DoNotOptimize(doc.Save().value());
    state.PauseTiming();
    doc = Doc::New();  // not timed
    state.ResumeTiming();
  }
}

// What an editor's autosave costs: a replayed and saved document, then a few edits at scattered
// places and a save, over and over.
void BM_SaveAfterEdits(benchmark::State& state, const char* name) {
  Doc doc = ReplayCommitted(EditingTrace(name));
  ObjId text = TextOf(doc);
  benchmark::DoNotOptimize(doc.Save().value());
  uint64_t seed = 12;
  auto next = [&](uint64_t below) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return (seed >> 33) % below;
  };
  int64_t time = 1'000'000;
  for (auto _ : state) {
    for (int edit = 0; edit < 4; edit++) {
      uint64_t length = doc.Length(text);
      bool del = length > 0 && next(3) == 0;
      if (!doc.SpliceText(text, next(length + (del ? 0 : 1)), del ? 1 : 0, del ? "" : "ab").ok()) {
        throw std::runtime_error("edit");
      }
    }
    doc.Commit("", ++time);
    Bytes saved = doc.Save().value();
    benchmark::DoNotOptimize(saved);
  }
}

// Opening a note as a writer it has not seen, whose id sorts before its writers' (half the time
// for a note of one writer): the document takes the new writer into its sorted actor table.
void BM_LoadAsNewWriter(benchmark::State& state, const char* name) {
  Bytes saved = ReplayCommitted(EditingTrace(name)).Save().value();
  for (auto _ : state) {
    auto doc = Doc::LoadWithActorId(saved, tavry::crdt::ActorId(Bytes(16, 0)));
    if (!doc.ok()) throw std::runtime_error(doc.error().Text());
    benchmark::DoNotOptimize(doc);
  }
}

// Forking a long note, as the store keeps a copy of a note open for editing after each commit.
void BM_Fork(benchmark::State& state, const char* name) {
  Doc doc = Doc::Load(ReplayCommitted(EditingTrace(name)).Save().value()).value();
  for (auto _ : state) {
    Doc fork = doc.ForkWithActorId(tavry::crdt::ActorId(Bytes(16, 0)));
    benchmark::DoNotOptimize(fork);
  }
}

void BM_Load(benchmark::State& state, const char* name) {
  Bytes saved = ReplayCommitted(EditingTrace(name)).Save().value();
  for (auto _ : state) {
    auto doc = Doc::Load(saved);
    if (!doc.ok()) throw std::runtime_error(doc.error().Text());
    benchmark::DoNotOptimize(doc);
  }
}

// Bytes the allocator has handed out and not taken back, large blocks it maps on their own
// included.
size_t AllocatedBytes() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// The ops of a saved document whose writers each number their ops from 1.
double OpsIn(const Bytes& saved) {
  uint64_t ops = 0;
  for (const auto& [actor, max] : Doc::Load(saved)->OpClock()) ops += max;
  return static_cast<double>(ops);
}

// What opening a long note and typing costs: load, read the text, type a character in the
// middle, commit and save; and the memory the open note holds after that save.
void BM_LoadEditSave(benchmark::State& state, const char* name) {
  Bytes saved = ReplayCommitted(EditingTrace(name)).Save().value();
  size_t held = 0;
  for (auto _ : state) {
    size_t before = AllocatedBytes();
    auto doc = Doc::Load(saved);
    ObjId text = TextOf(*doc);
    uint64_t middle = doc->Text(text).value().size() / 2;
    if (!doc->SpliceText(text, middle, 0, "x").ok()) throw std::runtime_error("edit");
    doc->Commit("", 1);
    Bytes again = doc->Save().value();
    held = AllocatedBytes() - before - again.capacity();
    benchmark::DoNotOptimize(again);
  }
  state.counters["held_bytes_per_op"] = static_cast<double>(held) / OpsIn(saved);
}

// Loads `saved`, the trace's end, and reads its text; also what the document holds once read,
// from the allocator: per op of `ops` and against the saved size.
void LoadThenText(benchmark::State& state, const Trace& trace, const Bytes& saved, double ops) {
  size_t held = 0;
  for (auto _ : state) {
    size_t before = AllocatedBytes();
    auto doc = Doc::Load(saved);
    std::string text = doc->Text(TextOf(*doc)).value();
    if (text != trace.end) throw std::runtime_error("loaded text differs from the trace's end");
    held = AllocatedBytes() - before - text.capacity();
    benchmark::DoNotOptimize(text);
  }
  state.counters["held_bytes_per_op"] = static_cast<double>(held) / ops;
  state.counters["held_per_saved_byte"] =
      static_cast<double>(held) / static_cast<double>(saved.size());
}

void BM_LoadThenText(benchmark::State& state, const char* name) {
  Bytes saved = ReplayCommitted(EditingTrace(name)).Save().value();
  LoadThenText(state, EditingTrace(name), saved, OpsIn(saved));
}

// A failed edit of a loaded note dropped again, as a writer that fails part-way has its ops
// dropped, and the text read after it: what that costs, and what the note holds after it
// against before the edit.
void BM_RollbackEdit(benchmark::State& state, const char* name) {
  Bytes saved = ReplayCommitted(EditingTrace(name)).Save().value();
  const double ops = OpsIn(saved);
  size_t start = AllocatedBytes();
  Doc doc = Doc::Load(saved).value();
  ObjId text = TextOf(doc);
  const size_t length = doc.Text(text).value().size();
  const size_t before = AllocatedBytes() - start;
  for (auto _ : state) {
    if (!doc.SpliceText(text, 10, 1, "x").ok()) throw std::runtime_error("splice");
    if (doc.Rollback() != 2) throw std::runtime_error("rollback");
    if (doc.Text(text).value().size() != length) throw std::runtime_error("text");
  }
  state.counters["held_bytes_per_op_before"] = static_cast<double>(before) / ops;
  state.counters["held_bytes_per_op_after"] = static_cast<double>(AllocatedBytes() - start) / ops;
}

// The trace typed over 200 sessions, each opening the note saved by the last under a writer of
// its own, as the vault opens a note: a note edited for years holds the text of many writers.
// Made once per trace.
Bytes TypedOverSessions(const Trace& trace) {
  const size_t txns_per_session = trace.txns.size() / 200 + 1;
  Doc doc = Doc::New();
  ObjId text = doc.PutObject(kRootObjId, "text", ObjType::kText).value();
  if (!doc.SpliceText(text, 0, 0, trace.start).ok()) throw std::runtime_error("start splice");
  int64_t time = 0;
  uint8_t session = 0;
  for (size_t t = 0; t < trace.txns.size(); t++) {
    if (t > 0 && t % txns_per_session == 0) {
      Bytes actor(16, 0);
      actor[0] = ++session * 37;  // writers sort in no particular order
      actor[1] = session;
      doc = Doc::LoadWithActorId(doc.Save().value(), tavry::crdt::ActorId(actor)).value();
      text = TextOf(doc);  // the actor table is sorted again
    }
    for (const auto& p : trace.txns[t]) {
      if (!doc.SpliceText(text, p.pos, p.del, p.ins).ok()) throw std::runtime_error("splice");
    }
    doc.Commit("", ++time);
  }
  return doc.Save().value();
}

const Bytes& SavedOverSessions(const std::string& name) {
  static std::map<std::string, Bytes> saved;
  Bytes& bytes = saved[name];
  if (bytes.empty()) bytes = TypedOverSessions(EditingTrace(name));
  return bytes;
}

void BM_LoadThenTextOfSessions(benchmark::State& state, const char* name) {
  const Trace& trace = EditingTrace(name);
  // The same ops as typed by one writer, whose counters count them.
  LoadThenText(state, trace, SavedOverSessions(name), OpsIn(ReplayCommitted(trace).Save().value()));
}

void BM_SaveOfSessions(benchmark::State& state, const char* name) {
  Doc doc = Doc::Load(SavedOverSessions(name)).value();
  for (auto _ : state) benchmark::DoNotOptimize(doc.Save().value());
}

// Opening such a note as the vault does, under a new writer, then reading it, typing a word in
// the middle, committing and saving.
void BM_OpenEditSaveOfSessions(benchmark::State& state, const char* name) {
  const Bytes& saved = SavedOverSessions(name);
  for (auto _ : state) {
    auto doc = Doc::LoadWithActorId(saved, tavry::crdt::ActorId(Bytes(16, 0x42)));
    ObjId text = TextOf(*doc);
    uint64_t middle = doc->Text(text).value().size() / 2;
    if (!doc->SpliceText(text, middle, 0, "word ").ok()) throw std::runtime_error("edit");
    doc->Commit("", 1);
    benchmark::DoNotOptimize(doc->Save().value());
  }
}

// The first word typed into such a note once opened and read, timed alone: what the person
// waits for at the first keystroke.
void BM_FirstEditAfterOpen(benchmark::State& state, const char* name) {
  const Bytes& saved = SavedOverSessions(name);
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto doc = Doc::LoadWithActorId(saved, tavry::crdt::ActorId(Bytes(16, 0x42)));
    ObjId text = TextOf(*doc);
    uint64_t middle = doc->Text(text).value().size() / 2;
    auto start = Clock::now();
    if (!doc->SpliceText(text, middle, 0, "word ").ok()) throw std::runtime_error("edit");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}

// A whiteboard: 1,000 shapes, each a map of eight short props, every shape then moved `moves`
// times, a commit per round. With 20 moves most of its ops are map sets superseded by the next
// move; with none, what each object costs shows.
constexpr int kShapes = 1000;
constexpr int kMoves = 20;

Doc DrawnBoard(int moves = kMoves) {
  Doc doc = Doc::New();
  ObjId shapes = doc.PutObject(kRootObjId, "shapes", ObjType::kMap).value();
  std::vector<ObjId> shape;
  for (int i = 0; i < kShapes; i++) {
    std::string key = "s";
    key += std::to_string(i);
    shape.push_back(doc.PutObject(shapes, key, ObjType::kMap).value());
    for (const char* prop : {"kind", "z", "x", "y", "w", "h", "fill", "stroke"}) {
      doc.Put(shape.back(), prop, tavry::crdt::NewStr("12.5"));
    }
  }
  doc.Commit("", 1);
  for (int move = 0; move < moves; move++) {
    for (ObjId s : shape) {
      doc.Put(s, "x", tavry::crdt::NewStr(std::to_string(move * 3.5)));
      doc.Put(s, "y", tavry::crdt::NewStr(std::to_string(move)));
    }
    doc.Commit("", 2 + move);
  }
  return doc;
}

// Draws the board; also what the open board holds, its ops all made in this session.
void BM_DrawBoard(benchmark::State& state) {
  size_t held = 0;
  double ops = 0;
  for (auto _ : state) {
    size_t before = AllocatedBytes();
    Doc doc = DrawnBoard();
    held = AllocatedBytes() - before;
    state.PauseTiming();
    ops = OpsIn(doc.Save().value());
    state.ResumeTiming();
    benchmark::DoNotOptimize(doc);
  }
  state.counters["held_bytes_per_op"] = static_cast<double>(held) / ops;
}

// Loads the board and reads every shape's position; also what it holds once read.
void LoadBoard(benchmark::State& state, const Bytes& saved) {
  size_t held = 0;
  for (auto _ : state) {
    size_t before = AllocatedBytes();
    auto doc = Doc::Load(saved);
    ObjId shapes = ObjAt(*doc, kRootObjId, "shapes");
    size_t read = 0;
    for (const std::string& key : doc->Keys(shapes)) {
      ObjId s = ObjAt(*doc, shapes, key);
      read += doc->Get(s, tavry::crdt::MapProp("x")).value().value.String().size();
    }
    if (read == 0) throw std::runtime_error("board reads empty");
    held = AllocatedBytes() - before;
    benchmark::DoNotOptimize(doc);
  }
  state.counters["held_bytes_per_op"] = static_cast<double>(held) / OpsIn(saved);
  state.counters["held_per_saved_byte"] =
      static_cast<double>(held) / static_cast<double>(saved.size());
}

void BM_LoadBoard(benchmark::State& state) { LoadBoard(state, DrawnBoard().Save().value()); }
void BM_LoadNewBoard(benchmark::State& state) { LoadBoard(state, DrawnBoard(0).Save().value()); }

// Reads every prop of every shape of the loaded board, as drawing it does.
void BM_ReadBoard(benchmark::State& state) {
  Doc doc = Doc::Load(DrawnBoard().Save().value()).value();
  ObjId shapes = ObjAt(doc, kRootObjId, "shapes");
  std::vector<ObjId> shape;
  for (const std::string& key : doc.Keys(shapes)) shape.push_back(ObjAt(doc, shapes, key));
  for (auto _ : state) {
    size_t read = 0;
    for (ObjId s : shape) {
      for (const std::string& prop : doc.Keys(s)) {
        read += doc.Get(s, tavry::crdt::MapProp(prop)).value().value.String().size();
      }
    }
    benchmark::DoNotOptimize(read);
  }
}

// One key set 100,000 times, loaded, then read: a read must not walk the key's history.
void BM_ReadKeySetOften(benchmark::State& state) {
  Doc doc = Doc::New();
  for (int i = 0; i < 100'000; i++) doc.Put(kRootObjId, "pos", tavry::crdt::NewInt(i));
  doc.Commit("", 1);
  Doc loaded = Doc::Load(doc.Save().value()).value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(loaded.Get(kRootObjId, tavry::crdt::MapProp("pos")).value());
  }
}

// A map of many keys, each set once in this session, read key by key: the lookup of a key
// among the visible ops.
void BM_ReadKeysSetInSession(benchmark::State& state) {
  Doc doc = Doc::New();
  std::vector<std::string> keys;
  for (int i = 0; i < 20'000; i++) keys.push_back("key" + std::to_string(i * 7919 % 20'000));
  for (const std::string& key : keys) doc.Put(kRootObjId, key, tavry::crdt::NewInt(1));
  for (auto _ : state) {
    int64_t sum = 0;
    for (const std::string& key : keys) {
      sum += doc.Get(kRootObjId, tavry::crdt::MapProp(key)).value().value.scalar.Int();
    }
    benchmark::DoNotOptimize(sum);
  }
}

void BM_SaveBoard(benchmark::State& state) {
  Doc doc = Doc::Load(DrawnBoard().Save().value()).value();
  for (auto _ : state) benchmark::DoNotOptimize(doc.Save().value());
}

BENCHMARK(BM_DrawBoard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadBoard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNewBoard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadBoard)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadKeySetOften);
BENCHMARK(BM_ReadKeysSetInSession)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveBoard)->Unit(benchmark::kMillisecond);

// A saved document of `n` concurrent values, all under one root key or each under its own: the
// cost of loading many values of one key, against the same number spread over keys.
Bytes ConcurrentValues(int64_t n, bool one_key) {
  std::vector<tavry::crdt::opset::Op> ops;
  for (int64_t i = 0; i < n; i++) {
    ops.push_back(
        {.id = {static_cast<uint64_t>(i) + 1, 0},
         .key = tavry::crdt::opset::Key::Map(one_key ? "k" : std::to_string(i + 1'000'000)),
         .value = tavry::crdt::NewInt(i)});
  }
  return tavry::crdt::storage::SaveDocument({Bytes(16, 1)}, {}, {},
                                            tavry::crdt::columnar::EncodeDocOps(ops));
}

void BM_LoadConcurrentValues(benchmark::State& state, bool one_key) {
  Bytes saved = ConcurrentValues(state.range(0), one_key);
  for (auto _ : state) {
    auto doc = Doc::Load(saved);
    if (!doc.ok()) throw std::runtime_error(doc.error().Text());
    benchmark::DoNotOptimize(doc);
  }
  state.SetComplexityN(state.range(0));
}

BENCHMARK_CAPTURE(BM_LoadConcurrentValues, one_key, true)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();
BENCHMARK_CAPTURE(BM_LoadConcurrentValues, distinct_keys, false)
    ->RangeMultiplier(4)
    ->Range(1 << 12, 1 << 18)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

#define TRACE_BENCHMARKS(fn)                                                      \
  BENCHMARK_CAPTURE(fn, seph_blog1, "seph-blog1")->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(fn, rustcode, "rustcode")->Unit(benchmark::kMillisecond);     \
  BENCHMARK_CAPTURE(fn, sveltecomponent, "sveltecomponent")->Unit(benchmark::kMillisecond)

TRACE_BENCHMARKS(BM_ReplayWithCommits);
TRACE_BENCHMARKS(BM_ReplayWithCommitsAsNextWriter);
TRACE_BENCHMARKS(BM_Save);
TRACE_BENCHMARKS(BM_FirstSave);
TRACE_BENCHMARKS(BM_SaveAfterEdits);
TRACE_BENCHMARKS(BM_Load);
TRACE_BENCHMARKS(BM_LoadAsNewWriter);
TRACE_BENCHMARKS(BM_Fork);
TRACE_BENCHMARKS(BM_LoadThenText);
TRACE_BENCHMARKS(BM_LoadThenTextOfSessions);
TRACE_BENCHMARKS(BM_SaveOfSessions);
TRACE_BENCHMARKS(BM_OpenEditSaveOfSessions);
TRACE_BENCHMARKS(BM_LoadEditSave);
TRACE_BENCHMARKS(BM_RollbackEdit);
BENCHMARK_CAPTURE(BM_FirstEditAfterOpen, seph_blog1, "seph-blog1")->UseManualTime()->Iterations(10);
BENCHMARK_CAPTURE(BM_FirstEditAfterOpen, rustcode, "rustcode")->UseManualTime()->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
