// The history, properties and daily-note methods through the method table on a generated vault
// of 10,000 notes with front matter, each beside the same work without the table in the same
// run: a note's history of 20,000 versions, the property names across the vault cold (a note
// changed just before) and warm, and a missing day opened as a ghost from the daily template.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "service_vault.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/method_table.h"
#include "tavry/service/note_versions.h"
#include "tavry/service/property_values.h"

namespace {

using tavry::VaultService;
using tavry::appshell::Json;

constexpr int kNotes = 10000;
constexpr int kVersions = 20000;

struct Fixture {
  BenchDir config, dir;
  std::unique_ptr<VaultService> svc;
  tavry::appshell::Bindings bindings;
  std::shared_ptr<tavry::reconcile::Coordinator> coord;

  Fixture() {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string& root = dir.path();
    (void)tavry::localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
    for (int i = 0; i < kNotes; ++i) {
      (void)tavry::atomicfile::WriteFile(
          root + "/f" + std::to_string(i % 100) + "/Note " + std::to_string(i) + ".md",
          "---\nstatus: " + std::string(i % 3 ? "open" : "done") + "\ndue: 2024-0" +
              std::to_string(1 + i % 9) + "-01\ntags: [a, b" + std::to_string(i % 7) +
              "]\n---\n# Note " + std::to_string(i) + "\n\nwords\n",
          0644);
    }
    (void)tavry::atomicfile::WriteFile(
        root + "/Templates/Day.md", "---\nday: \"{{date}}\"\n---\n# {{title}}\n\nPlan {{date}}\n",
        0644);
    svc = std::make_unique<VaultService>();
    coord = tavry::bench::OpenSettled(*svc, root);
    if (coord == nullptr) return;
    tavry::BindMethodTable(bindings, *svc);
    (void)Call("SetTemplatesFolder", {"Templates"});
    (void)Call("SetDefaultTemplate", {"daily", "Templates/Day.md"});
    auto opened = coord->live().OpenDoc("f0/Note 0.md");
    if (!opened.ok()) return;
    std::string version = opened->version, body = opened->body;
    for (int i = 0; i < kVersions; ++i) {
      body += "x";
      auto pushed = coord->live().PushEdit(opened->handle, version, body);
      if (!pushed.ok()) break;
      version = pushed->version;
    }
    coord->live().CloseDoc(opened->handle);
    (void)coord->Settle();
  }
  ~Fixture() {
    coord.reset();
    svc->Shutdown();
  }
  // As the shell sends a call: a method that writes its answer as text is answered as text.
  tavry::base::Result<Json> Call(const char* name, const Json& args) {
    if (const auto* text = bindings.FindText(name)) {
      TAVRY_ASSIGN_OR_RETURN(std::string answer, (*text)({}, args));
      return Json(std::move(answer));
    }
    return (*bindings.Find(name))({}, args);
  }
};

std::unique_ptr<Fixture>& Slot() {
  static std::unique_ptr<Fixture> f;
  return f;
}
Fixture& F() {
  if (!Slot()) Slot() = std::make_unique<Fixture>();
  return *Slot();
}

void Run(benchmark::State& state, const char* name, const Json& args) {
  F();
  for (auto _ : state) {
    auto r = F().Call(name, args);
    if (!r.ok()) {
      state.SkipWithError(r.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}

void BM_NoteHistoryTable(benchmark::State& state) {
  Run(state, "NoteHistory", {"f0/Note 0.md"});
  state.counters["versions"] =
      static_cast<double>(F().coord->history().History("f0/Note 0.md")->size());
}
// The same after another version was typed, so that nothing read before can be kept.
void BM_NoteHistoryTableAfterAnEdit(benchmark::State& state) {
  F();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)F().coord->edits().SetNoteBody("f0/Note 0.md",
                                         "# Note 0\n\nedited " + std::to_string(++n));
    state.ResumeTiming();
    auto r = F().Call("NoteHistory", {"f0/Note 0.md"});
    if (!r.ok()) {
      state.SkipWithError(r.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}
// The coordinator's history alone, as the table's call starts with.
void BM_NoteHistoryBaseline(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(F().coord->history().History("f0/Note 0.md"));
}

void BM_PropertyKeysWarm(benchmark::State& state) { Run(state, "PropertyKeys", Json::array()); }
// A note changed before each call, so that the vault reads its cached front matter afresh.
void BM_PropertyKeysCold(benchmark::State& state) {
  F();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)F().coord->edits().SetNoteBody("f1/Note 1.md",
                                         "# Note 1\n\nwords " + std::to_string(++n) + "\n");
    (void)F().coord->Settle();
    state.ResumeTiming();
    benchmark::DoNotOptimize(F().Call("PropertyKeys", Json::array()));
  }
}
// The vault's blocks taken and counted without the table.
void BM_PropertyKeysBaseline(benchmark::State& state) {
  auto v = F().svc->Rt({})->v;
  for (auto _ : state) benchmark::DoNotOptimize(tavry::CountKeys(v->AllNoteProps()));
}

void BM_OpenDailyGhostTable(benchmark::State& state) {
  F();
  for (auto _ : state) {
    auto r = F().Call("OpenDailyDoc", {"2031-01-01", false});
    state.PauseTiming();
    if (!r.ok() || !(*r)["ghost"].get<bool>()) {
      state.SkipWithError(r.ok() ? "not a ghost" : r.error().Text().c_str());
      break;
    }
    F().coord->live().CloseDoc((*r)["handle"]);
    state.ResumeTiming();
  }
}
// A ghost of the same text opened without the template's filling.
void BM_OpenDailyGhostBaseline(benchmark::State& state) {
  F();
  for (auto _ : state) {
    auto r = F().coord->live().OpenDocOrGhostWithHead(
        "Daily Notes/2031-01-02.md", "Plan 2031-01-02\n", "---\nday: \"2031-01-02\"\n---\n");
    state.PauseTiming();
    if (r.ok()) F().coord->live().CloseDoc(r->handle);
    state.ResumeTiming();
  }
}

BENCHMARK(BM_NoteHistoryTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteHistoryBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NoteHistoryTableAfterAnEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyKeysCold)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyKeysWarm)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PropertyKeysBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenDailyGhostTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OpenDailyGhostBaseline)->Unit(benchmark::kMicrosecond);

// The fixture is closed before the program's static objects go, which its close still uses.
void CloseFixture() { Slot().reset(); }

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixture)
