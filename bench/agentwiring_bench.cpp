// The agent door's wiring into the service, each beside the same work without it in the same run:
// a tool call through a fresh operations layer for the connection's vault against one on a layer
// made once; the revert of a 200-note run through the method table against 200 note reverts
// called directly; and the page's list of 100 connections against copying the store's list.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "agentdoor/tool.h"
#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "service_vault.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/agents/agent_door.h"
#include "tavry/service/agents/door_backend.h"
#include "tavry/service/agents/vault_folders_of.h"
#include "tavry/service/method_table.h"

namespace {

using tavry::VaultService;
using tavry::agentdoor::Connection;
using tavry::appshell::Json;

// Size of each note folder and of each run. The wired revert also checks its answer against it, so
// 200 files are written, edited and expected back.
constexpr int kRunNotes = 200;

// The directories are declared before the service, so they are destroyed after it and outlive
// whatever the service still does while it closes.
struct Fixture {
  BenchDir config, run, dir;
  std::unique_ptr<VaultService> svc;
  tavry::appshell::Bindings bindings;
  std::shared_ptr<tavry::reconcile::Coordinator> coord;
  tavry::AgentDoor* door = nullptr;
  std::string vault, token, conn;
  int round = 0;

  Fixture() {
    // Both variables are set before the service is made, so what it looks up through them lands in
    // the bench's directories and not in the user's own.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", run.path().c_str(), 1);
    const std::string& root = dir.path();
    (void)tavry::localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
    // A folder of notes for each way of reverting, so that neither reverts the history the
    // other left.
    for (const char* folder : {"Work", "Direct"}) {
      for (int i = 0; i < kRunNotes; ++i) {
        (void)tavry::atomicfile::WriteFile(
            root + "/" + folder + "/Note " + std::to_string(i) + ".md",
            "# Note " + std::to_string(i) + "\n\nline zero\n", 0644);
      }
    }
    svc = std::make_unique<VaultService>();
    coord = tavry::bench::OpenSettled(*svc, root);
    if (coord == nullptr) return;
    tavry::BindMethodTable(bindings, *svc);
    door = tavry::AgentDoorsOf(*svc).Door().value();
    vault = tavry::AgentVaultKey(*coord);
    Connection c;
    c.name = "Bench";
    c.vault = vault;
    c.folders[""] = "writer";
    // Well above the 3200 edits that the two revert benchmarks make together at their registered 8
    // rounds of 200 notes each.
    c.hold_changed = 100000;
    auto added = door->store().Add(c).value();
    token = added.token;
    conn = added.connection.id;
    // 99 copies beside "Bench" make the 100 connections that BM_AgentConnections checks for. They
    // differ from it in name only.
    for (int i = 0; i < 99; ++i) {
      Connection other = c;
      other.name = "Other " + std::to_string(i);
      (void)door->store().Add(other);
    }
  }
  ~Fixture() {
    // The fixture's own share of the coordinator goes first, so that it no longer holds one while
    // the service shuts down.
    coord.reset();
    svc->Shutdown();
  }
  // Calls a bound method as the page would, with its arguments in order in a JSON array. The name
  // must be bound, as the result of Find is dereferenced unchecked.
  tavry::base::Result<Json> Call(const char* name, const Json& args) {
    return (*bindings.Find(name))({}, args);
  }
  // Resolves the token anew on each call and hands Invoke either the connection or the error of
  // resolving it. The label tells the server which run the call belongs to.
  tavry::agentdoor::Answer As(const std::string& tool, tavry::agentdoor::Args args,
                              const std::string& label) {
    auto who = door->store().Resolve(token);
    return door->server().Invoke("mcp", label, tool, std::move(args),
                                 {std::move(who.connection), std::move(who.error)});
  }
  // A new run that changes "line zero" in every note of the folder; its id.
  std::string EditAll(const std::string& folder) {
    // One counter serves both folders, so no label comes twice and each round opens a run of its
    // own. In a full run "Direct" takes rounds 1 to 8 and "Work" 9 to 16.
    const std::string label = "round " + std::to_string(++round);
    for (int i = 0; i < kRunNotes; ++i) {
      const std::string note = folder + "/Note " + std::to_string(i) + ".md";
      // The edit must name the version it was made against, so each note is read first.
      auto read = As("read_note", {{"note", note}}, label);
      if (!read.ok()) return "";
      // Each round's revert puts "line zero" back.
      auto edit = As("edit_note",
                     {{"note", note},
                      {"version", (*read)["version"]},
                      {"edits", {{{"old", "line zero"}, {"new", "line one"}}}}},
                     label);
      if (!edit.ok()) return "";
    }
    // The first run listed is taken as the one just made, so this has to follow the edits
    // directly. An empty id means that a read or edit failed or nothing was logged.
    auto runs = door->run_log().List(conn);
    return runs.empty() ? "" : runs.front().id;
  }
};

// The benchmarks call this once ahead of their loops, so that building the fixture stays out of
// the timing.
Fixture& F() { return tavry::bench::Shared<Fixture>::Get(); }

// Asks the store for the grant once and keeps it for the whole process, so later iterations pay
// nothing for it and would not see a changed grant.
const tavry::app::Caller& AgentCaller() {
  static const tavry::app::Caller caller = [] {
    tavry::app::Caller c;
    c.kind = "mcp";
    c.client = "Bench";
    c.grant = F().door->store().Get(F().conn)->Grant();
    return c;
  }();
  return caller;
}

// The work both tool benchmarks share, finding the tool included, so that their times differ only
// by how the operations layer is come by.
void ReadWith(benchmark::State& state, const tavry::app::App& app) {
  const tavry::agentdoor::Tool* tool = tavry::agentdoor::FindTool("read_note");
  tavry::agentdoor::ToolResult out;
  auto done =
      tool->run(tavry::agentdoor::Call{app, AgentCaller()}, {{"note", "Work/Note 7.md"}}, out);
  if (!done.ok()) state.SkipWithError(done.error().Text().c_str());
  benchmark::DoNotOptimize(out);
}

void BM_ToolThroughWiring(benchmark::State& state) {
  F();
  tavry::DoorBackend backend(*F().svc, [] { return nullptr; });
  for (auto _ : state) {
    // Made and let go within the iteration, so both ends of the layer's life are timed.
    auto app = backend.App(F().vault);
    if (!app.ok()) {
      state.SkipWithError(app.error().Text().c_str());
      break;
    }
    ReadWith(state, **app);
  }
}
void BM_ToolOnPrebuiltApp(benchmark::State& state) {
  F();
  auto app = tavry::AppOver(*F().svc, F().svc->Rt({}));
  for (auto _ : state) ReadWith(state, *app);
}

void BM_RevertAgentRun(benchmark::State& state) {
  F();
  for (auto _ : state) {
    // A revert needs changed notes, so each iteration edits all 200 again with the clock stopped.
    state.PauseTiming();
    const std::string run = F().EditAll("Work");
    state.ResumeTiming();
    // Only ids are passed, so whatever the method does to find the run's notes is timed as well.
    auto out = F().Call("RevertAgentRun", {F().conn, run, ""});
    // A short answer would mean fewer reverts and a flattering time, so it ends the benchmark.
    if (!out.ok() || out->size() != kRunNotes) {
      state.SkipWithError(out.ok() ? "not every note was handled" : out.error().Text().c_str());
      break;
    }
  }
}
void BM_RevertNotesDirectly(benchmark::State& state) {
  F();
  auto& c = *F().coord;
  for (auto _ : state) {
    state.PauseTiming();
    // The edits and the reading of the log are both untimed here; what remains is the 200 reverts.
    auto run = F().door->run_log().Get(F().conn, F().EditAll("Direct"));
    state.ResumeTiming();
    tavry::vsync::Provenance prov;
    prov.reverts = run->id;
    // Last note first, each put back from its logged "after" to its "before" under a provenance
    // naming the run.
    for (auto it = run->notes.rbegin(); it != run->notes.rend(); ++it) {
      auto id = tavry::vsync::ParseNoteIDHex(it->id);
      auto done = c.edits().WithProvenance(*id, prov, [&]() -> tavry::base::Result<void> {
        auto reverted = c.edits().RevertNote(it->path, it->before, it->after);
        if (!reverted.ok()) return reverted.error();
        return tavry::base::Ok();
      });
      benchmark::DoNotOptimize(done);
    }
  }
}

// The text the shell hands the page as it is.
void BM_AgentConnections(benchmark::State& state) {
  F();
  // Looked up once, so the loop times the method and not the search for its name.
  const auto* list = F().bindings.FindText("AgentConnections");
  if (Json::parse((*list)({}, Json::array()).value()).size() != 100) {
    state.SkipWithError("not the hundred connections");
  }
  for (auto _ : state) benchmark::DoNotOptimize((*list)({}, Json::array()));
}
void BM_CopyStoreList(benchmark::State& state) {
  F();
  for (auto _ : state) benchmark::DoNotOptimize(F().door->store().List());
}

BENCHMARK(BM_ToolThroughWiring)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToolOnPrebuiltApp)->Unit(benchmark::kMicrosecond);
// A fixed count keeps the library from adding iterations until enough time is measured, since each
// one also costs 200 untimed reads and edits.
BENCHMARK(BM_RevertNotesDirectly)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_RevertAgentRun)->Unit(benchmark::kMillisecond)->Iterations(8);
BENCHMARK(BM_AgentConnections)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CopyStoreList)->Unit(benchmark::kMicrosecond);

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(tavry::bench::Shared<Fixture>::Close)
