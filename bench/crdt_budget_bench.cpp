// Loading inputs that claim far more than they hold (hostile_inputs_test_util.h): a 16 KB
// document claiming 2^24 ops and a compressed change of 2^22, under the default memory budget and
// with the budget lifted as the baseline. Peak memory is measured per case from outside
// (/usr/bin/time -v with one --benchmark_filter each); the case that only builds the inputs
// gives what the process holds without loading anything.
#include <benchmark/benchmark.h>

#include "crdt/doc.h"
#include "crdt/hostile_inputs_test_util.h"

namespace {

using tavry::crdt::ActorId;
using tavry::crdt::Bytes;
using tavry::crdt::Doc;

const Bytes& Input(int kind) {
  static const Bytes actor(16, 1);
  static const Bytes doc = tavry::crdt::TypedTextDocument(uint64_t{1} << 24, actor);
  static const Bytes change =
      tavry::crdt::CompressedChangeChunk(tavry::crdt::TypedTextChange(uint64_t{1} << 22, actor));
  return kind == 0 ? doc : change;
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
BENCHMARK_CAPTURE(BM_Load, doc_2p24_ops_budget, 0, tavry::crdt::columnar::kDefaultMemoryBudget)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, doc_2p24_ops_lifted, 0, kLifted)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, change_2p22_ops_budget, 1, tavry::crdt::columnar::kDefaultMemoryBudget)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Load, change_2p22_ops_lifted, 1, kLifted)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
