// One keystroke pushed into a long note, as the editor pushes it (the whole text against the
// version it was edited from), into notes of 5 MB and 20 MB beside the same push into a 10 KB
// note, all in one vault on the disk with its syncs. The first push into a note loads its
// document from the store; its time is reported apart (first_push_ms), the steady keystrokes as
// percentiles.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "localsettings/localsettings.h"
#include "note_text.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"

namespace {

using tavry::reconcile::Coordinator;
using tavry::reconcile::OpenOptions;

// A vault holding a 10 KB, a 5 MB and a 20 MB note, taken in, closed and opened again, settled.
struct Vault {
  BenchDir dir;
  std::unique_ptr<Coordinator> c;
  Vault() {
    const std::string& root = dir.path();
    (void)tavry::localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
    (void)tavry::atomicfile::WriteFile(root + "/Small.md", NoteText(1, 10 << 10), 0644);
    (void)tavry::atomicfile::WriteFile(root + "/Five.md", NoteText(5, 5 << 20), 0644);
    (void)tavry::atomicfile::WriteFile(root + "/Twenty.md", NoteText(20, 20 << 20), 0644);
    if (auto first = Coordinator::Open(root, OpenOptions{}); first.ok()) (void)(*first)->Close();
    c = std::move(Coordinator::Open(root, OpenOptions{}).value());
    c->WaitSettled();
  }
};

// Made by the first benchmark that runs and closed after the last, before the program's statics
// go.
std::unique_ptr<Vault>& SharedSlot() {
  static std::unique_ptr<Vault> vault;
  return vault;
}
Vault& Shared() {
  if (!SharedSlot()) SharedSlot() = std::make_unique<Vault>();
  return *SharedSlot();
}

double MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void PushKeystroke(benchmark::State& state, const std::string& rel) {
  Coordinator& c = *Shared().c;
  auto opened = c.live().OpenDoc(rel);
  if (!opened.ok()) return state.SkipWithError(opened.error().Text().c_str());
  std::string text = opened->body, version = opened->version;
  size_t caret = text.size() / 2;
  auto push = [&]() -> bool {
    text.insert(caret++, 1, 'x');
    auto pushed = c.live().PushEdit(opened->handle, version, text);
    if (!pushed.ok()) {
      state.SkipWithError(pushed.error().Text().c_str());
      return false;
    }
    version = pushed->version;
    return true;
  };
  const auto first = std::chrono::steady_clock::now();
  if (!push()) return;
  state.counters["first_push_ms"] = MillisSince(first);
  std::vector<double> ms;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (!push()) return;
    ms.push_back(MillisSince(start));
  }
  c.live().CloseDoc(opened->handle);
  std::sort(ms.begin(), ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p90_ms"] = ms[ms.size() * 9 / 10];
}

void BM_BaselineKeystroke10KB(benchmark::State& state) { PushKeystroke(state, "Small.md"); }
BENCHMARK(BM_BaselineKeystroke10KB)->Unit(benchmark::kMillisecond)->Iterations(100);

void BM_Keystroke5MB(benchmark::State& state) { PushKeystroke(state, "Five.md"); }
BENCHMARK(BM_Keystroke5MB)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_Keystroke20MB(benchmark::State& state) { PushKeystroke(state, "Twenty.md"); }
BENCHMARK(BM_Keystroke20MB)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  if (SharedSlot()) (void)SharedSlot()->c->Close();
  SharedSlot().reset();
  benchmark::Shutdown();
  return 0;
}
