// The per-vault maintenance methods on a generated vault of 10,000 notes: switching plain files
// on (every note file written), beside writing the same files directly; the vault's properties,
// beside its file statistics alone; and the plan of its plain files, beside reading every note
// file once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "bench_dir.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "tavry/host/vault_service.h"
#include "vault_corpus.h"

namespace {

using tavry::VaultService;

constexpr int kNotes = 10000;

// One service with the generated vault open, settled, plain files on.
struct OpenVault {
  BenchDir config, dir;
  std::unique_ptr<VaultService> svc;
  std::shared_ptr<tavry::reconcile::Coordinator> coord;
  OpenVault() {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    tavry::bench::GenerateVault(dir.path(), kNotes, 3);
    (void)tavry::localsettings::Update(dir.path(), nullptr,
                                       [](auto& s) { s.plaintext_files = true; });
    svc = std::make_unique<VaultService>();
    auto rt = svc->opening().OpenPath({}, dir.path());
    if (!rt.ok()) std::abort();
    coord = (*rt)->WaitCoordinator(std::chrono::minutes(5)).coord;
    if (coord == nullptr || !coord->WaitSettled()) std::abort();
  }
};

// Closed and removed when the program ends; the close is not measured.
OpenVault& Vault() {
  static OpenVault v;
  return v;
}

// The vault's files gone, as after plain files were turned off and removed.
void FilesOff(OpenVault& v) {
  (void)v.svc->maintenance().SetPlainFiles({}, false);
  auto removed = v.svc->maintenance().RemovePlainFiles({});
  if (removed.notes != kNotes) std::abort();
}

void BM_PlainFilesOn(benchmark::State& state) {
  OpenVault& v = Vault();
  for (auto _ : state) {
    state.PauseTiming();
    FilesOff(v);
    state.ResumeTiming();
    auto on = v.svc->maintenance().SetPlainFiles({}, true);
    if (!on.ok()) state.SkipWithError(on.error().Text().c_str());
  }
}
BENCHMARK(BM_PlainFilesOn)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same texts written to the same paths through the atomic write, nothing else done.
void BM_WriteTheFilesBaseline(benchmark::State& state) {
  OpenVault& v = Vault();
  std::vector<std::pair<std::string, std::string>> files;
  v.coord->plain_files().WalkVaultNotes([&](const std::string& rel) {
    files.emplace_back(v.dir.path() + "/" + rel, *tavry::base::ReadFile(v.dir.path() + "/" + rel));
  });
  BenchDir out;
  for (auto _ : state) {
    for (const auto& [path, text] : files) {
      (void)tavry::atomicfile::WriteFile(out.path() + path.substr(v.dir.path().size()), text, 0644);
    }
  }
}
BENCHMARK(BM_WriteTheFilesBaseline)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_VaultProperties(benchmark::State& state) {
  OpenVault& v = Vault();
  for (auto _ : state) benchmark::DoNotOptimize(v.svc->maintenance().VaultProperties({}));
}
BENCHMARK(BM_VaultProperties)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_VaultStatsBaseline(benchmark::State& state) {
  OpenVault& v = Vault();
  auto rt = v.svc->Rt({});
  for (auto _ : state) benchmark::DoNotOptimize(rt->v->recent().VaultStats());
}
BENCHMARK(BM_VaultStatsBaseline)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PlanPlainFiles(benchmark::State& state) {
  OpenVault& v = Vault();
  for (auto _ : state) benchmark::DoNotOptimize(v.svc->maintenance().PlanPlainFiles({}));
}
BENCHMARK(BM_PlanPlainFiles)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReadEveryNoteFileBaseline(benchmark::State& state) {
  OpenVault& v = Vault();
  for (auto _ : state) {
    size_t bytes = 0;
    v.coord->plain_files().WalkVaultNotes([&](const std::string& rel) {
      bytes += tavry::base::ReadFile(v.dir.path() + "/" + rel)->size();
    });
    benchmark::DoNotOptimize(bytes);
  }
}
BENCHMARK(BM_ReadEveryNoteFileBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
