// Changing who has a folder, beside its baseline in the same process:
// - BM_ApplyPreview: the preview of 20 changes to a folder's list (roles changed, people kept
//   out), beside BM_ApplyPreview_Baseline, building the folder's access view alone.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "sharing/access_changes.h"
#include "sharing/access_view.h"
#include "sharing/sharing_vault_test_util.h"

namespace {

namespace sharing = tavry::sharing;

constexpr int kPeople = 30;
constexpr int kChanges = 20;

struct Fixture {
  Fixture() {
    d.Note("team/plan.md", "# Plan\n");
    for (int i = 0; i < kPeople; ++i) {
      const sharing::HomeMember m = d.AddHomeMember(i % 2 == 0 ? "writer" : "reader");
      if (i < kChanges) {
        // Every other one kept out, the rest given another role.
        changes.push_back(i % 4 == 0
                              ? sharing::AccessChange{.id = m.id}
                              : sharing::AccessChange{.id = m.id, .read = true, .comment = true});
      }
    }
  }

  sharing::SharingDevice d;
  std::vector<sharing::AccessChange> changes;
};

Fixture& Shared() {
  static Fixture* f = new Fixture();
  return *f;
}

void BM_ApplyPreview(benchmark::State& state) {
  Fixture& f = Shared();
  const sharing::AccessChanges changes(*f.d.vault);
  for (auto _ : state) {
    sharing::AccessApplied shown = changes.ApplyAccess("team", true, f.changes, true);
    if (!shown.status.ok() || shown.outcome.steps.size() != kChanges + 1) {
      state.SkipWithError("the preview did not tell every change");
      break;
    }
    benchmark::DoNotOptimize(shown);
  }
}
BENCHMARK(BM_ApplyPreview)->Unit(benchmark::kMillisecond);

void BM_ApplyPreview_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  tavry::membership::HomeRights& home = *tavry::membership::HomeRights::Of(*f.d.vault);
  tavry::membership::VaultPermissions permissions(*f.d.vault, home, home.Identity());
  for (auto _ : state) {
    benchmark::DoNotOptimize(sharing::VaultAccess(permissions).Access("team", true));
  }
}
BENCHMARK(BM_ApplyPreview_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
