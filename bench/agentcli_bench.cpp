// The command line's agent words as processes, each figure beside its baseline in the same run
// (p50 of each in the "p50_us" counter):
// - `tavry version` beside /bin/true: what starting the program costs (at most 10 ms more);
// - `tavry ls` of a folder of 1,000 notes beside `curl --unix-socket` of the same route on the
//   same door (at most 1.5x);
// - `tavry cat` of a note beside `cat` of its file (at most 2x), and `tavry ls --all` of the
//   folder, two pages, beside `find` over it (at most 3x);
// - 1,000 pings through `tavry mcp` beside the same posts from one loop of its client in
//   process (at most 1.3x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cli/child_test_util.h"
#include "cli/door_client.h"
#include "fixture_main.h"

namespace {

using namespace tavry;
using namespace tavry::cli;
using Clock = std::chrono::steady_clock;

// tavry-doorserve over a vault with a folder of 1,000 notes, the token saved as the one token file.
struct Fixture {
  Fixture() {
    for (int i = 0; i < 1000; ++i) {
      std::string dir = folder.path() + "/vault/Many";
      std::filesystem::create_directories(dir);
      std::ofstream(dir + "/n" + std::to_string(1000 + i) + ".md") << "# Note " << i << "\n";
    }
    door = std::make_unique<DoorChild>(folder, std::vector<std::string>{"--grant", "=reader"});
    folder.SaveToken("agent.token", door->token());
  }
  TestFolder folder;
  std::unique_ptr<DoorChild> door;
};

Fixture& Shared() { return bench::Shared<Fixture>::Get(); }

void RecordP50(benchmark::State& state, std::vector<double>& us) {
  std::sort(us.begin(), us.end());
  if (!us.empty()) state.counters["p50_us"] = us[us.size() / 2];
}

// Runs `program` with `args` to its end each iteration.
void Process(benchmark::State& state, const std::string& program,
             const std::vector<std::string>& args, const std::string& input = "") {
  Fixture& f = Shared();
  std::vector<double> us;
  for (auto _ : state) {
    auto start = Clock::now();
    Ran r = RunChild(program, args, f.folder.Environment(), input);
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (r.code != 0) state.SkipWithError(("exit " + std::to_string(r.code) + ": " + r.err).c_str());
  }
  RecordP50(state, us);
}

void BM_BinTrue(benchmark::State& state) { Process(state, "/bin/true", {}); }
void BM_TavryVersion(benchmark::State& state) { Process(state, TAVRY_PROGRAM, {"version"}); }

void BM_CurlLs(benchmark::State& state) {
  Fixture& f = Shared();
  Process(state, "/usr/bin/curl",
          {"-s", "-o", "/dev/null", "--unix-socket", f.folder.Socket(), "-H",
           "Authorization: Bearer " + f.door->token(), "-H", "X-Tavry-Door: cli",
           "http://tavry/v1/notes?folder=Many"});
}
void BM_TavryLs(benchmark::State& state) { Process(state, TAVRY_PROGRAM, {"ls", "Many"}); }

void BM_Cat(benchmark::State& state) {
  Process(state, "/bin/cat", {Shared().folder.path() + "/vault/Many/n1000.md"});
}
void BM_TavryCat(benchmark::State& state) { Process(state, TAVRY_PROGRAM, {"cat", "Many/n1000"}); }
void BM_Find(benchmark::State& state) {
  Process(state, "/usr/bin/find", {Shared().folder.path() + "/vault/Many"});
}
void BM_TavryLsAll(benchmark::State& state) {
  Process(state, TAVRY_PROGRAM, {"ls", "--all", "Many"});
}

std::string Pings() {
  std::string lines;
  for (int i = 0; i < 1000; ++i) {
    lines += R"({"jsonrpc":"2.0","id":)" + std::to_string(i) +
             R"(,"method":"ping"})"
             "\n";
  }
  return lines;
}

void BM_LoopPings(benchmark::State& state) {
  Fixture& f = Shared();
  DoorClient door(f.folder.Socket(), std::chrono::seconds(300));
  Headers headers = {{"Content-Type", "application/json"},
                     {"Accept", "application/json"},
                     {"Authorization", "Bearer " + f.door->token()}};
  std::vector<double> us;
  for (auto _ : state) {
    auto start = Clock::now();
    for (int i = 0; i < 1000; ++i) {
      auto a = door.Post("/mcp",
                         R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"ping"})",
                         headers);
      if (!a.ok() || a->status != 200) state.SkipWithError("a ping failed");
    }
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  RecordP50(state, us);
}
void BM_TavryMcpPings(benchmark::State& state) { Process(state, TAVRY_PROGRAM, {"mcp"}, Pings()); }

BENCHMARK(BM_BinTrue)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TavryVersion)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CurlLs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TavryLs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TavryCat)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Find)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TavryLsAll)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoopPings)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TavryMcpPings)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(tavry::bench::Shared<Fixture>::Close)
