// Scrubbing a 1 KB problem message: the whole scrub against the folder replacements alone, its
// first step, measured in the same run.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "telemetry/scrubber.h"

namespace {

using tavry::telemetry::Scrubber;

Scrubber BenchScrubber() {
  return Scrubber("/home/user", "/home/user/.config/tavry", [] {
    // Two of these folders lie under the home folder and one outside it, so a path such as
    // /home/user/Notes/Diary/today.md matches both a vault and the home.
    return std::vector<std::string>{"/home/user/Notes", "/home/user/Work Vault", "/srv/shared"};
  });
}

std::string KilobyteMessage() {
  std::string m;
  while (m.size() < 1024) {
    m += "open /home/user/Notes/Diary/today.md: permission denied; tag 'x' in \"Offer\", ";
    m += "Projects/Plan for Q3.md: file does not exist (“draft”) at /usr/lib/x.so ";
  }
  // A round adds 153 bytes, so the loop stops at 1071 after seven; the cut to 1024 lands just
  // after "file", not inside a three-byte curly quote.
  m.resize(1024);
  return m;
}

void BM_ScrubMessage(benchmark::State& state) {
  Scrubber s = BenchScrubber();
  std::string m = KilobyteMessage();
  for (auto _ : state) benchmark::DoNotOptimize(s.Message(m));
}
BENCHMARK(BM_ScrubMessage);

void BM_FolderReplacementsOnly(benchmark::State& state) {
  Scrubber s = BenchScrubber();
  std::string m = KilobyteMessage();
  for (auto _ : state) {
    // Replacements() is called inside the loop, so its cost is timed too.
    benchmark::DoNotOptimize(tavry::telemetry::ApplyReplacements(m, s.Replacements()));
  }
}
BENCHMARK(BM_FolderReplacementsOnly);

}  // namespace

BENCHMARK_MAIN();
