// The search box while a first opening settles: a folder of 10,000 new notes opened in the front
// end's service as the program opens one, the page's "Search" call made over and over on a second
// thread from the moment the vault stands until it has settled, each call timed; beside the same
// call on the settled vault in the same run, the first of them on its own (whatever the settle
// left to build lazily, it pays for). Counters in milliseconds.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "localsettings/localsettings.h"
#include "note_text.h"
#include "reconcile/coordinator/coordinator.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/method_table.h"

namespace {

using tavry::VaultService;
using tavry::appshell::Json;

// Two words every note holds, so each call ranks all 10,000.
const Json kQuery = {"carry line"};

void WriteNewNotes(const std::string& dir) {
  (void)tavry::localsettings::Update(dir, nullptr, [](auto& s) { s.plaintext_files = true; });
  for (int i = 0; i < 10000; ++i) {
    (void)tavry::atomicfile::WriteFile(
        dir + "/f" + std::to_string(i % 100) + "/Note " + std::to_string(i) + ".md",
        NoteText(i, 600), 0644);
  }
}

double Millis(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The call as the page makes it, timed; a failed call counts as not answered.
struct Caller {
  tavry::appshell::Bindings bindings;
  explicit Caller(VaultService& svc) { tavry::BindMethodTable(bindings, svc); }
  std::optional<double> TimedSearch() {
    const auto start = std::chrono::steady_clock::now();
    bool ok = false;
    if (const auto* text = bindings.FindText("Search")) {
      ok = (*text)({}, kQuery).ok();
    } else {
      ok = (*bindings.Find("Search"))({}, kQuery).ok();
    }
    if (!ok) return std::nullopt;
    return Millis(std::chrono::steady_clock::now() - start);
  }
};

void Percentiles(benchmark::State& state, std::vector<double> ms, const std::string& prefix) {
  if (ms.empty()) return;
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
  state.counters[prefix + "p50"] = at(0.50);
  state.counters[prefix + "p95"] = at(0.95);
  state.counters[prefix + "max"] = ms.back();
  state.counters[prefix + "calls"] = double(ms.size());
}

void BM_SearchWhileSettling(benchmark::State& state) {
  BenchDir config;
  setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
  for (auto _ : state) {
    state.PauseTiming();
    auto vault = std::make_unique<BenchDir>();
    WriteNewNotes(vault->path());
    state.ResumeTiming();
    auto svc = std::make_unique<VaultService>();
    if (!svc->opening().OpenPath({}, vault->path()).ok()) {
      state.SkipWithError("the folder did not open");
      break;
    }
    auto coord = svc->CoordinatorWait({}, std::chrono::seconds(300)).coord;
    if (coord == nullptr) {
      state.SkipWithError("the vault did not stand");
      break;
    }
    Caller caller(*svc);
    std::vector<double> during;
    int failed = 0;
    std::jthread searches([&](std::stop_token stop) {
      while (!stop.stop_requested() && !coord->Settled()) {
        if (auto ms = caller.TimedSearch()) {
          during.push_back(*ms);
        } else {
          ++failed;
        }
      }
    });
    (void)coord->Settle();
    searches.request_stop();
    searches.join();
    state.PauseTiming();
    std::vector<double> after;
    for (int i = 0; i < 50; ++i) {
      if (auto ms = caller.TimedSearch()) after.push_back(*ms);
    }
    Percentiles(state, during, "settling_");
    if (!after.empty()) state.counters["first_settled"] = after.front();
    Percentiles(state, after, "settled_");
    state.counters["failed"] = failed;
    coord.reset();
    svc->Shutdown();
    svc.reset();
    vault.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SearchWhileSettling)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
