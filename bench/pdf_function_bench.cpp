// Speed of PDF function calls: a type 4 calculator program of 1,000 executed steps (the target
// is under 5 us a call), beside the same arithmetic compiled as C++ for scale, and a sampled
// function of three inputs.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "pdfrender/function/function.h"
#include "pdfrender/pdf/xref/xref_test_util.h"

namespace {

using namespace tavry::pdfrender;

constexpr int kRounds = 250;  // of four steps each

// file is declared before fn, so the function is destroyed first, while the file it was loaded
// from still exists. A null fn means that loading failed.
struct Loaded {
  xref::testing::Opened file;
  function::FunctionPtr fn;
};

Loaded LoadOne(const std::string& body) {
  xref::testing::PdfBuilder b = xref::testing::WithCatalog();
  b.Obj(10, body);
  Loaded l{xref::testing::MustOpen(b.WithTable("/Root 1 0 R")), nullptr};
  auto fn = function::Load(*l.file.file, obj::Object::MakeRef(10, 0));
  if (fn.ok()) l.fn = *fn;
  return l;
}

void BM_PostScript1000Steps(benchmark::State& state) {
  std::string program = "{";
  // Two pushes, a mul and an add are the four steps. Each round moves the value towards 1, from
  // 0.5 to about 0.61 after 250 rounds, so /Range never clips it.
  for (int i = 0; i < kRounds; ++i) program += " 0.999 mul 0.001 add";
  program += " }";
  Loaded l =
      LoadOne(xref::testing::StreamBody("/FunctionType 4 /Domain [0 1] /Range [0 1]", program));
  if (!l.fn) {
    state.SkipWithError("the program did not load");
    return;
  }
  float in = 0.5f, out = 0;
  for (auto _ : state) {
    l.fn->Call({&in, 1}, {&out, 1});
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PostScript1000Steps);

void BM_Compiled1000Steps(benchmark::State& state) {
  float in = 0.5f;
  for (auto _ : state) {
    benchmark::DoNotOptimize(in);
    float x = in;
    for (int i = 0; i < kRounds; ++i) {
      x = x * 0.999f;
      // Forces each product to exist before the add, so the compiler can't fold the rounds
      // together or fuse the pair.
      benchmark::DoNotOptimize(x);
      x = x + 0.001f;
    }
    benchmark::DoNotOptimize(x);
  }
}
BENCHMARK(BM_Compiled1000Steps);

void BM_Sampled3D(benchmark::State& state) {
  // Three 8-bit outputs for each of the 17 × 17 × 17 nodes, 14,739 bytes.
  std::string samples(17 * 17 * 17 * 3, '\0');
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<char>(i * 7);
  Loaded l = LoadOne(xref::testing::StreamBody(
      "/FunctionType 0 /Domain [0 1 0 1 0 1] /Range [0 1 0 1 0 1] /Size [17 17 17] "
      "/BitsPerSample 8",
      samples));
  if (!l.fn) {
    state.SkipWithError("the table did not load");
    return;
  }
  // With 17 samples a side the inputs land at 4.8, 9.6 and 14.4, between samples on all three
  // axes.
  float in[3] = {0.3f, 0.6f, 0.9f}, out[3];
  for (auto _ : state) {
    l.fn->Call(in, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Sampled3D);

}  // namespace

BENCHMARK_MAIN();
