// Held changes tried again and chunks judged, each figure beside its baseline in the same run:
// 2,000 changes of one chain held newest first landing in one Requarantine (beside ingesting
// them in order), a repeated fruitless Requarantine with 8 MiB held (beside the first pass), and
// judging 10,000 chunks (beside ingesting them into a fresh store).
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>

#include "base/crypto.h"
#include "base/log.h"
#include "vsync/docstore/docstore_test_util.h"

namespace tavry::vsync {
namespace {

const NoteID kNote = testing::Seq<16>(0x71);
const DeviceID kWriter = testing::Seq<16>(210);

// Holds every change until `allow` is set.
class Gate final : public Authorizer {
 public:
  Verdict MayWrite(const ChunkKey&, const Attribution&) const override {
    return allow ? Verdict::kAllow : Verdict::kHold;
  }
  std::atomic<bool> allow{false};
};

struct Sealed {
  std::vector<uint8_t> chunk;
  ChunkKey key;
};

// A store whose writer's chain of `count` changes, each carrying `pad` bytes, is at hand sealed.
struct Chain {
  Chain(int count, size_t pad) {
    base::SetLogSink([](std::string_view) {});
    v.keys.Publish(kWriter, writer.pub);
    v.store->ingest().SetAuthorizer(&gate);
    crdt::Doc doc = crdt::Doc::New();
    testing::Edit(doc, "first", 1);
    (void)v.store->Commit(doc, kNote);
    const Attribution who{kWriter, testing::Seq<16>(31), {}, false, {}};
    const std::string filler(pad, 'x');
    for (int i = 0; i < count; ++i) {
      auto before = doc.Heads();
      doc.Put(crdt::kRootObjId, "k" + std::to_string(i % 64), crdt::NewStr(filler));
      doc.Commit("edit", i);
      crdt::Bytes change = doc.ChangesSince(before).front();
      ChunkKey key{kNote, ChangeKeyHash(change)};
      Signature sig = base::Ed25519Sign(writer.priv.span(), EnvelopeMessage(key, who));
      chain.push_back({*v.ring->Seal(kKindChange, EncodeEnvelope(sig, change, who), key), key});
    }
  }
  void Arrive(const Sealed& s) { (void)v.store->ingest().Ingest(s.chunk, s.key); }

  testing::Vault v;
  vident::DeviceKey writer = *vident::NewDeviceKey();
  Gate gate;
  std::vector<Sealed> chain;
};

void BM_RequarantineChainHeldNewestFirst(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Chain c(2000, 16);
    for (auto it = c.chain.rbegin(); it != c.chain.rend(); ++it) c.Arrive(*it);
    c.gate.allow = true;
    state.ResumeTiming();
    benchmark::DoNotOptimize(c.v.store->ingest().Requarantine());
  }
}
BENCHMARK(BM_RequarantineChainHeldNewestFirst)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_IngestChainInOrderBaseline(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Chain c(2000, 16);
    c.gate.allow = true;
    state.ResumeTiming();
    for (const Sealed& s : c.chain) c.Arrive(s);
  }
}
BENCHMARK(BM_IngestChainInOrderBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);

// About 8 MiB held: 1,900 changes of some 4 KiB, sealed and opened.
struct FullQuarantine {
  FullQuarantine() : c(1900, 2200) {
    for (const Sealed& s : c.chain) c.Arrive(s);
  }
  Chain c;
};

void BM_RequarantineFruitlessFirstPass(benchmark::State& state) {
  FullQuarantine q;
  state.counters["held_bytes"] = double(q.c.v.store->ingest().quarantine().bytes());
  for (auto _ : state) {
    q.c.v.store->ingest().AuthorityMoved();  // each pass runs in full
    benchmark::DoNotOptimize(q.c.v.store->ingest().Requarantine());
  }
}
BENCHMARK(BM_RequarantineFruitlessFirstPass)->Unit(benchmark::kMicrosecond)->Iterations(5);

void BM_RequarantineFruitlessRepeated(benchmark::State& state) {
  FullQuarantine q;
  (void)q.c.v.store->ingest().Requarantine();
  for (auto _ : state) benchmark::DoNotOptimize(q.c.v.store->ingest().Requarantine());
}
BENCHMARK(BM_RequarantineFruitlessRepeated)->Unit(benchmark::kMicrosecond);

void BM_Judge10000(benchmark::State& state) {
  Chain c(10000, 16);
  c.gate.allow = true;
  for (auto _ : state) {
    for (const Sealed& s : c.chain)
      benchmark::DoNotOptimize(c.v.store->judging().Judge(s.key, s.chunk));
  }
}
BENCHMARK(BM_Judge10000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Ingest10000Baseline(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    Chain c(10000, 16);
    c.gate.allow = true;
    state.ResumeTiming();
    for (const Sealed& s : c.chain) c.Arrive(s);
  }
}
BENCHMARK(BM_Ingest10000Baseline)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace tavry::vsync
BENCHMARK_MAIN();
