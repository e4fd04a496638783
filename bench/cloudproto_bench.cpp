// A bucket manifest reply (BlobResp) of 30,000 chunk keys, 1,000 notes of 30, encoded from the
// record and decoded into it, beside a baseline in the same run: the same keys' 48 raw bytes each
// copied into one flat buffer. Go's gob on the same record: tools/gobvec, go test -bench Reply.
#include <benchmark/benchmark.h>

#include <string>

#include "cloudproto/bucket_records.h"

namespace {

using tavry::cloudproto::BlobResp;

constexpr int kNotes = 1000;
constexpr int kKeysPerNote = 30;

// The rule of tools/gobvec/manifest_test.go's seeded().
template <typename A>
void Seed(A& bytes, int seed) {
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<uint8_t>(seed * 31 + k * 7);
  bytes[0] = static_cast<uint8_t>(seed >> 8);  // distinct seeds give distinct keys
  bytes[1] = static_cast<uint8_t>(seed);
}

BlobResp Reply() {
  BlobResp reply;
  for (int note = 0; note < kNotes; ++note) {
    tavry::cloudproto::NoteID id;
    Seed(id, note);
    auto& keys = reply.manifest[id];
    keys.resize(kKeysPerNote);
    for (int k = 0; k < kKeysPerNote; ++k) {
      keys[k].note = id;
      Seed(keys[k].hash, note * 100 + k);
    }
  }
  return reply;
}

void BM_EncodeManifestReply(benchmark::State& state) {
  const BlobResp reply = Reply();
  size_t size = 0;
  for (auto _ : state) {
    auto body = tavry::gob::EncodeRecord(reply);
    size = body->size();
    benchmark::DoNotOptimize(body);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}
BENCHMARK(BM_EncodeManifestReply)->Unit(benchmark::kMillisecond);

void BM_DecodeManifestReply(benchmark::State& state) {
  const std::string body = *tavry::gob::EncodeRecord(Reply());
  for (auto _ : state) {
    auto reply = tavry::gob::DecodeRecord<BlobResp>(body);
    benchmark::DoNotOptimize(reply);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_DecodeManifestReply)->Unit(benchmark::kMillisecond);

void BM_CopyRawKeysBaseline(benchmark::State& state) {
  const BlobResp reply = Reply();
  const size_t size = tavry::gob::EncodeRecord(reply)->size();
  for (auto _ : state) {
    std::string flat;
    for (const auto& [note, keys] : reply.manifest) {
      for (const auto& key : keys) {
        flat.append(key.note.begin(), key.note.end());
        flat.append(key.hash.begin(), key.hash.end());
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
