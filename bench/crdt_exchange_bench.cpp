// Editing traces exchanged between copies: all changes applied to an empty document, two halves
// merged both ways, and the sync protocol between copies sharing half their history, each
// against replaying the trace locally with a commit per transaction in the same run; and the
// rounds and bytes of the sync protocol between forks in either message order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "crdt/doc.h"
#include "editing_trace.h"

namespace {

using tavry::bench::EditingTrace;
using tavry::bench::Patch;
using tavry::bench::Trace;
using tavry::crdt::ActorId;
using tavry::crdt::Bytes;
using tavry::crdt::Doc;
using tavry::crdt::kRootObjId;
using tavry::crdt::ObjId;
using tavry::crdt::ObjType;
namespace sync = tavry::crdt::sync;

ActorId Actor(uint8_t b) { return ActorId(Bytes(16, b)); }

ObjId TextOf(const Doc& doc) {
  auto id = doc.Get(kRootObjId, tavry::crdt::MapProp("text")).value().id;
  return ObjId{tavry::crdt::OpId{id.counter, id.actor_idx}};
}

Doc Start(const Trace& trace) {
  Doc doc = Doc::NewWithActorId(Actor(1));
  ObjId text = doc.PutObject(kRootObjId, "text", ObjType::kText).value();
  if (!doc.SpliceText(text, 0, 0, trace.start).ok()) throw std::runtime_error("start splice");
  doc.Commit("", 0);
  return doc;
}

// Transactions [from, to) with a commit each. Positions are clamped to the text, since a copy
// replaying the later half has not seen the earlier one.
void Replay(Doc& doc, const Trace& trace, size_t from, size_t to) {
  ObjId text = TextOf(doc);
  int64_t time = 0;
  for (size_t t = from; t < to; t++) {
    for (const Patch& p : trace.txns[t]) {
      uint64_t len = doc.Length(text);
      uint64_t pos = std::min(p.pos, len);
      if (!doc.SpliceText(text, pos, std::min(p.del, len - pos), p.ins).ok()) {
        throw std::runtime_error("splice");
      }
    }
    doc.Commit("", ++time);
  }
}

void BM_ReplayWithCommits(benchmark::State& state, const char* name) {
  const Trace& trace = EditingTrace(name);
  for (auto _ : state) {
    Doc doc = Start(trace);
    Replay(doc, trace, 0, trace.txns.size());
    benchmark::DoNotOptimize(doc);
  }
}

void BM_ApplyAllChanges(benchmark::State& state, const char* name) {
  const Trace& trace = EditingTrace(name);
  Doc source = Start(trace);
  Replay(source, trace, 0, trace.txns.size());
  std::vector<Bytes> changes = source.Changes();
  for (auto _ : state) {
    Doc doc = Doc::NewWithActorId(Actor(9));
    if (!doc.ApplyChangesOrdered(changes).ok()) throw std::runtime_error("apply");
    benchmark::DoNotOptimize(doc);
  }
  state.counters["changes"] = static_cast<double>(changes.size());
}

// Two copies, each replaying half of the transactions, merged into each other.
void BM_MergeHalves(benchmark::State& state, const char* name) {
  const Trace& trace = EditingTrace(name);
  size_t half = trace.txns.size() / 2;
  Doc base = Start(trace);
  Doc first = base.ForkWithActorId(Actor(2));
  Doc second = base.ForkWithActorId(Actor(3));
  Replay(first, trace, 0, half);
  Replay(second, trace, half, trace.txns.size());
  for (auto _ : state) {
    state.PauseTiming();
    Doc a = first.ForkWithActorId(Actor(4));
    Doc b = second.ForkWithActorId(Actor(5));
    state.ResumeTiming();
    if (!a.Merge(b).ok() || !b.Merge(a).ok()) throw std::runtime_error("merge");
    benchmark::DoNotOptimize(a);
  }
}

enum class Order {
  kTogether,  // both sides send, then both receive
  kTurns,     // one side sends, the other receives and answers, and so on
};

struct Synced {
  double rounds = 0;  // rounds in which a message was sent
  double bytes = 0;   // of every message, in its byte form
};

// Runs the protocol between `a` and `b` until neither has anything to say; throws unless they
// end level.
Synced SyncUntilSilent(Doc& a, Doc& b, Order order) {
  sync::State sa, sb;
  Synced out;
  auto deliver = [&](const std::optional<sync::Message>& msg, Doc& to, sync::State& state) {
    if (!msg) return false;
    Bytes wire = msg->Encode();
    out.bytes += static_cast<double>(wire.size());
    if (!to.ReceiveSyncMessage(state, sync::Message::Decode(wire).value()).ok()) {
      throw std::runtime_error("receive");
    }
    return true;
  };
  while (true) {
    bool sent;
    if (order == Order::kTogether) {
      auto to_b = a.GenerateSyncMessage(sa);
      auto to_a = b.GenerateSyncMessage(sb);
      sent = deliver(to_b, b, sb);
      sent = deliver(to_a, a, sa) || sent;
    } else {
      sent = deliver(a.GenerateSyncMessage(sa), b, sb);
      sent = deliver(b.GenerateSyncMessage(sb), a, sa) || sent;
    }
    if (!sent) break;
    if (++out.rounds > 10'000) throw std::runtime_error("sync does not settle");
  }
  auto ha = a.Heads(), hb = b.Heads();
  std::sort(ha.begin(), ha.end());
  std::sort(hb.begin(), hb.end());
  if (ha != hb) throw std::runtime_error("not level");
  return out;
}

// One copy holds the first half, the other the whole trace; synced until both fall silent.
void BM_SyncHalf(benchmark::State& state, const char* name) {
  const Trace& trace = EditingTrace(name);
  Doc behind = Start(trace);
  Replay(behind, trace, 0, trace.txns.size() / 2);
  Doc ahead = behind.ForkWithActorId(Actor(2));
  Replay(ahead, trace, trace.txns.size() / 2, trace.txns.size());
  size_t missing = 0;
  for (const Bytes& c : ahead.ChangesSince(behind.Heads())) missing += c.size();
  Synced synced;
  for (auto _ : state) {
    state.PauseTiming();
    Doc a = ahead.ForkWithActorId(Actor(4));
    Doc b = behind.ForkWithActorId(Actor(5));
    state.ResumeTiming();
    synced = SyncUntilSilent(a, b, Order::kTogether);
  }
  state.counters["round_trips"] = synced.rounds;
  state.counters["bytes_sent"] = synced.bytes;
  state.counters["missing_bytes"] = static_cast<double>(missing);
  state.counters["sent_per_missing"] = synced.bytes / static_cast<double>(missing);
}

// Copies sharing 1,000 transactions, then replaying 2,000 different ones each, a commit per
// transaction, held in memory or loaded from their saves, synced in either message order. The
// rounds and bytes of the two orders are the figures; the order sent together is the baseline.
void BM_SyncForks(benchmark::State& state, Order order, bool loaded) {
  const Trace& trace = EditingTrace("seph-blog1");
  constexpr size_t kShared = 1000, kApart = 2000;
  Doc base = Start(trace);
  Replay(base, trace, 0, kShared);
  Doc first = base.ForkWithActorId(Actor(2));
  Doc second = base.ForkWithActorId(Actor(3));
  Replay(first, trace, kShared, kShared + kApart);
  Replay(second, trace, kShared + kApart, kShared + 2 * kApart);
  Bytes first_saved = first.Save().value(), second_saved = second.Save().value();
  Synced synced;
  for (auto _ : state) {
    state.PauseTiming();
    Doc a = loaded ? Doc::Load(first_saved).value() : first.ForkWithActorId(Actor(4));
    Doc b = loaded ? Doc::Load(second_saved).value() : second.ForkWithActorId(Actor(5));
    state.ResumeTiming();
    synced = SyncUntilSilent(a, b, order);
  }
  state.counters["rounds"] = synced.rounds;
  state.counters["bytes_sent"] = synced.bytes;
  state.counters["changes_apart"] = 2 * kApart;
}

// Loading a saved copy, alone and then reading at the first change's heads, which names every
// change of the loaded history from its ops.
void BM_LoadThenReadAtOldHeads(benchmark::State& state, const char* name, bool read) {
  const Trace& trace = EditingTrace(name);
  Doc doc = Start(trace);
  std::vector<tavry::crdt::ChangeHash> first = doc.Heads();
  Replay(doc, trace, 0, trace.txns.size());
  Bytes saved = doc.Save().value();
  for (auto _ : state) {
    Doc loaded = Doc::Load(saved).value();
    if (read && loaded.TextAt(TextOf(loaded), first).value() != trace.start) {
      throw std::runtime_error("old text differs");
    }
    benchmark::DoNotOptimize(loaded);
  }
}

// What a commit asks of a note rebuilt from 20,000 stored changes, as the store commits it: the
// changes since the heads before the edit, and whether the note holds those heads. range(0) 0
// times the questions of the first commit after the rebuild, 1 those of the second (the
// baseline: whatever the first builds is built by then).
class CommitQueries {
 public:
  CommitQueries() {
    Doc source = Doc::NewWithActorId(Actor(1));
    text_ = source.PutObject(kRootObjId, "text", ObjType::kText).value();
    for (int i = 0; i < 20'000; i++) {
      if (!source.SpliceText(text_, 0, 0, "x").ok()) throw std::runtime_error("splice");
      source.Commit("", i);
    }
    changes_ = source.Changes();
  }

  // The rebuilt note with `commits` commits made and asked about, and one more made; returns
  // the heads before that one.
  std::vector<tavry::crdt::ChangeHash> Rebuild(int commits) {
    doc_ = Doc::NewWithActorId(Actor(9));
    if (!doc_.ApplyChangesOrdered(changes_).ok()) throw std::runtime_error("apply");
    for (int i = 0; i < commits; i++) Ask(Edit());
    return Edit();
  }
  void Ask(const std::vector<tavry::crdt::ChangeHash>& before) {
    bool held = doc_.HasChangeHash(before.front());
    size_t fresh = doc_.ChangesSince(before).size() + doc_.ChangeHashesSince(before).size();
    if (!held || fresh != 2) throw std::runtime_error("commit queries");
  }
  void Drop() { doc_ = Doc::New(); }

 private:
  std::vector<tavry::crdt::ChangeHash> Edit() {
    std::vector<tavry::crdt::ChangeHash> before = doc_.Heads();
    if (!doc_.SpliceText(text_, 0, 0, "y").ok()) throw std::runtime_error("splice");
    doc_.Commit("", 1);
    return before;
  }

  ObjId text_;
  std::vector<Bytes> changes_;
  Doc doc_ = Doc::New();
};

void BM_CommitQueriesAfterApply(benchmark::State& state) {
  CommitQueries queries;
  const int earlier = static_cast<int>(state.range(0));
  queries.Ask(queries.Rebuild(earlier));  // a first round grows the heap to its size
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<tavry::crdt::ChangeHash> before = queries.Rebuild(earlier);
    state.ResumeTiming();
    queries.Ask(before);
    state.PauseTiming();
    queries.Drop();  // not timed
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CommitQueriesAfterApply)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(50)
    ->Unit(benchmark::kMicrosecond);

#define TRACE_BENCHMARKS(fn)                                                      \
  BENCHMARK_CAPTURE(fn, seph_blog1, "seph-blog1")->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(fn, rustcode, "rustcode")->Unit(benchmark::kMillisecond);     \
  BENCHMARK_CAPTURE(fn, sveltecomponent, "sveltecomponent")->Unit(benchmark::kMillisecond)

TRACE_BENCHMARKS(BM_ReplayWithCommits);
TRACE_BENCHMARKS(BM_ApplyAllChanges);
TRACE_BENCHMARKS(BM_MergeHalves);
TRACE_BENCHMARKS(BM_SyncHalf);
BENCHMARK_CAPTURE(BM_SyncForks, together_in_memory, Order::kTogether, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SyncForks, turns_in_memory, Order::kTurns, false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SyncForks, together_loaded, Order::kTogether, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SyncForks, turns_loaded, Order::kTurns, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadThenReadAtOldHeads, seph_blog1_load_only, "seph-blog1", false)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadThenReadAtOldHeads, rustcode_read_old, "rustcode", true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadThenReadAtOldHeads, seph_blog1_read_old, "seph-blog1", true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
