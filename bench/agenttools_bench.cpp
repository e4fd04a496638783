// The agent tools against the bare operations-layer call each wraps, on one vault of 10,000
// notes: search beside App::Search, read_note of a 100 KB note beside ReadNoteAt, list_notes
// beside App::List; and building the tool table beside a bare parse of the same schemas. Search
// and read_note also stand beside every operation their definition makes them call (each hit's
// facts; the note's facts and properties), which is where most of their time goes.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "agentdoor/tool.h"
#include "app/agent_test_util.h"
#include "app/app.h"
#include "fixture_main.h"

namespace {

using namespace tavry;
using agentdoor::Args;
using agentdoor::ToolResult;

constexpr int kNotes = 10000;

std::string HundredKB() {
  std::string text = "# Long\n\n";
  for (int i = 0; text.size() < 100 * 1024; ++i) {
    text += "Paragraph " + std::to_string(i) + " says something about the plan, and then some ";
    text += "more words follow to fill the line.\n\n";
  }
  return text;
}

struct Fixture {
  std::unique_ptr<app::AgentVault> vault;
  std::unique_ptr<app::App> app;
  app::Caller agent;
  Fixture() {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < kNotes; ++i) {
      files.push_back({"F" + std::to_string(i % 50) + "/Note " + std::to_string(i) + ".md",
                       "# Note " + std::to_string(i) + "\n\nabout topic" + std::to_string(i % 97) +
                           " and the launch\n"});
    }
    files.push_back({"Big/Long.md", HundredKB()});
    vault = std::make_unique<app::AgentVault>(files);
    app = std::make_unique<app::App>(vault->shell());
    agent = vault->Agent({{"", "reader"}});
  }
  void Run(std::string_view tool, const Args& args) {
    ToolResult out;
    auto ran = agentdoor::FindTool(tool)->run({*app, agent}, args, out);
    benchmark::DoNotOptimize(ran);
    benchmark::DoNotOptimize(out);
  }
};

Fixture& F() { return tavry::bench::Shared<Fixture>::Get(); }

void BM_ToolSearch(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) f.Run("search", {{"query", "topic42"}, {"limit", 25}});
}
BENCHMARK(BM_ToolSearch)->Unit(benchmark::kMillisecond);

void BM_BaselineAppSearch(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) benchmark::DoNotOptimize(f.app->Search("topic42", f.agent));
}
BENCHMARK(BM_BaselineAppSearch)->Unit(benchmark::kMillisecond);

// The calls the tool makes by its definition: the search, then each hit's facts.
void BM_BaselineAppSearchAndFacts(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    auto found = f.app->Search("topic42", f.agent);
    int hits = 0;
    for (const vault::SearchResult& r : *found) {
      if (r.is_dir) continue;
      if (hits++ == 25) break;
      benchmark::DoNotOptimize(f.app->NoteFacts(r.rel_path, f.agent));
    }
  }
}
BENCHMARK(BM_BaselineAppSearchAndFacts)->Unit(benchmark::kMillisecond);

void BM_ToolReadNote100KB(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) f.Run("read_note", {{"note", "Big/Long.md"}});
}
BENCHMARK(BM_ToolReadNote100KB)->Unit(benchmark::kMicrosecond);

void BM_BaselineReadNoteAt100KB(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) benchmark::DoNotOptimize(f.app->ReadNoteAt("Big/Long.md", f.agent));
}
BENCHMARK(BM_BaselineReadNoteAt100KB)->Unit(benchmark::kMicrosecond);

// The calls the tool makes by its definition on a first page: resolve, read, facts, properties.
void BM_BaselineReadFactsProperties100KB(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) {
    auto path = f.app->ResolveNote("Big/Long.md", f.agent);
    benchmark::DoNotOptimize(f.app->ReadNoteAt(*path, f.agent));
    benchmark::DoNotOptimize(f.app->NoteFacts(*path, f.agent));
    benchmark::DoNotOptimize(f.app->NoteProperties(*path, f.agent));
  }
}
BENCHMARK(BM_BaselineReadFactsProperties100KB)->Unit(benchmark::kMicrosecond);

void BM_ToolListNotes(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) f.Run("list_notes", Args::object());
}
BENCHMARK(BM_ToolListNotes)->Unit(benchmark::kMillisecond);

void BM_BaselineAppList(benchmark::State& state) {
  Fixture& f = F();
  for (auto _ : state) benchmark::DoNotOptimize(f.app->List(f.agent));
}
BENCHMARK(BM_BaselineAppList)->Unit(benchmark::kMillisecond);

void BM_BuildToolTable(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(agentdoor::BuildTools());
}
BENCHMARK(BM_BuildToolTable)->Unit(benchmark::kMicrosecond);

void BM_BaselineParseSchemas(benchmark::State& state) {
  std::vector<std::string> texts;
  for (const agentdoor::Tool& t : agentdoor::Tools()) texts.push_back(t.schema->dump());
  for (auto _ : state) {
    for (const std::string& text : texts) benchmark::DoNotOptimize(agentdoor::Json::parse(text));
  }
}
BENCHMARK(BM_BaselineParseSchemas)->Unit(benchmark::kMicrosecond);

void CloseFixture() { tavry::bench::Shared<Fixture>::Close(); }

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixture)
