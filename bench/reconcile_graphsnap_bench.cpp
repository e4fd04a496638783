// The note graph of a vault of 10,000 notes holding 50,000 links, built from the note records and
// asked for again from the cache, beside one plain hash lookup per link (the least resolving every
// link costs) in the same run.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <string>

#include "reconcile/graphsnap/graph_snapshot.h"

namespace {

using tavry::reconcile::NoteRecord;
using tavry::reconcile::RecordMap;

std::string PathOf(int i) {
  return "f" + std::to_string(i % 100) + "/Note " + std::to_string(i) + ".md";
}

struct Vault {
  Vault() {
    for (int i = 0; i < 10000; ++i) {
      tavry::vsync::NoteID id{};
      id[0] = static_cast<uint8_t>(i);
      id[1] = static_cast<uint8_t>(i >> 8);
      NoteRecord r;
      r.path = PathOf(i);
      r.title = "Note " + std::to_string(i);
      for (int l = 1; l <= 5; ++l)
        r.links.push_back({"Note " + std::to_string((i * 7 + l) % 10000)});
      index.Set(id, r.path);
      records.emplace(id, std::move(r));
    }
  }
  RecordMap records;
  tavry::reconcile::Index index;
};

Vault& TheVault() {
  static Vault v;  // destroyed at exit, which removes its folder
  return v;
}

void BM_BuildGraph(benchmark::State& state) {
  Vault& v = TheVault();
  for (auto _ : state) {
    auto g = tavry::reconcile::BuildGraphSnapshot(v.records, v.index, "Daily", "");
    benchmark::DoNotOptimize(g);
  }
}
BENCHMARK(BM_BuildGraph)->Unit(benchmark::kMillisecond);

void BM_CachedGraph(benchmark::State& state) {
  Vault& v = TheVault();
  tavry::reconcile::GraphCache cache;
  auto build = [&] {
    return tavry::reconcile::BuildGraphSnapshot(v.records, v.index, "Daily", "");
  };
  cache.Get({1, 1}, "Daily", build);
  for (auto _ : state) benchmark::DoNotOptimize(cache.Get({1, 1}, "Daily", build));
}
BENCHMARK(BM_CachedGraph);

void BM_BaselineLookupEveryLink(benchmark::State& state) {
  Vault& v = TheVault();
  absl::flat_hash_map<std::string, tavry::vsync::NoteID> by_title;
  for (const auto& [id, r] : v.records) by_title.emplace(r.title, id);
  for (auto _ : state) {
    size_t found = 0;
    for (const auto& [id, r] : v.records) {
      for (const auto& link : r.links) found += by_title.count(link[0]);
    }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_BaselineLookupEveryLink)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
