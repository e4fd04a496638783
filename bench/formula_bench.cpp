// Working out a 50-term formula once parsed, and parsing it, against a same-run baseline: the same
// fifty terms added as doubles through a vector of values, the least any evaluator must touch.
// BM_ParseMemoryFlat reports the most memory a parse of a 2 MB flat sum holds at once, as a
// multiple of the formula's size ("peak_x"), counted by every allocation of this program; /0 is
// written "1 + 2 + ...", /1 without blanks, /2 "1+1+...", the most nodes a byte can make.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/heappeak/heap_peak_test_util.h"
#include "formula/calc.h"
#include "formula/expr.h"

namespace {

using namespace tavry::formula;

// Fifty terms of names, units, percentages, calls and products, all in EUR.
std::string FiftyTerms() {
  const char* kinds[] = {"price",
                         "2 EUR",
                         "round(price * 3, 2)",
                         "price * 10%",
                         "(1 + 2) * price",
                         "max(price, 4 EUR)",
                         "if(price > 1 EUR, price, 0 EUR)",
                         "abs(-1.5 EUR)",
                         "20% of price",
                         "net price / 2"};
  std::string f;
  for (int i = 0; i < 50; ++i) {
    if (i > 0) f += i % 3 == 0 ? " - " : " + ";
    f += kinds[i % 10];
  }
  return f;
}

MapEnv PriceEnv() {
  MapEnv env;
  env.now = {1710504000000, 0};
  env.Set("price", Value::Number(12.5, "EUR"));
  env.Set(Key("net price"), Value::Number(10, "EUR"));
  return env;
}

void BM_Eval50Terms(benchmark::State& state) {
  MapEnv env = PriceEnv();
  const Expr expr = *Parse(FiftyTerms(), &env);
  for (auto _ : state) benchmark::DoNotOptimize(expr.Eval(env, 10'000));
}
BENCHMARK(BM_Eval50Terms);

void BM_Parse50Terms(benchmark::State& state) {
  MapEnv env = PriceEnv();
  const std::string text = FiftyTerms();
  for (auto _ : state) benchmark::DoNotOptimize(Parse(text, &env));
}
BENCHMARK(BM_Parse50Terms);

void BM_Baseline50Doubles(benchmark::State& state) {
  std::vector<Value> terms;
  for (int i = 0; i < 50; ++i) terms.push_back(Value::Number(i, "EUR"));
  for (auto _ : state) {
    std::vector<Value> copy = terms;
    double sum = 0;
    for (const Value& v : copy) sum += v.num;
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_Baseline50Doubles);

void BM_ParseMemoryFlat(benchmark::State& state) {
  const char* plus = state.range(0) == 0 ? " + " : "+";
  const int wrap = state.range(0) == 2 ? 10 : 1000;
  std::string text = "0";
  for (int i = 1; text.size() < (2 << 20); ++i) text += plus + std::to_string(i % wrap);
  size_t peak = 0;
  bool parsed = true;
  for (auto _ : state) {
    tavry::base::HeapPeak held;
    parsed = Parse(text, nullptr).ok();
    peak = held.Above();
    if (!parsed) return state.SkipWithError("the formula did not parse");
  }
  state.counters["MB"] = double(text.size()) / 1e6;
  state.counters["peak_MB"] = double(peak) / 1e6;
  state.counters["peak_x"] = double(peak) / double(text.size());
}
BENCHMARK(BM_ParseMemoryFlat)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
