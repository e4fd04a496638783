// RevokePersonDevice of a device that holds five open vaults of 2,000 notes each, beside five
// master rotations of the same vaults measured alone (the counters revoke_ms, rotations_ms and
// their ratio): at most 1.1x. Each revocation rotates every vault's master, which seals the
// vault's every chunk again.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "base/log.h"
#include "bench_dir.h"
#include "identity/person_devices.h"
#include "identity/person_in_vault.h"
#include "identity/person_lock.h"
#include "identity/set_devices.h"
#include "identity/set_devices_test_util.h"
#include "keygen/home_keys.h"
#include "membership/vault/home_rights.h"
#include "owner_vault.h"
#include "people/revocation/vault_devices.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "twodev/device.h"

namespace {

using namespace tavry;

constexpr int kVaults = 5;
constexpr int kNotes = 2'000;

// One person on this device with five open vaults.
struct Person {
  BenchDir identity_dir{"/dev/shm"};
  // In memory: the reseals sync every chunk, and the disk would measure itself.
  BenchDir vault_dirs[kVaults] = {BenchDir("/dev/shm"), BenchDir("/dev/shm"), BenchDir("/dev/shm"),
                                  BenchDir("/dev/shm"), BenchDir("/dev/shm")};
  std::shared_ptr<reconcile::PersonContext> person =
      std::make_shared<reconcile::PersonContext>(identity_dir.path());
  std::vector<std::unique_ptr<reconcile::Coordinator>> vaults;
  uint8_t next = 1;

  Person() {
    base::SetLogSink([](std::string_view) {});
    reconcile::PersonHooks hooks;
    identity::InstallSetDevices(hooks, membership::RevokeDevice);
    person->SetHooks(std::move(hooks));
    for (BenchDir& dir : vault_dirs) {
      if (!twodev::MakeDevices({dir.path()}).ok()) std::abort();
      reconcile::OpenOptions o;
      o.person = person;
      o.attach = [](reconcile::Coordinator& v, reconcile::VaultSeams& seams) {
        identity::testing::AttachPerson(v, seams);
        keygen::HomeKeys::AttachTo(v, seams);
      };
      std::unique_ptr<reconcile::Coordinator> c = bench::OpenSettledAt(dir.path(), std::move(o));
      membership::HomeRights::Of(*c)->AdoptMembershipNow();
      for (int i = 0; i < kNotes; ++i) {
        if (!c->edits().CreateNote("n" + std::to_string(i) + ".md", "note").ok()) std::abort();
      }
      c->Checkpoint();
      vaults.push_back(std::move(c));
    }
  }
  ~Person() {
    for (auto& v : vaults) (void)v->Close();
  }

  // A new device of the person, listed in every vault; its person-level id.
  vsync::DeviceID NewDevice() {
    vsync::PersonDevice d;
    d.id = cloudproto::DeviceID{vsync::DeviceID{0xee, next++}};
    d.added_at = d.updated_at = 1;
    for (auto& v : vaults) {
      const vident::User& user = identity::PersonInVault::Of(*v)->Current()->user;
      d.in_vaults.push_back(
          identity::testing::InVault(v->VaultId(), identity::testing::CertifiedDevice(*v, user)));
    }
    auto updated =
        identity::UpdatePersonSet(*person, identity_dir.path(), [&](vsync::PersonSet& s) {
          s.devices.push_back(d);
          return true;
        });
    if (!updated.ok()) std::abort();
    for (auto& v : vaults) identity::AdoptSetDevices(*v, updated->set);
    return d.id;
  }
};

Person& Shared() {
  static Person* p = new Person();
  return *p;
}

// Wall milliseconds of `run`.
template <typename F>
double Millis(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  run();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

// Both in each iteration, in turns, each timed alone: every rotation leaves the vaults a little
// larger (every note is based at the new generation), so two benchmarks run one after the other
// would measure vaults of different sizes.
void BM_RevokeBesideFiveRotations(benchmark::State& state) {
  Person& p = Shared();
  double revoke = 0, rotate = 0;
  int turn = 0;
  for (auto _ : state) {
    const vsync::DeviceID device = p.NewDevice();
    bool ok = true;
    auto revocation = [&] { ok = identity::RevokePersonDevice(*p.person, device).ok() && ok; };
    auto rotations = [&] {
      for (auto& v : p.vaults) {
        const reconcile::SyncLock::Exclusive keys = v->sync_lock().Exclude();
        ok = keygen::HomeKeys::Of(*v)
                 ->RotateMaster([](const vsync::Keyring& r) { return r.Rotate(); })
                 .ok() &&
             ok;
      }
    };
    if (turn++ % 2 == 0) {
      revoke += Millis(revocation);
      rotate += Millis(rotations);
    } else {
      rotate += Millis(rotations);
      revoke += Millis(revocation);
    }
    for (auto& v : p.vaults) ok = ok && v->sync().CurrentKeyring()->Devices().size() == 1;
    if (!ok) return state.SkipWithError("a revocation or rotation failed");
  }
  state.counters["revoke_ms"] = revoke / turn;
  state.counters["rotations_ms"] = rotate / turn;
  state.counters["ratio"] = revoke / rotate;
}
BENCHMARK(BM_RevokeBesideFiveRotations)->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace

BENCHMARK_MAIN();
