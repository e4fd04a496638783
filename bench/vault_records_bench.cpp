// The vault-wide records on a vault of 10,000 notes: adopting the vault settings and shared views
// right after open, importing a 50 MB attachment, and ticking a task in a 100 KB note. Each beside
// a baseline in the same run: reading this device's own settings file, hashing and writing the
// same 50 MB to a file, and the task edit on the text alone.
#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "base/sha256.h"
#include "bench_dir.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/records/template_records.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/vaultdir/state_seal.h"
#include "tasks/tasks.h"

namespace {

using tavry::reconcile::Coordinator;
using tavry::reconcile::OpenOptions;

// 10,000 notes in 100 folders with the settings a used vault has: a node, folders, templates
// and 20 shared views. Closed cleanly.
const std::string& TenThousand() {
  static const BenchDir vault;
  static const std::string root = [] {
    const std::string& dir = vault.path();
    (void)tavry::localsettings::Update(dir, nullptr, [](auto& s) { s.plaintext_files = true; });
    for (int i = 0; i < 10000; ++i) {
      (void)tavry::atomicfile::WriteFile(
          dir + "/f" + std::to_string(i % 100) + "/Note " + std::to_string(i) + ".md",
          "# Note " + std::to_string(i) + "\n\n- [ ] a task of note " + std::to_string(i) + "\n",
          0644);
    }
    auto c = std::move(Coordinator::Open(dir, OpenOptions{}).value());
    (void)c->records().SetVaultCloudURL("node.example.org");
    (void)c->records().SetVaultDailyFolder("Journal");
    (void)c->templates().SetVaultTemplatesFolder("Templates");
    for (int v = 0; v < 20; ++v) {
      (void)c->records().PutSharedView({"v" + std::to_string(v), "View " + std::to_string(v),
                                        "tag:t" + std::to_string(v) + " sort:modified", v});
    }
    (void)c->Close();
    return dir;
  }();
  return root;
}

void BM_AdoptVaultSettingsAtOpen(benchmark::State& state) {
  const std::string& root = TenThousand();
  size_t views = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Settled inline, so that the settle's own work on other threads is not counted here.
    auto c = std::move(Coordinator::Open(root, OpenOptions{}).value());
    state.ResumeTiming();
    c->records().AdoptVaultSettings("", 0);
    benchmark::DoNotOptimize(c->records().AdoptDailyFolder("Daily"));
    benchmark::DoNotOptimize(c->templates().AdoptTemplatesFolder(""));
    c->records().AdoptProtectionPolicy();
    views = c->records().SharedViews().size();
    state.PauseTiming();
    c.reset();  // closing and freeing 10,000 notes' state is no part of the adoption
    state.ResumeTiming();
  }
  state.counters["views"] = static_cast<double>(views);
}
BENCHMARK(BM_AdoptVaultSettingsAtOpen)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BaselineReadDeviceSettings(benchmark::State& state) {
  const std::string& root = TenThousand();
  tavry::reconcile::StateSeal seal(root + "/.tavry");
  for (auto _ : state) benchmark::DoNotOptimize(tavry::localsettings::Load(root, &seal));
}
BENCHMARK(BM_BaselineReadDeviceSettings)->Unit(benchmark::kMillisecond);

std::string RandomBytes(size_t n) {
  std::mt19937_64 rng(7);
  std::string out(n, '\0');
  for (size_t i = 0; i + 8 <= n; i += 8) {
    const uint64_t v = rng();
    std::memcpy(out.data() + i, &v, 8);
  }
  return out;
}

constexpr size_t kAttachment = 50 << 20;

void BM_ImportAttachment50MB(benchmark::State& state) {
  BenchDir dir;
  auto c = std::move(Coordinator::Open(dir.path(), OpenOptions{}).value());
  const std::string bytes = RandomBytes(kAttachment);
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = bytes;
    copy[0] = static_cast<char>(++n);  // a new attachment each time
    std::istringstream in(std::move(copy));
    state.ResumeTiming();
    auto ref = c->assets().ImportAsset(in, "video/mp4");
    if (!ref.ok()) state.SkipWithError(ref.error().Text().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAttachment));
}
BENCHMARK(BM_ImportAttachment50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BaselineHashAndWrite50MB(benchmark::State& state) {
  BenchDir dir;
  const std::string bytes = RandomBytes(kAttachment);
  for (auto _ : state) {
    benchmark::DoNotOptimize(tavry::base::Sha256Of(tavry::base::Bytes(bytes)));
    (void)tavry::atomicfile::WriteFile(dir.path() + "/copy", bytes, 0644);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kAttachment));
}
BENCHMARK(BM_BaselineHashAndWrite50MB)->Unit(benchmark::kMillisecond)->Iterations(5);

// 100 KB of prose with a task every 40 lines, as a long project note has them.
std::string TaskNote() {
  std::string text = "# Tasks\n\n";
  for (int i = 0; text.size() < 100 * 1024; ++i) {
    if (i % 40 == 0) {
      text += "- [ ] task " + std::to_string(i / 40) + " due:2026-12-24\n";
    } else {
      text += "Line " + std::to_string(i) + " of the note, with [[a link]] and some words.\n";
    }
  }
  return text;
}

constexpr int kTicked = 20;
constexpr std::string_view kTickedText = "task 20 due:2026-12-24";

void BM_TickTaskIn100KBNote(benchmark::State& state) {
  BenchDir dir;
  (void)tavry::localsettings::Update(dir.path(), nullptr,
                                     [](auto& s) { s.plaintext_files = true; });
  auto c = std::move(Coordinator::Open(dir.path(), OpenOptions{}).value());
  (void)tavry::atomicfile::WriteFile(dir.path() + "/Tasks.md", TaskNote(), 0644);
  if (auto made = Inside(*c).engine().absorbing().AbsorbPath("Tasks.md"); !made.ok()) {
    state.SkipWithError(made.error().Text().c_str());
    return;
  }
  Inside(*c).engine().SetPlainFiles(state.range(0) != 0);
  bool on = false;
  for (auto _ : state) {
    on = !on;
    auto ticked = Inside(*c).engine().edits().SetTaskChecked("Tasks.md", kTicked, kTickedText, on);
    if (!ticked.ok()) state.SkipWithError(ticked.error().Text().c_str());
  }
  state.counters["loads"] = static_cast<double>(Inside(*c).docs().Loads());
}
// Argument 1: the note's file is written after each tick (plain files on); 0: the document alone.
BENCHMARK(BM_TickTaskIn100KBNote)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_BaselineTickOnTheTextAlone(benchmark::State& state) {
  const std::string text = TaskNote();
  bool on = false;
  for (auto _ : state) {
    on = !on;
    benchmark::DoNotOptimize(tavry::tasks::SetChecked(text, kTicked, kTickedText, on));
  }
}
BENCHMARK(BM_BaselineTickOnTheTextAlone)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
