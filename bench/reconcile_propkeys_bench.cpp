// Every note's front matter across a vault of 10,000 notes, as views and property pickers read
// it: built from the note records' heads by a fresh cache, and read again from a warm one; beside
// them in the same run, splitting the same heads into a map (the least a build costs) and taking
// a shared pointer under a lock (the least a cached read costs).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "frontmatter/block.h"
#include "reconcile/index/index.h"
#include "reconcile/notestate/note_states.h"
#include "reconcile/propkeys/property_cache.h"

namespace {

using tavry::reconcile::NoteRecord;

struct Vault {
  Vault() {
    for (int i = 0; i < 10000; ++i) {
      NoteRecord r;
      r.path = "f" + std::to_string(i % 100) + "/Note " + std::to_string(i) + ".md";
      r.head = "---\nstatus: " + std::string(i % 3 ? "open" : "done") + "\ndue: 2024-05-" +
               std::to_string(10 + i % 20) + "\ntags: [a, b" + std::to_string(i % 7) +
               "]\nup: \"[[Note " + std::to_string(i / 2) + "]]\"\n---\n\n";
      tavry::vsync::NoteID id{};
      id[0] = static_cast<uint8_t>(i);
      id[1] = static_cast<uint8_t>(i >> 8);
      id[15] = 1;
      index.Set(id, r.path);
      states.Set(id, std::move(r));
    }
  }
  tavry::reconcile::NoteStates states;
  tavry::reconcile::Index index;
};

Vault& TheVault() {
  static Vault v;
  return v;
}

void BM_AllNotePropsRebuilt(benchmark::State& state) {
  Vault& v = TheVault();
  for (auto _ : state) {
    tavry::reconcile::PropertyCache cache;
    benchmark::DoNotOptimize(cache.All(v.states, v.index));
  }
}
BENCHMARK(BM_AllNotePropsRebuilt)->Unit(benchmark::kMillisecond);

void BM_SplitHeadsIntoMapBaseline(benchmark::State& state) {
  Vault& v = TheVault();
  for (auto _ : state) {
    std::map<std::string, tavry::frontmatter::Block> out;
    v.states.Visit([&](const tavry::vsync::NoteID&, const NoteRecord& r) {
      out.emplace(r.path, tavry::frontmatter::Split(r.head).block);
    });
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_SplitHeadsIntoMapBaseline)->Unit(benchmark::kMillisecond);

void BM_AllNotePropsCached(benchmark::State& state) {
  Vault& v = TheVault();
  tavry::reconcile::PropertyCache cache;
  (void)cache.All(v.states, v.index);
  for (auto _ : state) benchmark::DoNotOptimize(cache.All(v.states, v.index));
}
BENCHMARK(BM_AllNotePropsCached)->Unit(benchmark::kNanosecond);

void BM_SharedPointerUnderLockBaseline(benchmark::State& state) {
  std::mutex mu;
  auto shared = std::make_shared<const int>(1);
  for (auto _ : state) {
    std::lock_guard lock(mu);
    std::shared_ptr<const int> copy = shared;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_SharedPointerUnderLockBaseline)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
