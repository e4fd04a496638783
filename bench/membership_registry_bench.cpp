// A refresh of the scope registry in an open vault that holds 40 scopes, each carrying 200 notes
// with keys sealed under the scope's key, when nothing changed since the last refresh, beside
// loading those 40 membership documents from the store. Both run on the same vault in the same
// process; the documents were committed and refreshed once before the timed loops.
#include <benchmark/benchmark.h>

#include <vector>

#include "membership/scopes/scope_vault_test_util.h"
#include "reconcile/coordinator/scope_store.h"
#include "vsync/ids/note_ids.h"

namespace {

namespace membership = tavry::membership;
namespace vsync = tavry::vsync;

constexpr int kScopes = 40;
constexpr int kNotes = 200;

struct Fixture {
  Fixture() {
    for (int i = 0; i < kScopes; ++i) {
      vsync::ScopeID scope{};
      scope.fill(static_cast<uint8_t>(0x30 + i));
      scope[0] = 0x5c;
      scopes.push_back(scope);
    }
    v.Hold(scopes);
    v.registry->RefreshScopes();  // the documents are sealed under the scopes' own keys
    for (const vsync::ScopeID& scope : scopes) v.Scope(scope, {.founder = {}, .notes = kNotes});
    v.registry->RefreshScopes();
  }
  membership::ScopeVault v;
  std::vector<vsync::ScopeID> scopes;
};

Fixture& Shared() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_Refresh(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) f.v.registry->RefreshScopes();
  state.counters["wraps"] = static_cast<double>(f.v.Ring()->Scopes()->wraps.size());
}
BENCHMARK(BM_Refresh)->Unit(benchmark::kMillisecond);

void BM_Refresh_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  vsync::DocStore& docs = tavry::reconcile::ScopeStore::Of(*f.v.vault);
  for (auto _ : state) {
    for (const vsync::ScopeID& scope : f.scopes) {
      benchmark::DoNotOptimize(docs.Load(vsync::ManifestID(scope)));
    }
  }
}
BENCHMARK(BM_Refresh_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
