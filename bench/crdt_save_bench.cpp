// Editing traces replayed with a commit per recorded transaction, then saved and loaded: the cost
// of keeping history, the size of the saved document, and how fast it opens again.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "crdt/doc.h"
#include "editing_trace.h"

namespace {

using tavry::bench::EditingTrace;
using tavry::bench::Trace;
using tavry::crdt::Bytes;
using tavry::crdt::Doc;
using tavry::crdt::kRootObjId;
using tavry::crdt::ObjId;
using tavry::crdt::ObjType;

Doc ReplayCommitted(const Trace& trace) {
  Doc doc = Doc::New();
  ObjId text = doc.PutObject(kRootObjId, "text", ObjType::kText).value();
  if (!doc.SpliceText(text, 0, 0, trace.start).ok()) throw std::runtime_error("start splice");
  int64_t time = 0;
  for (const auto& txn : trace.txns) {
    for (const auto& p : txn) {
      if (!doc.SpliceText(text, p.pos, p.del, p.ins).ok()) throw std::runtime_error("splice");
    }
    doc.Commit("", ++time);
  }
  return doc;
}

ObjId TextOf(const Doc& doc) {
  auto id = doc.Get(kRootObjId, tavry::crdt::MapProp("text")).value().id;
  return ObjId{tavry::crdt::OpId{id.counter, id.actor_idx}};
}

void BM_ReplayWithCommits(benchmark::State& state, const char* name) {
  const Trace& trace = EditingTrace(name);
  for (auto _ : state) {
    Doc doc = ReplayCommitted(trace);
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

void BM_Load(benchmark::State& state, const char* name) {
  Bytes saved = ReplayCommitted(EditingTrace(name)).Save().value();
  for (auto _ : state) {
    auto doc = Doc::Load(saved);
    if (!doc.ok()) throw std::runtime_error(doc.error().Text());
    benchmark::DoNotOptimize(doc);
  }
}

void BM_LoadThenText(benchmark::State& state, const char* name) {
  const Trace& trace = EditingTrace(name);
  Bytes saved = ReplayCommitted(trace).Save().value();
  for (auto _ : state) {
    auto doc = Doc::Load(saved);
    std::string text = doc->Text(TextOf(*doc)).value();
    if (text != trace.end) throw std::runtime_error("loaded text differs from the trace's end");
    benchmark::DoNotOptimize(text);
  }
}

#define TRACE_BENCHMARKS(fn)                                                      \
  BENCHMARK_CAPTURE(fn, seph_blog1, "seph-blog1")->Unit(benchmark::kMillisecond); \
  BENCHMARK_CAPTURE(fn, rustcode, "rustcode")->Unit(benchmark::kMillisecond);     \
  BENCHMARK_CAPTURE(fn, sveltecomponent, "sveltecomponent")->Unit(benchmark::kMillisecond)

TRACE_BENCHMARKS(BM_ReplayWithCommits);
TRACE_BENCHMARKS(BM_Save);
TRACE_BENCHMARKS(BM_Load);
TRACE_BENCHMARKS(BM_LoadThenText);

}  // namespace

BENCHMARK_MAIN();
