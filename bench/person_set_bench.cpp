// The person set's two hot paths, each beside its baseline in the same run: UpdatePersonSet of
// a set of 50 devices and 500 vault entries in mode "keystore" against encoding, sealing and an
// atomic write of the same bytes (at most 1.3x), and MergePersonSetsAt of an equal set, which
// saves nothing, against one Fingerprint of that set (at most 3x).
#include <benchmark/benchmark.h>

#include "atomicfile/atomicfile.h"
#include "atrest/atrest.h"
#include "base/log.h"
#include "bench_dir.h"
#include "identity/person_file.h"
#include "identity/person_lock.h"
#include "identity/person_merge.h"
#include "vsync/person/person_set_test_util.h"

namespace {

using namespace tavry;

vsync::PersonSet BigSet() {
  vsync::PersonSet set = vsync::testing::LargePersonSet(500, 2, 2, 7);
  for (uint8_t i = 0; i < 50; ++i) {
    vsync::PersonDevice d;
    d.id[0] = i;
    d.id[1] = 1;
    d.name = "device";
    d.added_at = d.updated_at = 1000 + i;
    for (uint8_t v = 0; v < 10; ++v) d.in_vaults.push_back({{i, v}, {}, {}});
    set.devices.push_back(d);
  }
  return set;
}

void Keystore() {
  atrest::SetMode("keystore");
  base::Key32 key;
  key[0] = 1;
  atrest::Set(key);
}

void BM_EncodeSealWrite(benchmark::State& state) {
  BenchDir dir("/dev/shm");
  Keystore();
  const vsync::PersonSet set = BigSet();
  const base::Key32 key = *atrest::Key();
  for (auto _ : state) {
    auto bytes = set.Encode();
    auto sealed = atrest::Seal(identity::kPersonFileLabel, *bytes, key);
    std::string text(sealed->begin(), sealed->end());
    benchmark::DoNotOptimize(atomicfile::WriteFile(dir.path() + "/person.json", text, 0600));
  }
}
BENCHMARK(BM_EncodeSealWrite)->Unit(benchmark::kMillisecond);

void BM_UpdatePersonSet(benchmark::State& state) {
  BenchDir dir("/dev/shm");
  Keystore();
  reconcile::PersonContext person(dir.path());
  (void)identity::SavePersonSet(dir.path(), BigSet());
  int64_t n = 0;
  for (auto _ : state) {
    auto got = identity::UpdatePersonSet(person, dir.path(), [&](vsync::PersonSet& set) {
      set.devices[0].updated_at = ++n;
      return true;
    });
    benchmark::DoNotOptimize(got);
  }
}
BENCHMARK(BM_UpdatePersonSet)->Unit(benchmark::kMillisecond);

void BM_Fingerprint(benchmark::State& state) {
  const vsync::PersonSet set = BigSet();
  for (auto _ : state) benchmark::DoNotOptimize(set.Fingerprint());
}
BENCHMARK(BM_Fingerprint)->Unit(benchmark::kMillisecond);

void BM_MergeEqualSet(benchmark::State& state) {
  BenchDir dir("/dev/shm");
  atrest::SetMode("none");
  reconcile::PersonContext person(dir.path());
  const vsync::PersonSet set = BigSet();
  (void)identity::SavePersonSet(dir.path(), set);
  base::SetLogSink([](std::string_view) {});
  const std::vector<vsync::PersonSet> sets{*identity::LoadPersonSet(dir.path())};
  for (auto _ : state) {
    benchmark::DoNotOptimize(identity::MergePersonSetsAt(person, dir.path(), sets, "bench"));
  }
}
BENCHMARK(BM_MergeEqualSet)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
