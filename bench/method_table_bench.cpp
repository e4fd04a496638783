// The page's note methods through the method table on a generated vault of 10,000 notes in 100
// folders, each beside the same work without the table in the same run: the tree, a search, a
// 10,000-row table view, and one push of the editor's text.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/app.h"
#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "service_vault.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/method_table.h"
#include "tavry/service/ui_shell.h"
#include "views/run.h"
#include "views/vault_views.h"

namespace {

using tavry::VaultService;
using tavry::appshell::Json;

struct Fixture {
  BenchDir config, dir;
  std::unique_ptr<VaultService> svc;
  tavry::appshell::Bindings bindings;
  std::shared_ptr<tavry::reconcile::Coordinator> coord;

  Fixture() {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string& root = dir.path();
    (void)tavry::localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
    for (int i = 0; i < 10000; ++i) {
      (void)tavry::atomicfile::WriteFile(
          root + "/f" + std::to_string(i % 100) + "/Note " + std::to_string(i) + ".md",
          "# Note " + std::to_string(i) + "\n\nwords " + std::to_string(i) + " budget " +
              std::to_string(i % 37) + "\n",
          0644);
    }
    svc = std::make_unique<VaultService>();
    coord = tavry::bench::OpenSettled(*svc, root);
    if (coord == nullptr) return;
    tavry::BindMethodTable(bindings, *svc);
    (void)Call("Tree", Json::array());
    (void)Call("Search", {"budget"});
  }
  ~Fixture() {
    coord.reset();
    svc->Shutdown();
  }
  tavry::base::Result<Json> Call(const char* name, const Json& args) {
    if (const auto* text = bindings.FindText(name)) {
      TAVRY_ASSIGN_OR_RETURN(std::string answer, (*text)({}, args));
      return Json::parse(answer);
    }
    return (*bindings.Find(name))({}, args);
  }
};

// Made by the first benchmark that runs, closed by main before the program's statics go.
std::unique_ptr<Fixture>& Slot() {
  static std::unique_ptr<Fixture> f;
  return f;
}
Fixture& F() {
  if (!Slot()) Slot() = std::make_unique<Fixture>();
  return *Slot();
}

void Run(benchmark::State& state, const char* name, const Json& args) {
  F();  // the vault is made and opened before the first timed call
  for (auto _ : state) {
    auto r = F().Call(name, args);
    if (!r.ok()) {
      state.SkipWithError(r.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}

// The tree as the shell sends it: the table's text, against building the same answer as JSON
// values and writing those out, as the table did before, and the listing alone.
void BM_TreeTable(benchmark::State& state) {
  F();
  const auto* tree = F().bindings.FindText("Tree");
  for (auto _ : state) {
    auto r = (*tree)({}, Json::array());
    if (!r.ok()) {
      state.SkipWithError(r.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}
// The tree right after a note's record changed, as after each pause in typing: the note list and
// the tree are made again.
void BM_TreeTableAfterAnEdit(benchmark::State& state) {
  F();
  const auto* tree = F().bindings.FindText("Tree");
  bool flip = false;
  for (auto _ : state) {
    state.PauseTiming();
    flip = !flip;
    auto set = F().coord->edits().SetNoteBody("f3/Note 3.md",
                                              flip ? "# Note 3\n\nedited\n" : "# Note 3\n");
    state.ResumeTiming();
    if (!set.ok()) {
      state.SkipWithError(set.error().Text().c_str());
      break;
    }
    auto r = (*tree)({}, Json::array());
    if (!r.ok()) {
      state.SkipWithError(r.error().Text().c_str());
      break;
    }
    benchmark::DoNotOptimize(r);
  }
}
Json TreeValue(const tavry::vault::Node& n) {
  Json j{{"name", n.name}, {"relPath", n.rel_path}, {"isDir", n.is_dir}};
  if (!n.id.empty()) j["id"] = n.id;
  if (!n.children.empty()) {
    Json kids = Json::array();
    for (const tavry::vault::Node& c : n.children) kids.push_back(TreeValue(c));
    j["children"] = std::move(kids);
  }
  return j;
}
void BM_TreeJsonValues(benchmark::State& state) {
  for (auto _ : state) {
    tavry::UIShell shell(*F().svc, {});
    auto tree = tavry::app::App(shell).List(tavry::app::UICaller());
    Json out = Json::array();
    for (const tavry::vault::Node& n : **tree) out.push_back(TreeValue(n));
    benchmark::DoNotOptimize(out.dump(-1, ' ', false, Json::error_handler_t::replace));
  }
}
void BM_TreeBaseline(benchmark::State& state) {
  for (auto _ : state) {
    tavry::UIShell shell(*F().svc, {});
    auto tree = tavry::app::App(shell).List(tavry::app::UICaller());
    benchmark::DoNotOptimize(tree);
  }
}

void BM_SearchTable(benchmark::State& state) { Run(state, "Search", {"budget 17"}); }
void BM_SearchBaseline(benchmark::State& state) {
  auto v = F().svc->Rt({})->v;
  for (auto _ : state) benchmark::DoNotOptimize(v->search().Search("budget 17"));
}

void BM_RunViewTable(benchmark::State& state) {
  Run(state, "RunView", {"as:table limit:10000", 0});
}
void BM_RunViewBaseline(benchmark::State& state) {
  tavry::views::VaultViews source(F().svc->Rt({})->v);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavry::views::RunView(source, "as:table limit:10000", 0));
  }
}

// Pushes the same text again: the engine's work is the least, the table's JSON all there is.
void BM_PushEditTable(benchmark::State& state) {
  Json open = F().Call("OpenDoc", {"f1/Note 1.md"}).value();
  Json args = {open["handle"], open["version"], open["body"], -1, -1};
  Run(state, "PushEdit", args);
}
void BM_PushEditBaseline(benchmark::State& state) {
  auto opened = F().coord->live().OpenDoc("f2/Note 2.md").value();
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        F().coord->live().PushEdit(opened.handle, opened.version, opened.body));
  }
}

BENCHMARK(BM_TreeTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeTableAfterAnEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeJsonValues)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunViewTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RunViewBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushEditTable)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PushEditBaseline)->Unit(benchmark::kMicrosecond);

// The fixture is closed before the program's static objects go, which its close still uses.
void CloseFixture() { Slot().reset(); }

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixture)
