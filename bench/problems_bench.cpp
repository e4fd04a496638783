// Recording a process error with a 16 KB stack in the problem store, beside the scrubbing of the
// same message and stack alone, its largest step, measured in the same run. The store's file is
// written by its own thread, so a record costs what the caller waits for.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "telemetry/problems.h"
#include "telemetry/scrubber.h"

namespace {

using tavry::telemetry::Problems;
using tavry::telemetry::Scrubber;

const char kHome[] = "/home/user";
const char kConfig[] = "/home/user/.config/tavry";

std::vector<std::string> Vaults() { return {"/home/user/Notes", "/home/user/Work Vault"}; }

std::string Message() {
  return "reconcile: writing /home/user/Notes/Projects/Offer.md: no space left on device "
         "(block 0x7f3a12)";
}

std::string SixteenKilobyteStack() {
  std::string s;
  for (int i = 0; s.size() < 16 * 1024; ++i) {
    s += "#" + std::to_string(i) +
         " /home/user/src/tavry/src/reconcile/engine/writer.cpp:" + std::to_string(100 + i) +
         " tavry::reconcile::Writer::Flush(+0x1a2b) [0x55d0c0ffee]\n";
  }
  s.resize(16 * 1024);
  return s;
}

void BM_RecordError16KStack(benchmark::State& state) {
  BenchDir dir;
  std::atomic<int64_t> now{1'797'768'000'000};
  auto problems = Problems::Open(dir.path(), "linux", kHome, kConfig, Vaults, [&] {
    // A minute and more between records: the burst limit never drops one.
    return now.fetch_add(61'000);
  });
  const std::string message = Message();
  const std::string stack = SixteenKilobyteStack();
  for (auto _ : state) problems->Record("error", "go", message, stack);
  problems.reset();
}
BENCHMARK(BM_RecordError16KStack)->Unit(benchmark::kMicrosecond);

void BM_ScrubOnly16KStack(benchmark::State& state) {
  Scrubber s(kHome, kConfig, Vaults);
  const std::string message = Message();
  const std::string stack = SixteenKilobyteStack();
  for (auto _ : state) {
    benchmark::DoNotOptimize(s.Message(message));
    benchmark::DoNotOptimize(s.Stack(stack));
  }
}
BENCHMARK(BM_ScrubOnly16KStack)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
