// Sealing and opening chunks, opening a keyring, and the passphrase derivation, each beside a
// baseline measured in the same run (a memcpy of the same bytes).
#include <benchmark/benchmark.h>

#include <cstring>

#include "atrest/atrest.h"
#include "vsync/keys/keyring.h"

namespace tavry::vsync {
namespace {

constexpr size_t kChunk = 64 * 1024;

std::vector<uint8_t> RandomPayload() {
  std::vector<uint8_t> p(kChunk);
  base::RandomBytes(p);
  return p;
}

const ChunkKey kKey{{1, 2, 3}, {4, 5, 6}};

KeyringPtr Ring() {
  static KeyringPtr ring = NewVaultIn(nullptr)->ring;
  return ring;
}

void BM_Memcpy64K(benchmark::State& state) {
  std::vector<uint8_t> src = RandomPayload(), dst(kChunk);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kChunk);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunk);
}
BENCHMARK(BM_Memcpy64K);

// An attachment piece: never compressed, so this is the cipher and the key derivation.
void BM_SealChunk64K(benchmark::State& state) {
  KeyringPtr ring = Ring();
  std::vector<uint8_t> payload = RandomPayload();
  for (auto _ : state) benchmark::DoNotOptimize(ring->Seal(5, payload, kKey));
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunk);
}
BENCHMARK(BM_SealChunk64K);

void BM_OpenChunk64K(benchmark::State& state) {
  KeyringPtr ring = Ring();
  std::vector<uint8_t> sealed = *ring->Seal(5, RandomPayload(), kKey);
  for (auto _ : state) benchmark::DoNotOptimize(ring->Open(sealed, kKey));
  state.SetBytesProcessed(int64_t(state.iterations()) * kChunk);
}
BENCHMARK(BM_OpenChunk64K);

// From the bytes of both files to a ring holding the master, the device file sealed at rest in
// mode "device".
void BM_OpenKeyringDeviceMode(benchmark::State& state) {
  MadeRing made = *NewVaultIn(nullptr);
  base::Key32 at_rest;
  base::RandomBytes(at_rest.mutable_span());
  atrest::Set(at_rest);
  made.device.protection.mode = "device";
  std::string device_json = *MarshalDevice(made.device);
  std::string keyring_json = MarshalKeyring(made.file);
  for (auto _ : state) {
    auto device = ParseDevice(device_json);
    auto file = ParseKeyring(keyring_json);
    benchmark::DoNotOptimize(Open(*file, *device));
  }
  atrest::Set(std::nullopt);
}
BENCHMARK(BM_OpenKeyringDeviceMode)->Unit(benchmark::kMicrosecond);

void BM_DerivePassphrase(benchmark::State& state) {
  std::vector<uint8_t> salt = *atrest::NewSalt();
  for (auto _ : state) {
    benchmark::DoNotOptimize(atrest::Derive("passphrase", std::nullopt, "correct horse", salt));
  }
}
BENCHMARK(BM_DerivePassphrase)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace tavry::vsync

BENCHMARK_MAIN();
