// The note-state file of a vault of 10,000 notes holding 50,000 links: writing it sealed to the
// device and reading it back, beside writing and reading the same bytes as a plain file (the
// least a state file costs) in the same run.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "atomicfile/atomicfile.h"
#include "base/crypto.h"
#include "base/fs.h"
#include "reconcile/notestate/note_states.h"
#include "reconcile/vaultdir/key_files.h"
#include "reconcile/vaultdir/state_seal.h"

namespace {

using tavry::reconcile::NoteRecord;
using tavry::reconcile::NoteStates;

// A vault folder with this device's key files, so that state files are sealed as in use.
struct Vault {
  Vault() {
    std::string tmpl = "/tmp/tavry-bench-XXXXXX";
    root = mkdtemp(tmpl.data());
    (void)tavry::base::MakeDirs(root + "/.tavry/state", 0755);
    (void)tavry::reconcile::LoadOrInitKeyring(root + "/.tavry", nullptr);
    seal = std::make_unique<tavry::reconcile::StateSeal>(root + "/.tavry");
    for (int i = 0; i < 10000; ++i) {
      NoteRecord r;
      r.path = "f" + std::to_string(i % 100) + "/Note " + std::to_string(i) + ".md";
      r.recorded_path = "Note " + std::to_string(i) + ".md";
      r.folder = std::string(32, 'a' + i % 6);
      r.has_folder = true;
      r.title = "Note " + std::to_string(i);
      for (int l = 1; l <= 5; ++l)
        r.links.push_back({"Note " + std::to_string((i * 7 + l) % 10000)});
      r.heads = {tavry::vsync::Hash32{static_cast<uint8_t>(i)}};
      r.body_hash = tavry::vsync::Hash32{static_cast<uint8_t>(i >> 3)};
      r.body_len = 600;
      r.updated_at = 1700000000000 + i;
      r.stamp.epoch = {1, 2, 3, 4, 5, 6, 7, 8};
      r.stamp.dir_mod = 1700000000000000000 + i;
      r.stamp.pack_size = 4096;
      r.stamp.pack_mod = r.stamp.dir_mod;
      tavry::vsync::NoteID id{};
      tavry::base::RandomBytes(id);
      states.Set(id, std::move(r));
    }
  }
  ~Vault() { (void)tavry::base::RemoveAll(root); }
  std::string root;
  std::unique_ptr<tavry::reconcile::StateSeal> seal;
  NoteStates states;
};

Vault& TheVault() {
  static Vault v;  // destroyed at exit, which removes its folder
  return v;
}

void BM_WriteStateFile(benchmark::State& state) {
  Vault& v = TheVault();
  for (auto _ : state) {
    auto saved = tavry::reconcile::SaveStateFile(v.root, v.seal.get(), v.states);
    if (!saved.ok()) state.SkipWithError(saved.error().Text().c_str());
  }
}
BENCHMARK(BM_WriteStateFile)->Unit(benchmark::kMillisecond);

void BM_ReadStateFile(benchmark::State& state) {
  Vault& v = TheVault();
  (void)tavry::reconcile::SaveStateFile(v.root, v.seal.get(), v.states);
  size_t n = 0;
  for (auto _ : state) {
    auto records = tavry::reconcile::LoadStateFile(v.root, v.seal.get());
    if (!records.ok()) state.SkipWithError(records.error().Text().c_str());
    n = records.ok() ? records->size() : 0;
  }
  state.counters["records"] = static_cast<double>(n);
}
BENCHMARK(BM_ReadStateFile)->Unit(benchmark::kMillisecond);

void BM_BaselinePlainFile(benchmark::State& state) {
  Vault& v = TheVault();
  const std::string text = v.states.Marshal();
  const std::string path = v.root + "/.tavry/state/plain.json";
  for (auto _ : state) {
    (void)tavry::atomicfile::WriteFile(path, text, 0600);
    auto back = tavry::base::ReadFile(path);
    benchmark::DoNotOptimize(back);
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_BaselinePlainFile)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
