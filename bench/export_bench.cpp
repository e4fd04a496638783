// Exporting a vault of 10,000 notes in 100 folders and 256 MiB of attachment files (half text,
// half noise) as a ZIP archive, beside Info-ZIP's `zip -r -q` of the same notes and files in the
// same run. The vault is made and settled once; each run writes a fresh archive.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>

#include "base/fs.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/vault_export.h"

namespace tavry::reconcile {
namespace {

constexpr int kNotes = 10'000;
constexpr int kAssetFiles = 64;
constexpr size_t kAssetSize = size_t{4} << 20;  // 64 files of 4 MiB: 256 MiB

struct Vault {
  BenchDir dir;
  std::string root = dir.path() + "/Notes";
  std::unique_ptr<Coordinator> c;
};

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

Vault* made_vault = nullptr;  // once Fixture made it

Vault& Fixture() {
  static Vault v;
  made_vault = &v;
  static const bool made = [] {
    (void)base::MakeDirs(v.root + "/.tavry", 0755);
    (void)localsettings::Update(v.root, nullptr, [](auto& s) { s.plaintext_files = true; });
    std::mt19937_64 rng(11);
    for (int f = 0; f < 100; ++f) {
      const std::string folder = v.root + "/Folder " + std::to_string(f);
      (void)base::MakeDirs(folder, 0755);
      for (int n = 0; n < kNotes / 100; ++n) {
        std::string text = "# Note " + std::to_string(n) + "\n\n";
        for (int line = 0; line < 20; ++line) {
          text += "Line " + std::to_string(rng() % 100000) + " of the note, with [[Note " +
                  std::to_string(rng() % 100) + "]] and some words.\n";
        }
        WriteFile(folder + "/Note " + std::to_string(n) + ".md", text);
      }
    }
    (void)base::MakeDirs(v.root + "/assets", 0755);
    for (int a = 0; a < kAssetFiles; ++a) {
      std::string bytes(kAssetSize, '\0');
      for (size_t i = 0; i < bytes.size(); i += 8) {
        uint64_t w = rng();
        if (a % 2 == 0) w = 0x2020202064726f77ull + (w % 7);  // text-like, compressible
        std::memcpy(bytes.data() + i, &w, 8);
      }
      WriteFile(v.root + "/assets/file" + std::to_string(a) + ".bin", bytes);
    }
    auto c = Coordinator::Open(v.root, OpenOptions{});
    if (!c.ok()) std::abort();
    v.c = *std::move(c);
    (void)v.c->Settle();
    return true;
  }();
  (void)made;
  return v;
}

void BM_ExportZip(benchmark::State& state) {
  Vault& v = Fixture();
  const std::string out = v.dir.path() + "/export.zip";
  for (auto _ : state) {
    auto r = v.c->exporter().ExportZip(out);
    if (!r.ok() || r->notes != kNotes) state.SkipWithError("export failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kAssetFiles} * int64_t{kAssetSize});
}
BENCHMARK(BM_ExportZip)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ZipBaseline(benchmark::State& state) {
  Vault& v = Fixture();
  const std::string out = v.dir.path() + "/baseline.zip";
  const std::string cmd =
      "cd '" + v.root + "' && rm -f '" + out + "' && zip -r -q '" + out + "' . -x '.tavry/*'";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("zip failed");
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kAssetFiles} * int64_t{kAssetSize});
}
BENCHMARK(BM_ZipBaseline)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// A vault whose one file holds 5 GiB (a hole in the file, so that it costs no disk): the archive
// must describe its size with ZIP64 fields, which `unzip -l` reads back.
void BM_ExportSparse5GiB(benchmark::State& state) {
  BenchDir dir;
  const std::string root = dir.path() + "/Big";
  (void)base::MakeDirs(root + "/.tavry", 0755);
  (void)base::MakeDirs(root + "/assets", 0755);
  WriteFile(root + "/Note.md", "# Note\n");
  WriteFile(root + "/assets/huge.bin", "");
  if (truncate((root + "/assets/huge.bin").c_str(), off_t{5} << 30) != 0) {
    state.SkipWithError("no sparse file");
    return;
  }
  auto c = Coordinator::Open(root, OpenOptions{});
  if (!c.ok()) {
    state.SkipWithError(c.error().Text().c_str());
    return;
  }
  (void)(*c)->Settle();
  const std::string out = dir.path() + "/big.zip";
  for (auto _ : state) {
    auto r = (*c)->exporter().ExportZip(out);
    if (!r.ok() || r->assets != 1) state.SkipWithError("export failed");
  }
  const std::string check = "unzip -l '" + out + "' | grep -q ' 5368709120 '";
  if (std::system(check.c_str()) != 0) state.SkipWithError("unzip does not read the ZIP64 size");
  state.SetBytesProcessed(state.iterations() * (int64_t{5} << 30));
}
BENCHMARK(BM_ExportSparse5GiB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

// The vault is closed before the program's static objects go, which its close still uses.
void CloseFixture() {
  if (made_vault != nullptr) made_vault->c.reset();
}

}  // namespace
}  // namespace tavry::reconcile

TAVRY_BENCHMARK_MAIN_CLOSING(tavry::reconcile::CloseFixture)
