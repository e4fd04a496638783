// Attachments as the page reads them and as dropped files are stored, in a vault on /dev/shm (so
// that syncs cost nothing), each against a baseline in the same run:
// - BM_AssetByReference5MiB: "/vault-asset/@<hex>" of a 5 MiB attachment through the asset
//   handler; baseline BM_OpenAssetAndRead5MiB: OpenAsset of the store and a read of it whole.
// - BM_AssetByPath5MiB: "/vault-asset/assets/pic.png" of a 5 MiB file; baseline BM_Read5MiB: the
//   file opened and read whole with read(2).
// - BM_ImportAsset100MiB: ImportAsset of a 100 MiB file (sniffed, streamed into the store);
//   baseline BM_ImportEmbed100MiB: ImportEmbed of the same bytes from memory. Both change a few
//   bytes every iteration, so that neither finds them stored already.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench_dir.h"
#include "fixture_main.h"
#include "reconcile/coordinator/asset_files.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/coordinator.h"
#include "service_vault.h"
#include "tavry/host/asset_import.h"
#include "tavry/host/vault_service.h"
#include "tavry/service/asset_handler.h"

namespace {

using tavry::VaultService;

std::string Picture(size_t size) {
  std::string bytes("\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR", 16);
  uint32_t seed = 7;
  bytes.reserve(size);
  while (bytes.size() < size) {
    seed = seed * 1664525 + 1013904223;
    bytes += static_cast<char>(seed >> 24);
  }
  return bytes;
}

struct Fixture {
  BenchDir config, dir{"/dev/shm"}, outside{"/dev/shm"};
  std::unique_ptr<VaultService> svc;
  std::shared_ptr<tavry::reconcile::Coordinator> coord;
  tavry::appshell::AssetHandler handler;
  std::string small = Picture(5 << 20), large = Picture(100 << 20);
  std::string ref_hex, large_path;
  tavry::vsync::AssetRef ref{};

  Fixture() {
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    std::ofstream(dir.path() + "/Start.md") << "start\n";
    svc = std::make_unique<VaultService>();
    (void)svc->folders().ChoosePlainFilesForFolder(dir.path());
    coord = tavry::bench::OpenSettled(*svc, dir.path());
    if (coord == nullptr) return;
    (void)coord->plain_files().SetPlainFiles(false);
    std::istringstream in(small);
    auto text = coord->assets().ImportEmbed("pic.png", in, "");
    if (!text.ok()) {
      std::fprintf(stderr, "the picture could not be stored: %s\n", text.error().Text().c_str());
      return;
    }
    ref_hex = text->substr(12, 64);
    ref = *tavry::reconcile::AssetRefOf(*text);
    std::filesystem::create_directories(dir.path() + "/assets");
    std::ofstream(dir.path() + "/assets/pic.png", std::ios::binary) << small;
    large_path = outside.path() + "/large.png";
    std::ofstream(large_path, std::ios::binary) << large;
    handler = tavry::VaultAssetHandler(*svc);
  }
  ~Fixture() {
    coord.reset();
    svc->Shutdown();
  }
};
using F = tavry::bench::Shared<Fixture>;

bool Ready(benchmark::State& state) {
  if (F::Get().coord != nullptr && !F::Get().ref_hex.empty()) return true;
  state.SkipWithError("the vault did not open");
  return false;
}

void Serve(benchmark::State& state, const std::string& tail) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    auto r = F::Get().handler({0, tavry::kVaultAssetPrefix + tail, ""});
    if (r.status != 200) state.SkipWithError("not served");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * F::Get().small.size()));
}

void BM_AssetByReference5MiB(benchmark::State& state) { Serve(state, "@" + F::Get().ref_hex); }
BENCHMARK(BM_AssetByReference5MiB)->Unit(benchmark::kMillisecond);

void BM_OpenAssetAndRead5MiB(benchmark::State& state) {
  if (!Ready(state)) return;
  for (auto _ : state) {
    auto opened = F::Get().coord->assets().OpenAsset(F::Get().ref);
    if (!opened.ok()) {
      state.SkipWithError(opened.error().Text().c_str());
      break;
    }
    auto bytes = tavry::reconcile::ReadWholeAsset(*opened);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * F::Get().small.size()));
}
BENCHMARK(BM_OpenAssetAndRead5MiB)->Unit(benchmark::kMillisecond);

void BM_AssetByPath5MiB(benchmark::State& state) { Serve(state, "assets/pic.png"); }
BENCHMARK(BM_AssetByPath5MiB)->Unit(benchmark::kMillisecond);

void BM_Read5MiB(benchmark::State& state) {
  if (!Ready(state)) return;
  std::string path = F::Get().dir.path() + "/assets/pic.png";
  for (auto _ : state) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::string bytes(F::Get().small.size(), '\0');
    size_t got = 0;
    for (ssize_t n;
         got < bytes.size() && (n = ::read(fd, bytes.data() + got, bytes.size() - got)) > 0;) {
      got += static_cast<size_t>(n);
    }
    ::close(fd);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * F::Get().small.size()));
}
BENCHMARK(BM_Read5MiB)->Unit(benchmark::kMillisecond);

void BM_ImportAsset100MiB(benchmark::State& state) {
  if (!Ready(state)) return;
  Fixture& f = F::Get();
  uint64_t n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++n;
    int fd = ::open(f.large_path.c_str(), O_WRONLY | O_CLOEXEC);
    (void)!::pwrite(fd, &n, sizeof n, 4096);
    ::close(fd);
    state.ResumeTiming();
    auto got = tavry::ImportAsset(*f.svc->Rt({})->v, f.coord.get(), f.large_path);
    if (!got.ok()) state.SkipWithError(got.error().Text().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.large.size()));
}
BENCHMARK(BM_ImportAsset100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportEmbed100MiB(benchmark::State& state) {
  if (!Ready(state)) return;
  Fixture& f = F::Get();
  uint64_t n = 1 << 30;
  for (auto _ : state) {
    state.PauseTiming();
    ++n;
    f.large.replace(4096, sizeof n, reinterpret_cast<const char*>(&n), sizeof n);
    std::istringstream in(f.large);
    state.ResumeTiming();
    auto got = f.coord->assets().ImportEmbed("large.png", in, "");
    if (!got.ok()) state.SkipWithError(got.error().Text().c_str());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * f.large.size()));
}
BENCHMARK(BM_ImportEmbed100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void CloseFixture() { F::Close(); }

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseFixture)
