// The comment threads of one note with 500 threads, each about a passage of its own and answered
// once, listed through the method table as the page asks for them (the JSON text the page reads),
// beside the coordinator's own list of the same threads in the same run, which the table's call
// starts with.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "service_vault.h"
#include "table_call.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/method_table.h"

namespace {

using tavry::VaultService;
using tavry::appshell::Json;

constexpr int kThreads = 500;
// Each paragraph is "Paragraph NNN says something worth a comment.\n\n", 47 code points.
constexpr int kParagraph = 47;

std::string Body() {
  std::string body;
  for (int i = 0; i < kThreads; ++i) {
    std::string n = std::to_string(1000 + i).substr(1);
    body += "Paragraph " + n + " says something worth a comment.\n\n";
  }
  return body;
}

struct Fixture {
  BenchDir config, dir;
  std::unique_ptr<VaultService> svc;
  tavry::appshell::Bindings bindings;
  std::shared_ptr<tavry::reconcile::Coordinator> coord;
  std::string handle;
  size_t threads = 0;

  Fixture() {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string& root = dir.path();
    (void)tavry::localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
    (void)tavry::atomicfile::WriteFile(root + "/Review.md", Body(), 0644);
    svc = std::make_unique<VaultService>();
    coord = tavry::bench::OpenSettled(*svc, root);
    if (coord == nullptr) return;
    tavry::BindMethodTable(bindings, *svc);
    auto opened = Call("OpenDoc", {"Review.md"});
    if (!opened.ok()) return;
    handle = (*opened)["handle"];
    std::string version = (*opened)["version"];
    for (int i = 0; i < kThreads; ++i) {
      const int64_t at = int64_t{i} * kParagraph;
      auto id = coord->comments().AddThread(handle, version, at, at + 13, "Is this right?");
      if (!id.ok()) return;
      (void)coord->comments().ReplyThread(handle, *id, "I think so, with a source.");
      auto list = coord->comments().NoteThreads(handle, "owner");
      if (!list.ok()) return;
      version = list->version;
      threads = list->threads.size();
    }
  }
  ~Fixture() {
    coord.reset();
    svc->Shutdown();
  }
  tavry::base::Result<Json> Call(const char* name, const Json& args) {
    return tavry::bench::TableCall(bindings, name, args);
  }
};

Fixture& F() { return tavry::bench::Shared<Fixture>::Get(); }

bool Ready(benchmark::State& state) {
  if (F().threads == kThreads) return true;
  state.SkipWithError("the note did not get its 500 threads");
  return false;
}

void BM_NoteThreadsTable(benchmark::State& state) {
  if (!Ready(state)) return;
  const Json args = Json::array({F().handle});
  for (auto _ : state) {
    auto r = F().Call("NoteThreads", args);
    if (!r.ok()) return state.SkipWithError(r.error().Text().c_str());
    benchmark::DoNotOptimize(r);
  }
  state.counters["threads"] = static_cast<double>(F().threads);
}
BENCHMARK(BM_NoteThreadsTable)->Unit(benchmark::kMillisecond);

void BM_NoteThreadsBaseline(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state)
    benchmark::DoNotOptimize(F().coord->comments().NoteThreads(F().handle, "owner"));
}
BENCHMARK(BM_NoteThreadsBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(tavry::bench::Shared<Fixture>::Close)
