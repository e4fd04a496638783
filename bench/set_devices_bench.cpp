// AdoptSetDevices of a set with nothing new (50 other devices of the person, each listed in the
// keyring already and vouched for by the home membership) beside one Load of that membership
// document: at most 1.2x.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "base/log.h"
#include "bench_dir.h"
#include "identity/person_in_vault.h"
#include "identity/set_devices.h"
#include "identity/set_devices_test_util.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/scope_store.h"
#include "reconcile/coordinator/sync/node_sync.h"
#include "vsync/ids/note_ids.h"

namespace {

using namespace tavry;

// Each device's id is made from the byte i + 1, so 1 to 50 here; with more than 255 devices the
// cast would wrap and ids would repeat.
constexpr int kOthers = 50;

// One vault of a person whose set names 50 other devices, all listed.
struct Person {
  // Declared first so that they are destroyed last: the person and the vault below are opened on
  // these directories' paths.
  BenchDir identity_dir, vault_dir;
  std::shared_ptr<reconcile::PersonContext> person =
      std::make_shared<reconcile::PersonContext>(identity_dir.path());
  std::unique_ptr<reconcile::Coordinator> vault;
  vsync::PersonSet set;

  Person() {
    base::SetLogSink([](std::string_view) {});
    reconcile::OpenOptions o;
    o.person = person;
    o.attach = identity::testing::AttachPerson;
    vault = std::move(*reconcile::Coordinator::Open(vault_dir.path(), std::move(o)));
    vault->WaitSettled();
    membership::HomeRights::Of(*vault)->AdoptMembershipNow();
    const vident::User& user = identity::PersonInVault::Of(*vault)->Current()->user;
    for (int i = 0; i < kOthers; ++i) {
      vsync::PersonDevice d;
      d.id = cloudproto::DeviceID{vsync::DeviceID{static_cast<uint8_t>(i + 1)}};
      d.added_at = d.updated_at = 1;
      const vsync::DeviceFile there = identity::testing::CertifiedDevice(*vault, user);
      d.in_vaults.push_back(identity::testing::InVault(vault->VaultId(), there));
      set.devices.push_back(std::move(d));
    }
    // This untimed first adoption lists the 50 devices, so that the same set brings nothing new
    // when the benchmark adopts it again.
    identity::AdoptSetDevices(*vault, set);
  }
  ~Person() { (void)vault->Close(); }
};

// Built by whichever benchmark asks first, before its timing loop starts, and then used by both,
// so they measure the same vault and the same membership document.
Person& Shared() {
  static Person* p = new Person();
  return *p;
}

void BM_AdoptSetDevicesNothingNew(benchmark::State& state) {
  Person& p = Shared();
  const size_t wraps = p.vault->sync().CurrentKeyring()->File().devices.size();
  // The 50 others plus this vault's own device make 51. With any other count the loop would not be
  // timing the case where everything is listed already.
  if (wraps != kOthers + 1) return state.SkipWithError("the devices were not listed");
  for (auto _ : state) identity::AdoptSetDevices(*p.vault, p.set);
}
BENCHMARK(BM_AdoptSetDevicesNothingNew)->Unit(benchmark::kMicrosecond);

void BM_LoadHomeMembership(benchmark::State& state) {
  Person& p = Shared();
  for (auto _ : state) {
    // Loads the document anew in each iteration; DoNotOptimize keeps the compiler from discarding
    // the unused result.
    auto doc = reconcile::ScopeStore::Of(*p.vault).Load(vsync::kHomeManifestID);
    benchmark::DoNotOptimize(doc);
  }
}
BENCHMARK(BM_LoadHomeMembership)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
