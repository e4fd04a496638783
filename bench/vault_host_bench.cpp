// The vault host on generated vaults of 10,000 notes: a runtime's open until "vault:ready" after a
// clean close, beside opening the bare coordinator; the shut-down with three such vaults open,
// beside closing their coordinators one after another; and switching a device with 20 vaults to
// the keystore mode and to a passphrase mode, beside one passphrase derivation.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "atomicfile/atomicfile.h"
#include "atrest/atrest.h"
#include "bench_dir.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/coordinator.h"
#include "tavry/config/settings.h"
#include "tavry/host/vault_service.h"

namespace {

using tavry::VaultService;
using tavry::reconcile::Coordinator;

// The settings folder of the benchmark, out of the user's own.
void Config() {
  static const BenchDir dir;
  static const bool set = setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1) == 0;
  (void)set;
}

std::string NoteText(int i) {
  std::string text = "# Note " + std::to_string(i) + "\n\n";
  while (text.size() < 600) {
    text += "Words of note " + std::to_string(i) + " link to [[Note " + std::to_string(i / 2) +
            "]] and carry on with the line " + std::to_string(text.size()) + ".\n";
  }
  return text;
}

// A vault of 10,000 notes in 100 folders, taken in once and closed cleanly.
std::string GeneratedVault(const BenchDir& dir) {
  Config();
  const std::string& root = dir.path();
  (void)tavry::localsettings::Update(root, nullptr, [](auto& s) { s.plaintext_files = true; });
  for (int i = 0; i < 10000; ++i) {
    (void)tavry::atomicfile::WriteFile(
        root + "/f" + std::to_string(i % 100) + "/Note " + std::to_string(i) + ".md", NoteText(i),
        0644);
  }
  auto c = Coordinator::Open(root, tavry::reconcile::OpenOptions{});
  if (c.ok()) {
    (void)(*c)->Settle();
    (void)(*c)->Close();
  }
  return root;
}

const std::vector<std::string>& ThreeVaults() {
  static const BenchDir dirs[3];
  static const std::vector<std::string> roots = {GeneratedVault(dirs[0]), GeneratedVault(dirs[1]),
                                                 GeneratedVault(dirs[2])};
  return roots;
}

void BM_RuntimeOpenToReady(benchmark::State& state) {
  const std::string& root = ThreeVaults()[0];
  for (auto _ : state) {
    state.PauseTiming();
    auto svc = std::make_unique<VaultService>();
    state.ResumeTiming();
    auto rt = svc->opening().OpenPath({}, root);
    if (!rt.ok()) {
      state.SkipWithError(rt.error().Text().c_str());
      break;
    }
    (*rt)->StoreReady().Wait();
    state.PauseTiming();
    svc->Shutdown();
    svc.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_RuntimeOpenToReady)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CoordinatorOpenBaseline(benchmark::State& state) {
  const std::string& root = ThreeVaults()[0];
  for (auto _ : state) {
    tavry::reconcile::OpenOptions options;
    options.background_settle = true;
    auto c = Coordinator::Open(root, options);
    state.PauseTiming();
    if (c.ok()) (void)(*c)->Close();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_CoordinatorOpenBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ShutdownThreeVaults(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto svc = std::make_unique<VaultService>();
    for (const std::string& root : ThreeVaults()) {
      auto rt = svc->opening().OpenPath({}, root);
      if (rt.ok()) (*rt)->CoordReady().Wait();
    }
    state.ResumeTiming();
    svc->Shutdown();
  }
}
BENCHMARK(BM_ShutdownThreeVaults)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same three coordinators closed one after another, without the host.
void BM_CloseThreeCoordinatorsBaseline(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<Coordinator>> open;
    for (const std::string& root : ThreeVaults()) {
      tavry::reconcile::OpenOptions options;
      options.background_settle = true;
      auto c = Coordinator::Open(root, options);
      if (c.ok()) {
        (*c)->WaitSettled();
        open.push_back(std::move(*c));
      }
    }
    state.ResumeTiming();
    for (auto& c : open) (void)c->Close();
  }
}
BENCHMARK(BM_CloseThreeCoordinatorsBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

// 20 vaults among the recent ones, each with its device file.
const std::vector<std::string>& TwentyVaults() {
  static const BenchDir parent;
  static const std::vector<std::string> roots = [] {
    Config();
    std::vector<std::string> made;
    VaultService svc;
    for (int i = 0; i < 20; ++i) {
      auto info = svc.folders().CreateVault({}, parent.path() + "/v" + std::to_string(i));
      if (info.ok()) made.push_back(info->path);
    }
    svc.Shutdown();
    return made;
  }();
  return roots;
}

void SwitchTo(benchmark::State& state, const std::string& mode, const std::string& passphrase) {
  TwentyVaults();
  tavry::atrest::SetOverrideStore(std::make_shared<tavry::atrest::MemoryKeystore>());
  VaultService svc;
  for (auto _ : state) {
    auto set = svc.protection().SetProtection(mode, passphrase);
    if (!set.ok()) {
      state.SkipWithError(set.error().Text().c_str());
      break;
    }
    state.PauseTiming();
    (void)svc.protection().SetProtection("none", "");
    state.ResumeTiming();
  }
  tavry::atrest::SetOverrideStore(nullptr);
}

void BM_TwentyVaultsToKeystore(benchmark::State& state) { SwitchTo(state, "keystore", ""); }
BENCHMARK(BM_TwentyVaultsToKeystore)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_TwentyVaultsToPassphrase(benchmark::State& state) {
  SwitchTo(state, "passphrase", "correct horse battery staple");
}
BENCHMARK(BM_TwentyVaultsToPassphrase)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_TwentyVaultsToKeystorePassphrase(benchmark::State& state) {
  SwitchTo(state, "keystore+passphrase", "correct horse battery staple");
}
BENCHMARK(BM_TwentyVaultsToKeystorePassphrase)->Unit(benchmark::kMillisecond)->Iterations(3);

// One Argon2id derivation: the floor of every passphrase change.
void BM_OneArgonDerivationBaseline(benchmark::State& state) {
  std::vector<uint8_t> salt(16, 7);
  for (auto _ : state) {
    auto key =
        tavry::atrest::Derive("passphrase", std::nullopt, "correct horse battery staple", salt);
    benchmark::DoNotOptimize(key);
  }
}
BENCHMARK(BM_OneArgonDerivationBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
