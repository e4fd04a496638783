// The sync state the window asks for, on a vault of 10,000 notes of which 500 chunks wait to be
// sent, beside the two store reads that state cannot do without (HasUnsent and RefusedChunks) on
// the same store; and one whole-vault round request with an empty round body (the settle awaited,
// registered, the sync lock and the one-round lock taken, the debt taken, the state told), beside
// a bare std::shared_mutex plus std::mutex lock pair.
#include <benchmark/benchmark.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "localsettings/localsettings.h"
#include "note_text.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/sync/node_sync.h"

namespace {

using tavry::reconcile::Coordinator;

// A vault of 10,000 notes, opened and settled, with all but 500 of its unsent chunks marked sent.
Coordinator& TenThousand() {
  static const BenchDir dir("/dev/shm");
  static const std::unique_ptr<Coordinator> vault = []() -> std::unique_ptr<Coordinator> {
    (void)tavry::localsettings::Update(dir.path(), nullptr,
                                       [](auto& s) { s.plaintext_files = true; });
    for (int i = 0; i < 10000; ++i) {
      (void)tavry::atomicfile::WriteFile(
          dir.path() + "/f" + std::to_string(i % 100) + "/Note " + std::to_string(i) + ".md",
          NoteText(i, 600), 0644);
    }
    auto c = Coordinator::Open(dir.path(), {});
    if (!c.ok()) return nullptr;
    (*c)->WaitSettled();
    (*c)->sync().cloud().SetCloudURL("node.example.org");
    auto& unsent = Inside(**c).docs().unsent();
    std::vector<tavry::vsync::ChunkKey> keys = unsent.UnsentKeys();
    if (keys.size() > 500) keys.resize(keys.size() - 500);
    unsent.Sent(keys);
    return std::move(*c);
  }();
  return *vault;
}

void BM_SyncState(benchmark::State& state) {
  Coordinator& c = TenThousand();
  for (auto _ : state) benchmark::DoNotOptimize(c.sync().rounds().SyncState());
  state.counters["unsent"] = static_cast<double>(Inside(c).docs().unsent().UnsentKeys().size());
}
BENCHMARK(BM_SyncState);

void BM_HasUnsentAndRefused(benchmark::State& state) {
  Coordinator& c = TenThousand();
  tavry::vsync::DocStore& docs = Inside(c).docs();
  for (auto _ : state) {
    benchmark::DoNotOptimize(docs.unsent().HasUnsent());
    benchmark::DoNotOptimize(docs.ingest().RefusedChunks());
  }
}
BENCHMARK(BM_HasUnsentAndRefused);

void BM_SyncAllForEmptyBody(benchmark::State& state) {
  Coordinator& c = TenThousand();
  c.sync().rounds().SetRoundBody([](tavry::reconcile::RoundReport&) {});
  for (auto _ : state) benchmark::DoNotOptimize(c.sync().rounds().SyncAllFor("", false));
}
BENCHMARK(BM_SyncAllForEmptyBody);

void BM_BareLockPair(benchmark::State& state) {
  std::shared_mutex keys;
  std::mutex full;
  for (auto _ : state) {
    std::shared_lock<std::shared_mutex> shared(keys);
    std::lock_guard<std::mutex> one(full);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_BareLockPair);

}  // namespace
BENCHMARK_MAIN();
