// The vault check of a generated vault of 10,000 notes with plain files, beside loading every
// note's document through a store and reading every note file (the least a check must do); and
// the report of 10,000 findings written as JSON.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/fs.h"
#include "bench_dir.h"
#include "doctor/check.h"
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
BENCHMARK(BM_ReportJson10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
