// A table view with three formula columns and totals over 10,000 indexed notes, against a
// same-run baseline: copying the snapshot's note list, the least any run must do.
#include <benchmark/benchmark.h>

#include <string>

#include "views/run.h"
#include "views/vault_test_util.h"

namespace {

using namespace tavry::views;

testing::FakeVault TenThousandNotes() {
  testing::FakeVault v;
  v.now = {1710504000000, 3600};
  for (int i = 0; i < 10'000; ++i) {
    const std::string rel =
        "Folder " + std::to_string(i % 50) + "/Note " + std::to_string(i) + ".md";
    v.notes.push_back({rel, "Note " + std::to_string(i), int64_t(i) * 60'000});
    tavry::tasks::Task t;
    t.due = "2024-03-" + std::to_string(10 + i % 20);
    t.checked = i % 3 == 0;
    v.lists[rel] = {t};
    v.props[rel] = tavry::frontmatter::ParseInner("price: " + std::to_string(i % 97) +
                                                  ".5\nstatus: open\nsold: 2024-03-01")
                       .value();
  }
  return v;
}

constexpr const char* kTable =
    "as:table sort:prop:price-\n"
    "= Price: prop(\"price\") * 1 EUR\n"
    "= Gross: round(price * 119%, 2)\n"
    "= Age: today - prop(\"sold\")\n"
    "total: sum(Price), avg(Gross), max(Age), count";

void BM_TableView10k(benchmark::State& state) {
  testing::FakeVault v = TenThousandNotes();
  ViewSource source = v.Snapshot();
  source.Props();  // indexed: the front matter is loaded before the runs
  for (auto _ : state) {
    ViewResult r;
    benchmark::DoNotOptimize(RunViewOn(v, kTable, 0, source, r));
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_TableView10k)->Unit(benchmark::kMillisecond);

void BM_BaselineCopyNotes10k(benchmark::State& state) {
  testing::FakeVault v = TenThousandNotes();
  for (auto _ : state) {
    std::vector<NoteAt> copy = v.notes;
    benchmark::DoNotOptimize(copy);
  }
}
BENCHMARK(BM_BaselineCopyNotes10k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
