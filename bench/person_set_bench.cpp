// The person set, each beside its baseline in the same run:
// - Merge of two sets of 200 vaults x 20 scopes x 50 watches (every entry matched), against the
//   Fingerprint of one (Merge takes two);
// - Fingerprint, against Encode of the same set;
// - SealPersonSet and OpenPersonSet, against Encode and DecodePersonSet plus one Ed25519 sign and
//   verify of the encoding.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/crypto.h"
#include "vsync/keys/keyring_file.h"
#include "vsync/person/person_seal.h"
#include "vsync/person/person_set.h"
#include "vsync/person/person_set_test_util.h"

namespace {

using namespace tavry;
using namespace tavry::vsync;

const PersonSet& Large() {
  static const PersonSet set = testing::LargePersonSet(200, 20, 50, 1);
  return set;
}

// The same vaults, every stamp later, so that the merge takes fields over.
const PersonSet& LargeLater() {
  static const PersonSet set = [] {
    PersonSet later = testing::LargePersonSet(200, 20, 50, 1);
    for (VaultEntry& v : later.vaults) {
      v.updated_at += 5000;
      for (Watch& w : v.watches) w.updated_at += 5000;
    }
    return later;
  }();
  return set;
}

void BM_MergeLarge(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    PersonSet set = Large();
    state.ResumeTiming();
    benchmark::DoNotOptimize(set.Merge(LargeLater()));
  }
}
BENCHMARK(BM_MergeLarge)->Unit(benchmark::kMillisecond);

void BM_FingerprintLarge(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Large().Fingerprint());
}
BENCHMARK(BM_FingerprintLarge)->Unit(benchmark::kMillisecond);

void BM_EncodeLarge(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(Large().Encode());
}
BENCHMARK(BM_EncodeLarge)->Unit(benchmark::kMillisecond);

struct Devices {
  DeviceFile writer = *NewDeviceFile();
  DeviceFile reader = *NewDeviceFile();
  PersonDevice record;
  Devices() {
    record.id = cloudproto::DeviceID{writer.device_id};
    record.box_pub = writer.pub;
    record.sign_pub = writer.sign_pub;
  }
};

void BM_SealOpenLarge(benchmark::State& state) {
  Devices d;
  for (auto _ : state) {
    auto sealed = SealPersonSet(Large(), d.writer, d.reader.pub);
    auto opened = OpenPersonSet(*sealed, d.record, d.reader);
    if (!opened.ok()) state.SkipWithError("does not open");
    benchmark::DoNotOptimize(opened);
  }
}
BENCHMARK(BM_SealOpenLarge)->Unit(benchmark::kMillisecond);

void BM_EncodeDecodeSignVerifyLarge(benchmark::State& state) {
  base::Ed25519Pair pair = base::Ed25519Random();
  for (auto _ : state) {
    auto encoded = Large().Encode();
    auto signature = base::Ed25519Sign(pair.priv.span(), *encoded);
    if (!base::Ed25519Verify(pair.pub, *encoded, signature)) state.SkipWithError("bad signature");
    auto decoded = DecodePersonSet(*encoded);
    if (!decoded.ok()) state.SkipWithError("does not decode");
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_EncodeDecodeSignVerifyLarge)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
