// Replays recorded text editing sessions into one text object of a document, one local edit per
// patch, and reads the whole text back.
//
// Peak memory of one replay: bench_crdt --peak-rss <trace> (prints the maximum resident set size
// after replaying the trace once).
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "crdt/doc.h"
#include "editing_trace.h"

namespace {

using tavry::crdt::Doc;
using tavry::crdt::kRootObjId;
using tavry::crdt::ObjId;
using tavry::crdt::ObjType;

using tavry::bench::EditingTrace;
using tavry::bench::Trace;

// The traces are ASCII, so patch positions are code points.
Doc Replay(const Trace& trace, ObjId& text) {
  Doc doc = Doc::New();
  text = doc.PutObject(kRootObjId, "text", ObjType::kText).value();
  if (!doc.SpliceText(text, 0, 0, trace.start).ok()) throw std::runtime_error("start splice");
  for (const auto& txn : trace.txns) {
    for (const auto& p : txn) {
      if (!doc.SpliceText(text, p.pos, p.del, p.ins).ok()) throw std::runtime_error("splice");
    }
  }
  return doc;
}

void BM_Replay(benchmark::State& state, const std::string& name) {
  const Trace& trace = EditingTrace(name);
  for (auto _ : state) {
    ObjId text;
    Doc doc = Replay(trace, text);
    state.PauseTiming();
    if (doc.Text(text).value() != trace.end) state.SkipWithError("final text differs");
    state.ResumeTiming();
  }
  state.counters["patches"] = static_cast<double>(tavry::bench::PatchCount(trace));
}
BENCHMARK_CAPTURE(BM_Replay, seph_blog1, std::string("seph-blog1"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Replay, rustcode, std::string("rustcode"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Replay, sveltecomponent, std::string("sveltecomponent"))
    ->Unit(benchmark::kMillisecond);

void BM_ReadWholeText(benchmark::State& state, const std::string& name) {
  const Trace& trace = EditingTrace(name);
  ObjId text;
  Doc doc = Replay(trace, text);
  for (auto _ : state) benchmark::DoNotOptimize(doc.Text(text).value());
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * trace.end.size()));
}
BENCHMARK_CAPTURE(BM_ReadWholeText, seph_blog1, std::string("seph-blog1"))
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ReadWholeText, rustcode, std::string("rustcode"))
    ->Unit(benchmark::kMicrosecond);

int PeakRss(const std::string& name) {
  Trace slim;
  {
    Trace trace =
        tavry::bench::LoadEditingTrace(name);  // the parsed JSON is gone before the replay
    slim.txns = std::move(trace.txns);
  }
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  ObjId text;
  Doc doc = Replay(slim, text);
  rusage after{};
  getrusage(RUSAGE_SELF, &after);
  std::printf("%s: %zu characters, peak RSS before replay %ld MB, after %ld MB\n", name.c_str(),
              doc.Text(text).value().size(), before.ru_maxrss / 1024, after.ru_maxrss / 1024);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--peak-rss") == 0) return PeakRss(argv[2]);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
