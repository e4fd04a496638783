// The vault check of a generated vault of 10,000 notes with plain files, beside loading every
// note's document through a store and reading every note file (the least a check must do); the
// repair of 100 note files edited while the vault was closed, beside opening and closing the vault
// and checking it twice (the least a repair must do); and the report of 10,000 findings written as
// JSON.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/fs.h"
#include "bench_dir.h"
#include "doctor/check.h"
#include "doctor/repair.h"
#include "doctor/report.h"
#include "samplevault/sample_vault.h"
#include "vsync/fsys/fsys.h"

namespace {

namespace fs = std::filesystem;
using namespace tavry;

constexpr int kNotes = 10000;

struct SampleVault {
  BenchDir config, dir;
  std::string root;
  SampleVault() : root(dir.path() + "/vault") {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    setenv("HOME", config.path().c_str(), 1);
    if (!samplevault::MakeSampleVault(root, kNotes).ok()) std::abort();
  }
};

SampleVault& Vault() {
  static SampleVault v;
  return v;
}

void BM_Check(benchmark::State& state) {
  const std::string& root = Vault().root;
  for (auto _ : state) {
    doctor::Report r = doctor::Check(root);
    if (!r.checked || r.notes < kNotes) std::abort();
    benchmark::DoNotOptimize(r);
  }
}

// The baseline: every stored note loaded, every note file read.
void BM_LoadEveryNoteAndFile(benchmark::State& state) {
  const std::string& root = Vault().root;
  for (auto _ : state) {
    auto ring = doctor::ReadKeyringOnly(root + "/.tavry");
    if (!ring.ok()) std::abort();
    vsync::FSBlobStore blobs(root + "/.tavry/sync");
    vsync::DocStore store(blobs, vsync::OsFs(), **ring, nullptr, nullptr);
    int64_t loaded = 0, bytes = 0;
    for (const vsync::NoteID& note : store.Notes().value()) loaded += store.Load(note).ok();
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
      if (it->path().filename().string().starts_with(".")) {
        if (it->is_directory()) it.disable_recursion_pending();
        continue;
      }
      if (it->path().extension() == ".md") bytes += base::ReadFile(it->path()).value().size();
    }
    if (loaded < kNotes) std::abort();
    benchmark::DoNotOptimize(bytes);
  }
}

// The first 100 note files in byte order, each given a line while the vault is closed.
void EditHundredFiles(const std::string& root, int round) {
  std::vector<std::string> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path().filename().string().starts_with(".")) {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->path().extension() == ".md") files.push_back(it->path().string());
  }
  std::sort(files.begin(), files.end());
  files.resize(std::min<size_t>(files.size(), 100));
  for (const std::string& f : files) {
    std::ofstream(f, std::ios::app) << "\nedited in round " << round << "\n";
  }
}

void BM_Repair100Mismatched(benchmark::State& state) {
  const std::string& root = Vault().root;
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EditHundredFiles(root, ++round);
    const doctor::Report r = doctor::Check(root);
    if (r.Repairable() < 100) std::abort();
    state.ResumeTiming();
    auto repaired = doctor::Repair(root, r);
    if (!repaired.ok() || repaired->repaired.size() < 100) std::abort();
  }
}

// The baseline: the vault opened, settled and closed, then checked twice.
void BM_OpenCloseTwoChecks(benchmark::State& state) {
  const std::string& root = Vault().root;
  for (auto _ : state) {
    auto vault = reconcile::Coordinator::Open(root, {});
    if (!vault.ok() || !(*vault)->WaitSettled() || !(*vault)->Close().ok()) std::abort();
    for (int i = 0; i < 2; ++i) benchmark::DoNotOptimize(doctor::Check(root));
  }
}

void BM_ReportJson10000(benchmark::State& state) {
  doctor::Report r;
  r.root = "/home/me/Notes";
  r.checked = true;
  for (int i = 0; i < 10000; ++i) {
    r.findings.push_back({"body-mismatch", "Projects/Note " + std::to_string(i) + ".md",
                          "0123456789abcdef0123456789abcdef",
                          "the document is 12 bytes behind the file", true, false});
  }
  for (auto _ : state) benchmark::DoNotOptimize(doctor::ReportJson(r));
}

BENCHMARK(BM_Check)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadEveryNoteAndFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OpenCloseTwoChecks)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Repair100Mismatched)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_ReportJson10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
