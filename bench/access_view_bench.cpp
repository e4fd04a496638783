// The access view of a folder in a vault of 500 members and 40 groups, shared into 3 scopes with
// people of their own, beside reading the member list and the rights at the same folder (the two
// things every view is made from).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_groups.h"
#include "sharing/access_view.h"
#include "sharing/scope_folders.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"

namespace {

namespace membership = tavry::membership;
namespace sharing = tavry::sharing;
namespace vsync = tavry::vsync;

constexpr int kMembers = 500;
constexpr int kGroups = 40;
constexpr int kShares = 3;
constexpr int kGuestsPerShare = 10;
// The order matters: members take all four in turn, while scope guests index with k % 3, so
// whatever stands last is never given to a guest.
const char* const kRoles[] = {"reader", "commenter", "writer", "admin"};

struct Fixture {
  Fixture() {
    d.Note("Team/plan.md", "# Plan\n");
    // Ids in the order the members were added, so person i has role kRoles[i % 4]; the groups and
    // folder permissions below pick people by this index.
    std::vector<std::string> people;
    for (int i = 0; i < kMembers; ++i) {
      people.push_back(d.AddHomeMember(kRoles[i % 4], 1000 + i).id);
    }
    membership::VaultPermissions p = Permissions();
    for (int g = 0; g < kGroups; ++g) {
      std::vector<std::string> in;
      // Group g takes ten people from g * 10 on: group 39 gets 390 to 399. No one is in two
      // groups, and the last 100 members are in none.
      for (int k = 0; k < 10; ++k) in.push_back(people[(g * 10 + k) % kMembers]);
      (void)membership::VaultGroups(p).ApplyGroup({"", "group " + std::to_string(g), in}, false);
    }
    // Picks people 0, 7, 14, 21 and 28; the step of 7 spreads them over all four roles, where a
    // step of 4 would hit readers only.
    for (int r = 0; r < 5; ++r)
      (void)p.SetFolderPermission("Team", people[r * 7], false, std::nullopt);
    for (int s = 0; s < kShares; ++s) {
      const vsync::ScopeID scope =
          sharing::ScopeFounding(*d.vault).CreateScope("share " + std::to_string(s)).value();
      (void)sharing::ScopeFolders::Of(*d.vault)->ShareFolder("Team", scope);
      const sharing::HomeMember me = d.Me(scope);
      for (int k = 0; k < kGuestsPerShare; ++k) {
        // Each scope gets ten new people of its own: four readers, three commenters and three
        // writers.
        d.CertifyInScope(scope, me, sharing::NewPerson(), kRoles[k % 3]);
      }
    }
  }
  membership::VaultPermissions Permissions() {
    membership::HomeRights& home = *membership::HomeRights::Of(*d.vault);
    return membership::VaultPermissions(*d.vault, home, home.Identity());
  }

  sharing::SharingDevice d;
};

Fixture& Shared() {
  // Built on the first call, before either timed loop starts, then shared by both benchmarks and
  // never destroyed.
  static Fixture* f = new Fixture();
  return *f;
}

void BM_AccessFolder(benchmark::State& state) {
  Fixture& f = Shared();
  membership::VaultPermissions p = f.Permissions();
  sharing::VaultAccess access(p);
  for (auto _ : state) benchmark::DoNotOptimize(access.Access("Team", true));
}
BENCHMARK(BM_AccessFolder)->Unit(benchmark::kMillisecond);

void BM_AccessFolder_Baseline(benchmark::State& state) {
  Fixture& f = Shared();
  membership::HomeRights& home = *membership::HomeRights::Of(*f.d.vault);
  for (auto _ : state) {
    // DoNotOptimize keeps the compiler from dropping these otherwise unused results.
    benchmark::DoNotOptimize(home.Members());
    benchmark::DoNotOptimize(home.FolderRightsAt("Team"));
  }
}
BENCHMARK(BM_AccessFolder_Baseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
