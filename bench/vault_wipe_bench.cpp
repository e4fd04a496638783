// Taking a vault off a device that lost access to it: 5,000 note files in 50 folders, with the
// hidden directory, wiped to the revocation record (the notes to the desktop's trash), and the
// same folder deleted, beside unlinking the same files and removing their folders.
#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "base/fs.h"
#include "bench_dir.h"
#include "tavry/host/vault_removal.h"

namespace {

constexpr int kFolders = 50;
constexpr int kPerFolder = 100;

// The desktop's trash of the benchmark, out of the user's own: GLib reads the data folder once.
const std::string& DataHome() {
  static const BenchDir dir;
  static const bool set = [] {
    setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
    g_get_user_data_dir();
    return true;
  }();
  (void)set;
  return dir.path();
}

std::string Folder(int f) { return "Folder " + std::to_string(f); }

// The vault's files, made afresh; answers the note files, each vault-relative.
std::vector<std::string> MakeVault(const std::string& root) {
  (void)tavry::base::RemoveAll(root);
  (void)tavry::base::MakeDirs(root + "/.tavry/store", 0700);
  (void)tavry::atomicfile::WriteFileUnsynced(root + "/.tavry/keyring.json", "{}", 0600);
  std::vector<std::string> notes;
  for (int f = 0; f < kFolders; ++f) {
    (void)tavry::base::MakeDirs(root + "/" + Folder(f), 0755);
    for (int i = 0; i < kPerFolder; ++i) {
      std::string rel = Folder(f) + "/Note " + std::to_string(i) + ".md";
      (void)tavry::atomicfile::WriteFileUnsynced(root + "/" + rel, "# Note\n\nA line of text.\n",
                                                 0644);
      notes.push_back(std::move(rel));
    }
  }
  return notes;
}

void EmptyTrash() { (void)tavry::base::RemoveAll(DataHome() + "/Trash"); }

// Times `remove` of a freshly made vault, each round with an empty trash.
void TimeRemoval(benchmark::State& state,
                 const std::function<tavry::base::Result<void>(const std::string&)>& remove) {
  const BenchDir dir;
  const std::string root = dir.path() + "/Vault";
  for (auto _ : state) {
    state.PauseTiming();
    EmptyTrash();
    MakeVault(root);
    state.ResumeTiming();
    if (auto removed = remove(root); !removed.ok()) {
      state.SkipWithError(removed.error().Text().c_str());
      break;
    }
  }
  EmptyTrash();
}

void BM_Wipe(benchmark::State& state) {
  const tavry::Revocation r{"device", 1700000000000, std::string(32, 'a'), "Vault"};
  TimeRemoval(state, [&](const std::string& root) { return tavry::WipeRevokedVault(root, r); });
}
BENCHMARK(BM_Wipe)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same walk deleting instead of trashing, as the user's own deletion of the vault does: what
// the wipe costs beside the trash.
void BM_WipeDeleting(benchmark::State& state) {
  TimeRemoval(state, [](const std::string& root) {
    return tavry::RemoveVaultFromDisk(root, tavry::NoteFiles::kDelete);
  });
}
BENCHMARK(BM_WipeDeleting)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Wipe_Baseline(benchmark::State& state) {
  const BenchDir dir;
  const std::string root = dir.path() + "/Vault";
  for (auto _ : state) {
    state.PauseTiming();
    const std::vector<std::string> notes = MakeVault(root);
    state.ResumeTiming();
    for (const std::string& rel : notes) (void)tavry::base::Remove(root + "/" + rel);
    for (int f = 0; f < kFolders; ++f) (void)tavry::base::Remove(root + "/" + Folder(f));
  }
}
BENCHMARK(BM_Wipe_Baseline)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
