// A bucket manifest reply of 30,000 chunk keys (1,000 notes of 30) encoded and decoded, beside a
// baseline in the same run: the same keys' 48 raw bytes each copied into one flat buffer.
#include <benchmark/benchmark.h>

#include <string>

#include "gob/decoder.h"
#include "gob/encoder.h"
#include "gob/record_test_util.h"

namespace {

using tavry::gob::SampleRecord;
using tavry::gob::Value;

constexpr int kNotes = 1000;
constexpr int kKeysPerNote = 30;

// Needs n of at least 2, as the seed's low 16 bits overwrite the first two bytes: seed 300 gives 1
// and 44. The rest is a pattern that depends only on the seed's low byte.
std::string Bytes(size_t n, int seed) {
  std::string bytes(n, '\0');
  for (size_t k = 0; k < n; ++k) bytes[k] = static_cast<char>(seed * 31 + k * 7);
  bytes[0] = static_cast<char>(seed >> 8);  // distinct seeds give distinct keys
  bytes[1] = static_cast<char>(seed);
  return bytes;
}

// Fills item 4 of the record with alternating entries, a note's 16 bytes and then the list of its
// keys, so 1,000 notes make 2,000 items.
Value Manifest() {
  Value value = tavry::gob::ZeroOf(SampleRecord());
  Value& manifest = value.items[4];
  for (int note = 0; note < kNotes; ++note) {
    manifest.items.push_back(tavry::gob::Text(Bytes(16, note)));
    Value keys;
    for (int k = 0; k < kKeysPerNote; ++k) {
      // Each key is a pair of 16 and 32 bytes. Seeds reach 999 * 100 + 29 = 99929, beyond the
      // 65536 that two bytes tell apart, but none clash: adding 65536 shifts the last two digits
      // by 36, taking 0..29 to 36..65, which no k uses.
      keys.items.push_back(tavry::gob::List(
          {tavry::gob::Text(Bytes(16, note)), tavry::gob::Text(Bytes(32, note * 100 + k))}));
    }
    manifest.items.push_back(std::move(keys));
  }
  return value;
}

void BM_EncodeManifest(benchmark::State& state) {
  const Value value = Manifest();
  size_t size = 0;
  for (auto _ : state) {
    auto body = tavry::gob::Encode(SampleRecord(), value);
    size = body->size();
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_EncodeManifest)->Unit(benchmark::kMillisecond);

void BM_DecodeManifest(benchmark::State& state) {
  const std::string body = *tavry::gob::Encode(SampleRecord(), Manifest());
  for (auto _ : state) {
    auto value = tavry::gob::Decode(body, SampleRecord());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeManifest)->Unit(benchmark::kMillisecond);

void BM_CopyRawKeysBaseline(benchmark::State& state) {
  const Value value = Manifest();
  // Encoded once outside the loop, only to learn the size used for the rate.
  const size_t size = tavry::gob::Encode(SampleRecord(), value)->size();
  for (auto _ : state) {
    // Starts empty each time, so growing to 30,000 * 48 = 1,440,000 bytes is part of the baseline.
    std::string flat;
    // Odd positions hold the key lists; the even ones, the notes' own bytes, are passed over.
    for (size_t k = 1; k < value.items[4].items.size(); k += 2) {
      for (const Value& key : value.items[4].items[k].items) {
        flat += key.items[0].s;
        flat += key.items[1].s;
      }
    }
    benchmark::DoNotOptimize(flat);
  }
  // Counted over the encoded body's size, so that the rates compare.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_CopyRawKeysBaseline)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
