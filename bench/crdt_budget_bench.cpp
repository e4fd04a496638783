// Loading inputs that claim far more than they hold (hostile_inputs_test_util.h): a 16 KB
// document claiming 2^24 ops and a compressed change of 2^22, under the default memory budget and
// with the budget lifted as the baseline. Peak memory is measured per case from outside
// (/usr/bin/time -v with one --benchmark_filter each); the case that only builds the inputs
// gives what the process holds without loading anything. Last, a change whose op count is
// damaged, against the same change whole.
#include <benchmark/benchmark.h>

#include "crdt/doc.h"
#include "crdt/hostile_inputs_test_util.h"

namespace {

using tavry::crdt::ActorId;
using tavry::crdt::Bytes;
using tavry::crdt::Doc;

// A change chunk of 1,000 typed ops and a 76 KB message, its action column as written or with
// its last run claiming 2^40 ops.
Bytes ChangeWithActions(bool damaged) {
  using namespace tavry::crdt;
  std::vector<columnar::RawColumn> cols = TypedTextColumns(1000, /*with_succ=*/false);
  for (columnar::RawColumn& c : cols) {
    if (c.spec == columnar::kAction) {
      c = Runs()
              .Literal({4})
              .Repeat(damaged ? uint64_t{1} << 40 : 999, 1)
              .Column(columnar::kAction);
    }
  }
  Bytes body =
      storage::AppendChangeChunkData({}, Bytes(16, 1), 1, 1, 0, std::string(76'000, 'x'), {}, cols);
  Bytes out;
  storage::AppendHeader(out, storage::ChunkType::kChange, body);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

const Bytes& Input(int kind) {
  static const Bytes actor(16, 1);
  static const Bytes doc = tavry::crdt::TypedTextDocument(uint64_t{1} << 24, actor);
  static const Bytes change =
      tavry::crdt::CompressedChangeChunk(tavry::crdt::TypedTextChange(uint64_t{1} << 22, actor));
  static const Bytes damaged = ChangeWithActions(true);
  static const Bytes undamaged = ChangeWithActions(false);
  const Bytes* inputs[] = {&doc, &change, &damaged, &undamaged};
  return *inputs[kind];
}

void BM_BuildOnly(benchmark::State& state, int kind) {
  for (auto _ : state) benchmark::DoNotOptimize(Input(kind).data());
  state.counters["input_bytes"] = static_cast<double>(Input(kind).size());
}

void BM_Load(benchmark::State& state, int kind, uint64_t budget) {
  const Bytes& input = Input(kind);
  bool refused = false;
  for (auto _ : state) {
    auto doc = Doc::Load(input, {.memory_budget = budget});
    refused = !doc.ok();
    benchmark::DoNotOptimize(doc);
  }
  state.counters["input_bytes"] = static_cast<double>(input.size());
  state.counters["refused"] = refused ? 1 : 0;
}

constexpr uint64_t kLifted = uint64_t{1} << 40;

BENCHMARK_CAPTURE(BM_BuildOnly, doc_2p24_ops, 0)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_BuildOnly, change_2p22_ops, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, doc_2p24_ops_budget, 0, tavry::crdt::budget::kDefaultMemoryBudget)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, doc_2p24_ops_lifted, 0, kLifted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, change_2p22_ops_budget, 1, tavry::crdt::budget::kDefaultMemoryBudget)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, change_2p22_ops_lifted, 1, kLifted)->Unit(benchmark::kMillisecond);
// A count that no budget holds is refused from its run header, not walked: against the same
// change undamaged.
BENCHMARK_CAPTURE(BM_Load, damaged_count, 2, tavry::crdt::budget::kDefaultMemoryBudget)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, undamaged_count, 3, tavry::crdt::budget::kDefaultMemoryBudget)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
