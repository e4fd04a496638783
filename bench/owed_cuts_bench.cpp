// What the owed history cuts cost every home bucket round when nothing is owed, beside an empty
// call through the same facet: one mutex round is all it should take.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "base/log.h"
#include "bench_dir.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/owed_cuts.h"

namespace {

namespace reconcile = tavry::reconcile;

struct EmptyVault {
  BenchDir dir;
  std::unique_ptr<reconcile::Coordinator> c;
  EmptyVault() {
    tavry::base::SetLogSink([](std::string_view) {});
    auto opened = reconcile::Coordinator::Open(dir.path(), {});
    if (!opened.ok() || !(*opened)->Settle().ok()) std::abort();
    c = *std::move(opened);
  }
};

EmptyVault& Vault() {
  static EmptyVault v;
  return v;
}

void BM_EmptyCallBaseline(benchmark::State& state) {
  reconcile::OwedCuts* cuts = &Vault().c->owed_cuts();
  for (auto _ : state) {
    benchmark::DoNotOptimize(cuts);
    benchmark::ClobberMemory();
  }
}

void BM_CutsAfterRoundNothingOwed(benchmark::State& state) {
  reconcile::OwedCuts& cuts = Vault().c->owed_cuts();
  int64_t t = 1'800'000'000'000;
  for (auto _ : state) {
    cuts.CutsAfterRound(t, t + 1);
    ++t;
  }
}
BENCHMARK(BM_EmptyCallBaseline);
BENCHMARK(BM_CutsAfterRoundNothingOwed);

}  // namespace

BENCHMARK_MAIN();
