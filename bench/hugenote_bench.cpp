// Typing into a 50 MB note as the page does: each key pushes the editor's whole text through the
// method table (the message parsed as the shell parses it, the answer written as it sends it),
// timed until the note's file on disk holds the key. Beside it the same keys typed into a 100 KB
// note of the same vault in the same run. Reported: the keys' percentiles (the first apart, as it
// may build the note's document), and the process's memory: with the vault open and idle, and
// the peak growth over what it held just before the first key.
#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "appshell/json_text.h"
#include "atomicfile/atomicfile.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "note_text.h"
#include "service_vault.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/method_table.h"

namespace {

using tavry::VaultService;
using tavry::appshell::Json;
using tavry::appshell::JsonText;

constexpr int kKeys = 100;

// A field of /proc/self/status in MB ("VmRSS", "VmHWM").
double StatusMB(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stod(line.substr(field.size() + 1)) / 1024;
  }
  return 0;
}

// Starts VmHWM again from the resident size now.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Fixture {
  BenchDir config, dir;
  std::unique_ptr<VaultService> svc;
  tavry::appshell::Bindings bindings;
  std::shared_ptr<tavry::reconcile::Coordinator> coord;
  double idle_mb = 0;

  Fixture() {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    const std::string& root = dir.path();
    (void)tavry::localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
    (void)tavry::atomicfile::WriteFile(root + "/Huge.md", NoteText(1, 50 << 20), 0644);
    (void)tavry::atomicfile::WriteFile(root + "/Small.md", NoteText(2, 100 << 10), 0644);
    svc = std::make_unique<VaultService>();
    coord = tavry::bench::OpenSettled(*svc, root);
    if (coord == nullptr) return;
    tavry::BindMethodTable(bindings, *svc);
    idle_mb = StatusMB("VmRSS");
  }
  ~Fixture() {
    coord.reset();
    svc->Shutdown();
  }
  // A call as the page's message reaches the shell, answered as the text sent back.
  tavry::base::Result<Json> Call(const std::string& message) {
    Json m = Json::parse(message, nullptr, false);
    Json args = std::move(m["args"]);
    const auto* method = bindings.Find(m["method"].get<std::string>());
    TAVRY_ASSIGN_OR_RETURN(Json answer, (*method)({}, args));
    return Json::parse(JsonText(answer));
  }
};

using Shared = tavry::bench::Shared<Fixture>;

double MillisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Waits, up to a minute, for the file to be `size` bytes long.
bool FileReaches(const std::string& path, off_t size) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  struct stat st {};
  while (std::chrono::steady_clock::now() < until) {
    if (stat(path.c_str(), &st) == 0 && st.st_size == size) return true;
  }
  return false;
}

void TypeInto(benchmark::State& state, const std::string& rel) {
  Fixture& f = Shared::Get();
  if (f.coord == nullptr) return state.SkipWithError("the vault did not open");
  const std::string path = f.dir.path() + "/" + rel;
  const auto opening = std::chrono::steady_clock::now();
  auto opened = f.Call(JsonText(Json{{"method", "OpenDoc"}, {"args", {rel}}}));
  if (!opened.ok()) return state.SkipWithError(opened.error().Text().c_str());
  state.counters["open_ms"] = MillisSince(opening);
  const std::string handle = (*opened)["handle"];
  std::string version = (*opened)["version"];
  std::string text = (*opened)["body"];
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return state.SkipWithError("no file");
  off_t size = st.st_size;
  size_t caret = text.size() / 2;
  ResetPeak();
  const double before_mb = StatusMB("VmRSS");
  std::vector<double> ms;
  for (auto _ : state) {
    for (int key = 0; key < kKeys; ++key) {
      text.insert(caret++, 1, 'x');
      const std::string message = JsonText(Json{
          {"method", "PushEdit"},
          {"args",
           {handle, version, text, static_cast<int64_t>(caret), static_cast<int64_t>(caret)}}});
      const auto start = std::chrono::steady_clock::now();
      auto pushed = f.Call(message);
      if (!pushed.ok()) return state.SkipWithError(pushed.error().Text().c_str());
      if (!FileReaches(path, ++size)) return state.SkipWithError("the key never reached the file");
      ms.push_back(MillisSince(start));
      version = (*pushed)["version"];
    }
  }
  state.counters["peak_growth_mb"] = StatusMB("VmHWM") - before_mb;
  state.counters["open_rss_mb"] = before_mb;
  state.counters["idle_rss_mb"] = f.idle_mb;
  state.counters["first_key_ms"] = ms.front();
  std::sort(ms.begin() + 1, ms.end());
  state.counters["p50_ms"] = ms[ms.size() / 2];
  state.counters["p95_ms"] = ms[ms.size() * 95 / 100];
  state.counters["max_ms"] = ms.back();
  (void)f.Call(JsonText(Json{{"method", "CloseDoc"}, {"args", {handle}}}));
}

void BM_BaselineTypeInto100KB(benchmark::State& state) { TypeInto(state, "Small.md"); }
BENCHMARK(BM_BaselineTypeInto100KB)->Unit(benchmark::kSecond)->Iterations(1);

void BM_TypeInto50MB(benchmark::State& state) { TypeInto(state, "Huge.md"); }
BENCHMARK(BM_TypeInto50MB)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(Shared::Close)
