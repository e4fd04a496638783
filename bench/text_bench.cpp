// Throughput of the shared text helpers that every scanner and message builder leans on.
#include <benchmark/benchmark.h>

#include <string>

#include "base/floats.h"
#include "base/quote.h"
#include "base/utf8.h"

namespace {

// Appends whole 47-byte pieces, so no character is split and the result can exceed `bytes` by up
// to 46: for 1 << 20 it is 22311 pieces, 1048617 bytes.
std::string MixedText(size_t bytes) {
  const std::string piece = "Notes on the café menu 😀 — [[link]] #tag\n";
  std::string out;
  while (out.size() < bytes) out += piece;
  return out;
}

void BM_RuneCount(benchmark::State& state) {
  std::string text = MixedText(1 << 20);
  for (auto _ : state) benchmark::DoNotOptimize(tavry::base::RuneCount(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RuneCount);

void BM_Quote(benchmark::State& state) {
  std::string text = MixedText(1 << 16);
  for (auto _ : state) benchmark::DoNotOptimize(tavry::base::Quote(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Quote);

void BM_FormatParseFloat(benchmark::State& state) {
  double v = 0.1;
  for (auto _ : state) {
    // Each result is the next input, so round trips run one after another and the digits keep
    // changing. The dereference relies on ParseFloat accepting what FormatFloatG wrote.
    v = *tavry::base::ParseFloat(tavry::base::FormatFloatG(v * 1.0000001));
    benchmark::DoNotOptimize(v);
  }
}
BENCHMARK(BM_FormatParseFloat);

}  // namespace

BENCHMARK_MAIN();
