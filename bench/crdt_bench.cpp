// Replays recorded text editing sessions into one text object of a document, one local edit per
// patch, and reads the whole text back.
//
// Peak memory of one replay: bench_crdt --peak-rss <trace> (prints the maximum resident set size
// after replaying the trace once).
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "crdt/doc.h"

namespace {

using tavry::crdt::Doc;
using tavry::crdt::kRootObjId;
using tavry::crdt::ObjId;
using tavry::crdt::ObjType;

struct Patch {
  uint64_t pos;
  uint64_t del;
  std::string ins;
};

struct Trace {
  std::string start;
  std::string end;
  std::vector<Patch> patches;
};

std::string ReadGzip(const std::string& path) {
  gzFile file = gzopen(path.c_str(), "rb");
  if (file == nullptr) throw std::runtime_error("cannot open " + path);
  std::string out;
  char buf[1 << 16];
  int n;
  while ((n = gzread(file, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
  gzclose(file);
  if (n < 0) throw std::runtime_error("cannot read " + path);
  return out;
}

Trace LoadTrace(const std::string& name) {
  std::string path =
      std::string(TAVRY_SHARED_DIR) + "/bench-data/editing-traces/" + name + ".json.gz";
  nlohmann::json json = nlohmann::json::parse(ReadGzip(path));
  Trace trace{json["startContent"], json["endContent"], {}};
  for (const auto& txn : json["txns"]) {
    for (const auto& p : txn["patches"]) {
      trace.patches.push_back(Patch{p[0], p[1], p[2]});
    }
  }
  return trace;
}

const Trace& CachedTrace(const std::string& name) {
  static std::map<std::string, Trace> traces;
  auto it = traces.find(name);
  if (it == traces.end()) it = traces.emplace(name, LoadTrace(name)).first;
  return it->second;
}

// The traces are ASCII, so patch positions are code points.
Doc Replay(const Trace& trace, ObjId& text) {
  Doc doc = Doc::New();
  text = doc.PutObject(kRootObjId, "text", ObjType::kText).value();
  if (!doc.SpliceText(text, 0, 0, trace.start).ok()) throw std::runtime_error("start splice");
  for (const Patch& p : trace.patches) {
    if (!doc.SpliceText(text, p.pos, p.del, p.ins).ok()) throw std::runtime_error("splice");
  }
  return doc;
}

void BM_Replay(benchmark::State& state, const std::string& name) {
  const Trace& trace = CachedTrace(name);
  for (auto _ : state) {
    ObjId text;
    Doc doc = Replay(trace, text);
    state.PauseTiming();
    if (doc.Text(text).value() != trace.end) state.SkipWithError("final text differs");
    state.ResumeTiming();
  }
  state.counters["patches"] = static_cast<double>(trace.patches.size());
}
BENCHMARK_CAPTURE(BM_Replay, seph_blog1, std::string("seph-blog1"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Replay, rustcode, std::string("rustcode"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Replay, sveltecomponent, std::string("sveltecomponent"))
    ->Unit(benchmark::kMillisecond);

void BM_ReadWholeText(benchmark::State& state, const std::string& name) {
  const Trace& trace = CachedTrace(name);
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
  std::vector<Patch> patches;
  {
    Trace trace = LoadTrace(name);  // the parsed JSON is gone before the replay starts
    patches = std::move(trace.patches);
  }
  rusage before{};
  getrusage(RUSAGE_SELF, &before);
  Trace slim{"", "", std::move(patches)};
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
