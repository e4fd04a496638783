// Revoking a vault device on five open vaults of 2,000 notes each, beside its baseline in the
// same run: five master rotations away from a device (HomeKeys::RotateMaster with Keyring::Revoke,
// under the key lock), the figure a revocation across the person's vaults is held to. The
// baseline runs before and after the revocations, and their mean is the figure to compare (each
// rotation seals the store again, which drifts a little from run to run).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/log.h"
#include "bench_dir.h"
#include "keyed_vault.h"
#include "keygen/home_keys.h"
#include "keygen/keyring_write.h"
#include "membership/vault/vault_identity.h"
#include "people/revocation/vault_devices.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/ring_door.h"
#include "reconcile/coordinator/sync/node_sync.h"

namespace {

namespace reconcile = tavry::reconcile;
namespace vsync = tavry::vsync;

constexpr int kVaults = 5;
constexpr int kNotes = 2'000;

struct Vault {
  BenchDir dir;
  std::shared_ptr<const tavry::membership::VaultIdentity> identity;
  std::unique_ptr<reconcile::Coordinator> c;

  Vault() { c = tavry::bench::KeyedVault(dir.path(), identity, kNotes); }

  // Another device the keyring seals the master to, for the next revocation.
  vsync::DeviceID AddDevice() {
    vsync::DeviceID id{};
    tavry::base::RandomBytes(id);
    const tavry::base::X25519Pair box = tavry::base::X25519Random();
    auto added = c->sync().CurrentKeyring()->AddDevice(id, box.pub);
    if (!added.ok() || !tavry::keygen::WriteKeyringFile(*c, added->ring->File()).ok()) {
      std::abort();
    }
    reconcile::RingDoor::Install(*c, added->ring);
    return id;
  }
};

std::vector<std::unique_ptr<Vault>>* made = nullptr;

std::vector<std::unique_ptr<Vault>>& TheVaults() {
  if (made == nullptr) {
    tavry::base::SetLogSink([](std::string_view) {});
    made = new std::vector<std::unique_ptr<Vault>>();
    for (int i = 0; i < kVaults; ++i) made->push_back(std::make_unique<Vault>());
  }
  return *made;
}

// One device added to each vault, untimed; then `revoke` on each vault in turn, timed.
template <typename F>
void EachVaultOnce(benchmark::State& state, F revoke) {
  std::vector<std::unique_ptr<Vault>>& vaults = TheVaults();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<vsync::DeviceID> devices;
    for (const std::unique_ptr<Vault>& v : vaults) devices.push_back(v->AddDevice());
    state.ResumeTiming();
    for (size_t i = 0; i < vaults.size(); ++i) {
      if (!revoke(*vaults[i]->c, devices[i]).ok()) state.SkipWithError("the revocation failed");
    }
  }
}

void BM_FiveMasterRotations(benchmark::State& state) {
  EachVaultOnce(state, [](reconcile::Coordinator& c, const vsync::DeviceID& device) {
    reconcile::SyncLock::Exclusive keys = c.sync_lock().Exclude();
    return tavry::keygen::HomeKeys::Of(c)->RotateMaster(
        [device](const vsync::Keyring& r) { return r.Revoke(device); });
  });
}

void BM_FiveDeviceRevocations(benchmark::State& state) {
  EachVaultOnce(state, [](reconcile::Coordinator& c, const vsync::DeviceID& device) {
    return tavry::membership::RevokeDevice(c, device);
  });
}

BENCHMARK(BM_FiveMasterRotations)
    ->Name("BM_FiveMasterRotations/before")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);
BENCHMARK(BM_FiveDeviceRevocations)->Unit(benchmark::kMillisecond)->Iterations(6);
BENCHMARK(BM_FiveMasterRotations)
    ->Name("BM_FiveMasterRotations/after")
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace

// The vaults are closed before the process ends, so that none of their tasks outlives what they
// use.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (made != nullptr) {
    for (const std::unique_ptr<Vault>& v : *made) (void)v->c->Close();
  }
  return 0;
}
