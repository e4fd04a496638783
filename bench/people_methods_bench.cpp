// The page's people and access methods through the method table, each beside the same work
// without the table in the same run: the vault's people, over a vault whose founder expects 40
// people, and the access view of a folder with a rule for each of them and a group of 10.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "fixture_main.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_groups.h"
#include "people/vault_people.h"
#include "reconcile/coordinator/coordinator.h"
#include "service_vault.h"
#include "sharing/access_view.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/method_table.h"

namespace {

using tavry::VaultService;
using tavry::appshell::Json;
namespace bench = tavry::bench;
namespace membership = tavry::membership;

constexpr int kPeople = 40, kGrouped = 10, kNotes = 200;

struct Peopled {
  BenchDir config, dir;
  std::unique_ptr<VaultService> svc;
  tavry::appshell::Bindings bindings;
  std::shared_ptr<tavry::reconcile::Coordinator> coord;

  Peopled() {
    // The vault opens as this person, who founds what it holds.
    coord = bench::OpenAsPerson(svc, config.path(), dir.path(), kNotes, 10);
    if (coord == nullptr) std::abort();
    membership::People people(*coord);
    membership::HomeRights* home = membership::HomeRights::Of(*coord);
    membership::VaultPermissions permissions(*coord, *home, home->Identity());
    std::vector<std::string> grouped;
    for (int i = 0; i < kPeople; ++i) {
      auto id = people.AddPendingPerson("Person " + std::to_string(i), "reader");
      if (!id.ok() ||
          !permissions.SetFolderPermission("f0", *id, true, tavry::base::Role::kReader).ok()) {
        std::abort();
      }
      if (i < kGrouped) grouped.push_back(*id);
    }
    membership::GroupApplied made =
        membership::VaultGroups(permissions)
            .ApplyGroup({.id = "", .name = "Team", .people = grouped}, false);
    if (!made.status.ok()) std::abort();
    tavry::BindMethodTable(bindings, *svc);
  }
  ~Peopled() {
    coord.reset();
    svc->Shutdown();
  }
};

void CloseFixtures() { bench::Shared<Peopled>::Close(); }

void CallEach(benchmark::State& state, const char* name, const Json& args) {
  Peopled& f = bench::Shared<Peopled>::Get();
  const tavry::appshell::TextMethod* text = f.bindings.FindText(name);
  const tavry::appshell::Method* method = f.bindings.Find(name);
  for (auto _ : state) {
    // A text method's answer is handed on to the page as its text, as the shell does.
    std::string failed;
    if (text != nullptr) {
      auto r = (*text)({}, args);
      if (!r.ok()) failed = r.error().Text();
      benchmark::DoNotOptimize(r);
    } else {
      auto r = (*method)({}, args);
      if (!r.ok()) failed = r.error().Text();
      benchmark::DoNotOptimize(r);
    }
    if (!failed.empty()) state.SkipWithError(failed.c_str());
  }
}

void BM_VaultPeopleMethod(benchmark::State& state) {
  CallEach(state, "VaultPeople", Json::array());
}
BENCHMARK(BM_VaultPeopleMethod)->Unit(benchmark::kMicrosecond);

void BM_VaultPeopleAlone(benchmark::State& state) {
  Peopled& f = bench::Shared<Peopled>::Get();
  for (auto _ : state) {
    membership::VaultPeopleView view = membership::People(*f.coord).VaultPeople();
    if (view.roster.size() != size_t(kPeople)) state.SkipWithError("the roster is not all listed");
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_VaultPeopleAlone)->Unit(benchmark::kMicrosecond);

void BM_FolderAccessMethod(benchmark::State& state) { CallEach(state, "Access", {"f0", true}); }
BENCHMARK(BM_FolderAccessMethod)->Unit(benchmark::kMicrosecond);

void BM_FolderAccessAlone(benchmark::State& state) {
  Peopled& f = bench::Shared<Peopled>::Get();
  membership::HomeRights* home = membership::HomeRights::Of(*f.coord);
  for (auto _ : state) {
    membership::VaultPermissions permissions(*f.coord, *home, home->Identity());
    auto view = tavry::sharing::VaultAccess(permissions).Access("f0", true);
    if (!view.ok()) state.SkipWithError(view.error().Text().c_str());
    benchmark::DoNotOptimize(view);
  }
}
BENCHMARK(BM_FolderAccessAlone)->Unit(benchmark::kMicrosecond);

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixtures)
