// The hourly telemetry pass with 50 held errors and a week of marked features, hub posting left
// out (the poster answers at once): beside it in the same run, the same pass over empty stores,
// and the pass that finishes a week beside the one file write it needs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "tavry/reports/telemetry.h"

namespace {

using tavry::OpenVaultState;
using tavry::Telemetry;
using tavry::TelemetrySetup;

constexpr int64_t kStart = int64_t{1797422400} * 1000;  // Wednesday 16 December 2026
constexpr int64_t kWeek = int64_t{7} * 24 * 60 * 60 * 1000;

std::unique_ptr<Telemetry> Open(const std::string& folder, const std::atomic<int64_t>& now) {
  TelemetrySetup s;
  s.folder = folder;
  s.home = "/home/user";
  s.vault_folders = [] { return std::vector<std::string>{"/home/user/Notes", "/srv/Team"}; };
  s.vault_states = [] {
    return std::vector<OpenVaultState>{{true, true, false}, {true, false, true}};
  };
  s.usage_choice = [] { return std::optional<bool>(true); };
  s.post = tavry::hubreports::Poster(
      [](std::string_view, const std::string&) { return tavry::base::Result<void>(); });
  s.clock = [&now] { return now.load(); };
  return std::make_unique<Telemetry>(std::move(s));
}

// 50 distinct errors with 16 KB stacks, recorded past the burst limit's windows, and the week's
// features.
void Hold(Telemetry& t, std::atomic<int64_t>& now) {
  std::string stack;
  while (stack.size() < 16384) stack += "  at tavry::vault::Vault::Save (vault/save.cpp:120)\n";
  for (int i = 0; i < 50; ++i) {
    if (i % 20 == 0) now += 61'000;
    t.problems().Record("error", "go", "cannot save note " + std::to_string(i) + ": disk full",
                        stack);
  }
  for (std::string_view f : {"notes", "search", "history", "graph", "tasks", "templates"}) {
    t.usage().Mark(f);
  }
}

void BM_HourlyPass(benchmark::State& state) {
  BenchDir dir;
  std::atomic<int64_t> now{kStart};
  auto t = Open(dir.path(), now);
  if (state.range(0) != 0) Hold(*t, now);
  t->Pass();
  for (auto _ : state) t->Pass();
  state.SetLabel(state.range(0) != 0 ? "50 errors, a week of usage" : "empty stores (baseline)");
}
BENCHMARK(BM_HourlyPass)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The folder of the files: 0 on the disk, 1 in memory, where a sync costs nothing.
std::string Parent(const benchmark::State& state) {
  return state.range(0) != 0 ? "/dev/shm" : "/tmp";
}

// Each pass comes a week after the last: the finished week becomes a report, is posted and
// leaves, and "usage.json" is written.
void BM_PassFinishingAWeek(benchmark::State& state) {
  BenchDir dir(Parent(state));
  std::atomic<int64_t> now{kStart};
  auto t = Open(dir.path(), now);
  Hold(*t, now);
  for (auto _ : state) {
    state.PauseTiming();
    now += kWeek;
    t->usage().Mark("notes");
    state.ResumeTiming();
    t->Pass();
  }
}
BENCHMARK(BM_PassFinishingAWeek)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The baseline of the pass above: the one atomic write of a usage file of the same size.
void BM_UsageFileWrite(benchmark::State& state) {
  BenchDir dir(Parent(state));
  std::string path = dir.path() + "/usage.json";
  std::string text =
      "{\n  \"week\": \"2026-W52\",\n  \"version\": \"unknown\",\n  \"features\": [\n    "
      "\"notes\"\n  ],\n  \"active\": true,\n  \"days\": 1,\n  \"lastDay\": \"2026-12-23\"\n}";
  for (auto _ : state) {
    if (!tavry::atomicfile::WriteFile(path, text, 0600).ok()) state.SkipWithError("write failed");
  }
}
BENCHMARK(BM_UsageFileWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
