// Catching up a hundred home generations from another device's keyring under the same master
// (the judgement, a hundred keys derived and taken up in one write of "scopes.json"), beside its
// baseline in the same run: one generation taken up (TakeUpHomeGenerations). The catch-up is held
// to 1.5 times the baseline; the baseline runs before and after it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "base/log.h"
#include "bench_dir.h"
#include "fixture_main.h"
#include "keyed_vault.h"
#include "keygen/home_keys.h"
#include "keygen/keyring_offer.h"
#include "keygen/take_up.h"
#include "membership/scopes/shared_keys_file.h"
#include "notedoc/manifest/header.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "reconcile/vaultdir/key_files.h"
#include "vsync/ids/note_ids.h"
#include "vsync/keys/key_derive.h"

namespace {

namespace keygen = tavry::keygen;
namespace reconcile = tavry::reconcile;
namespace vsync = tavry::vsync;

constexpr int kGenerations = 100;

struct Vault {
  BenchDir dir;
  std::shared_ptr<const tavry::membership::VaultIdentity> identity;
  std::unique_ptr<reconcile::Coordinator> c;
  vsync::DeviceFile device;
  std::optional<tavry::crdt::Doc> recorded;  // the membership, recording the last generation

  Vault() {
    c = tavry::bench::KeyedVault(dir.path(), identity, 100);
    device = reconcile::ReadDeviceFile(c->Root() + "/.tavry").value();
    recorded.emplace(reconcile::ScopeStore::Of(*c).Load(vsync::kHomeManifestID).value());
    if (!tavry::notedoc::SetKeyGen(*recorded, 65535).ok()) std::abort();
  }
  vsync::KeyringPtr Ring() const { return c->sync().CurrentKeyring(); }

  // Keeps only the current generation's key in "scopes.json" and the ring, so that every
  // iteration of either benchmark starts from the same small file however far the runs went.
  void Trim() {
    const vsync::KeyringPtr ring = Ring();
    const vsync::ScopeID home = ring->HomeScope();
    auto trim = [&](tavry::membership::HeldKeys& held) -> tavry::base::Result<bool> {
      auto it = held.find(home);
      if (it == held.end()) return false;
      std::erase_if(it->second.keys, [&](const auto& kv) { return kv.first != it->second.gen; });
      return true;
    };
    auto installed = [&](const tavry::membership::HeldKeys& held) {
      ring->SetHomeKeys(held.at(home));
    };
    if (!tavry::membership::SharedScopeKeysFile(c->Root() + "/.tavry")
             ->Update(device, trim, installed)
             .ok()) {
      std::abort();
    }
  }
};

Vault* made = nullptr;

Vault& TheVault() {
  if (made == nullptr) {
    tavry::base::SetLogSink([](std::string_view) {});
    made = new Vault();
  }
  return *made;
}

void BM_OneTakeUp(benchmark::State& state) {
  Vault& v = TheVault();
  for (auto _ : state) {
    state.PauseTiming();
    v.Trim();
    state.ResumeTiming();
    const vsync::KeyringPtr ring = v.Ring();
    const uint16_t next = uint16_t(ring->HomeKey().gen + 1);
    const tavry::base::Key32 key =
        vsync::ScopeDerive("tavry", next, *ring->Master(), ring->HomeScope());
    if (!keygen::TakeUpHomeGenerations(*v.c, {{next, key}}).ok()) {
      state.SkipWithError("the take-up failed");
    }
  }
}

void BM_CatchUpAHundredGenerations(benchmark::State& state) {
  Vault& v = TheVault();
  keygen::HomeKeys& keys = *keygen::HomeKeys::Of(*v.c);
  for (auto _ : state) {
    state.PauseTiming();
    v.Trim();
    state.ResumeTiming();
    const vsync::KeyringPtr ring = v.Ring();
    vsync::KeyringFile offered = ring->File().Shareable();
    offered.home_gen = uint16_t(ring->HomeKey().gen + kGenerations);
    const vsync::KeyringPtr opened = vsync::Open(offered, v.device).value();
    const keygen::OfferVerdict verdict =
        keygen::JudgeOffer(*ring, offered, opened.get(), &*v.recorded, ring->device_id());
    if (verdict.kind != keygen::OfferVerdict::Kind::kCatchUp ||
        !keys.CatchUpFromPeer(*ring, offered.home_gen, verdict.from, verdict.to).first) {
      state.SkipWithError("the catch-up failed");
    }
  }
}

BENCHMARK(BM_OneTakeUp)->Name("BM_OneTakeUp/before")->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_CatchUpAHundredGenerations)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_OneTakeUp)->Name("BM_OneTakeUp/after")->Unit(benchmark::kMillisecond)->Iterations(30);

// The vault is closed before the process ends, so that none of its tasks outlives what it uses.
void CloseVault() {
  if (made != nullptr) (void)made->c->Close();
}

}  // namespace

TAVRY_BENCHMARK_MAIN_CLOSING(CloseVault)
