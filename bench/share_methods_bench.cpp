// The page's sharing methods through the method table, each beside the same work without the
// table in the same run: the scopes and what others share with this person, over a vault whose
// owner founded 10 scopes carrying 20 of its 200 notes each, and the preview of a share link
// beside opening the link alone (no vault open: the node of the settings, a dev node).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_dir.h"
#include "envelopes/envelope_node.h"
#include "fixture_main.h"
#include "membership/scopes/scope_audience.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "service_vault.h"
#include "sharelinks/link_lab_test_util.h"
#include "sharing/note_sharing.h"
#include "sharing/scope_founding.h"
#include "sharing/shared_with_me.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/method_table.h"

namespace {

using tavry::VaultService;
using tavry::appshell::Json;
namespace bench = tavry::bench;

constexpr int kScopes = 10, kCarried = 20, kNotes = 200;

struct Scoped {
  BenchDir config, dir;
  std::unique_ptr<VaultService> svc;
  tavry::appshell::Bindings bindings;
  std::shared_ptr<tavry::reconcile::Coordinator> coord;

  Scoped() {
    // The vault opens as this person, who founds what it holds.
    coord = bench::OpenAsPerson(svc, config.path(), dir.path(), kNotes, kScopes);
    if (coord == nullptr) std::abort();
    const tavry::sharing::ScopeFounding founding(*coord);
    const tavry::sharing::NoteSharing sharing(*coord);
    for (int s = 0; s < kScopes; ++s) {
      auto scope = founding.CreateScope("Scope " + std::to_string(s));
      if (!scope.ok()) std::abort();
      for (int n = 0; n < kCarried; ++n) {
        const std::string rel =
            "f" + std::to_string(s) + "/Note " + std::to_string(s + n * kScopes) + ".md";
        auto note = coord->notes().NoteIDForPath(rel);
        if (!note || !sharing.ShareNote(*note, *scope).ok()) std::abort();
      }
    }
    tavry::BindMethodTable(bindings, *svc);
  }
  ~Scoped() {
    coord.reset();
    svc->Shutdown();
  }
};

// No vault open: the preview opens the link at the node the settings name.
struct Linked {
  tavry::sharelinks::LinkLab lab;
  tavry::envelopes::ShareLink link;
  BenchDir config;
  std::unique_ptr<VaultService> svc;
  tavry::appshell::Bindings bindings;

  Linked() {
    lab.sharer.Note("Projects/Plan.md", "# Plan\n");
    link = lab.FolderLink("Projects", "writer");
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    setenv("TAVRY_CLOUD_ADDR", lab.address.c_str(), 1);
    svc = std::make_unique<VaultService>();
    tavry::BindMethodTable(bindings, *svc);
  }
  ~Linked() { svc->Shutdown(); }
};

void CloseFixtures() {
  bench::Shared<Scoped>::Close();
  bench::Shared<Linked>::Close();
}

// The page's call as the shell makes it: a text method's answer is handed on as its text.
void CallEach(benchmark::State& state, tavry::appshell::Bindings& b, const char* name,
              const Json& args) {
  const tavry::appshell::TextMethod* text = b.FindText(name);
  const tavry::appshell::Method* method = b.Find(name);
  for (auto _ : state) {
    bool ok = true;
    if (text != nullptr) {
      auto r = (*text)({}, args);
      ok = r.ok();
      benchmark::DoNotOptimize(r);
    } else {
      auto r = (*method)({}, args);
      ok = r.ok();
      benchmark::DoNotOptimize(r);
    }
    if (!ok) state.SkipWithError("the call failed");
  }
}

void BM_ScopesMethod(benchmark::State& state) {
  Scoped& f = bench::Shared<Scoped>::Get();
  CallEach(state, f.bindings, "Scopes", Json::array());
}
BENCHMARK(BM_ScopesMethod)->Unit(benchmark::kMicrosecond);

void BM_ScopesAlone(benchmark::State& state) {
  Scoped& f = bench::Shared<Scoped>::Get();
  tavry::membership::HomeRights* rights = tavry::membership::HomeRights::Of(*f.coord);
  for (auto _ : state) {
    const tavry::membership::ScopeAudiences audiences(*f.coord, rights->Names(),
                                                      rights->Identity());
    std::vector<tavry::membership::ScopeInfo> scopes = audiences.Scopes();
    if (scopes.size() != size_t(kScopes)) state.SkipWithError("the scopes are not all listed");
    benchmark::DoNotOptimize(scopes);
  }
}
BENCHMARK(BM_ScopesAlone)->Unit(benchmark::kMicrosecond);

void BM_SharedWithMeMethod(benchmark::State& state) {
  Scoped& f = bench::Shared<Scoped>::Get();
  CallEach(state, f.bindings, "SharedWithMe", Json::array());
}
BENCHMARK(BM_SharedWithMeMethod)->Unit(benchmark::kMicrosecond);

void BM_SharedWithMeAlone(benchmark::State& state) {
  Scoped& f = bench::Shared<Scoped>::Get();
  for (auto _ : state) {
    auto notes = tavry::sharing::SharedWithMe(*f.coord).Notes();
    benchmark::DoNotOptimize(notes);
  }
}
BENCHMARK(BM_SharedWithMeAlone)->Unit(benchmark::kMicrosecond);

void BM_PreviewShareLinkMethod(benchmark::State& state) {
  Linked& f = bench::Shared<Linked>::Get();
  CallEach(state, f.bindings, "PreviewShareLink",
           {f.link.fragment, tavry::sharelinks::kLabPassword});
}
BENCHMARK(BM_PreviewShareLinkMethod)->Unit(benchmark::kMillisecond);

void BM_OpenLinkAlone(benchmark::State& state) {
  Linked& f = bench::Shared<Linked>::Get();
  for (auto _ : state) {
    auto body = tavry::envelopes::OpenLinkAt(f.link.fragment, tavry::sharelinks::kLabPassword,
                                             f.lab.address);
    if (!body.ok()) state.SkipWithError(body.error().Text().c_str());
    benchmark::DoNotOptimize(body);
  }
}
BENCHMARK(BM_OpenLinkAlone)->Unit(benchmark::kMillisecond);

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixtures)
