// The text reader on the real models: how much of a page's reading is spent outside the two model
// runs (preparing the picture, finding boxes, cutting strips, decoding), and what Recognize adds
// to ONNX Runtime's own run of the recogniser on the same input.
//
// Figures: BM_PageRead's "outside" counter is the share of the page's time spent outside the
// runs (target at most 0.15); BM_Recognize against BM_RawRun in the same run (target at most
// 1.05 times).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "ocr/onnxocr/model.h"
#include "ocr/onnxocr/rendered_test_util.h"
#include "ortsession/ortsession.h"
#include "ortsession/tensors.h"

namespace tavry::ocr::onnxocr {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kThreads = 2;

std::string ModelFile(const char* name) { return testing::ModelsDir() + "/" + name; }

Model& RealModel() {
  static std::unique_ptr<Model> m = [] {
    auto opened =
        Model::Open(testing::OrtLibrary(), ModelFile("det.ort"), ModelFile("rec.ort"), kThreads);
    if (!opened.ok()) {
      std::fprintf(stderr, "%s\n", opened.error().Text().c_str());
      std::exit(1);
    }
    return std::move(opened).value();
  }();
  return *m;
}

// The model's runs, timed.
class TimedModel final : public ocr::Model {
 public:
  explicit TimedModel(const ocr::Model& m) : m_(m) {}
  std::string Charset() const override { return m_.Charset(); }
  base::Result<std::vector<float>> Detect(std::span<const float> input, int h,
                                          int w) const override {
    const auto t0 = Clock::now();
    auto out = m_.Detect(input, h, w);
    runs += Clock::now() - t0;
    return out;
  }
  base::Result<Recognized> Recognize(std::span<const float> input, int n, int h,
                                     int w) const override {
    const auto t0 = Clock::now();
    auto out = m_.Recognize(input, n, h, w);
    runs += Clock::now() - t0;
    return out;
  }
  mutable Clock::duration runs{};

 private:
  const ocr::Model& m_;
};

// A page of six lines at 200 dpi, rendered once.
const testing::RenderedPage& Page() {
  static testing::RenderedPage page = [] {
    const std::string dir =
        std::filesystem::temp_directory_path() / ("onnxocr_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto p = testing::RenderPage(
        dir, "page",
        {.lines = {"Invoice 2024-117 for garden tools", "Total due: 41.50 by March, thank you.",
                   "Paid by card; reference QX-2231.", "Delivery to the Berlin office,",
                   "second floor, before noon on Friday.", "Questions: call 030 555 0199."},
         .points = 12,
         .dpi = 200,
         .page_width = 4.2,
         .page_height = 3,
         .noise = 0.3});
    std::filesystem::remove_all(dir);
    if (!p) {
      std::fprintf(stderr, "rendering the page failed\n");
      std::exit(1);
    }
    return *p;
  }();
  return page;
}

void BM_PageRead(benchmark::State& state) {
  TimedModel timed(RealModel());
  Clock::duration total{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    auto lines = RecognizeUpright(Page().Picture(), timed, testing::kProgramParams);
    total += Clock::now() - t0;
    if (!lines.ok() || lines->empty()) state.SkipWithError("the page read as nothing");
    benchmark::DoNotOptimize(lines);
  }
  state.counters["outside"] =
      1.0 - std::chrono::duration<double>(timed.runs) / std::chrono::duration<double>(total);
}
BENCHMARK(BM_PageRead)->Unit(benchmark::kMillisecond)->UseRealTime();

// One strip of 48 × 320, as a line of text reaches the recogniser.
const std::vector<float>& Strip() {
  static const std::vector<float> strip = [] {
    std::vector<float> v(3 * 48 * 320);
    for (size_t i = 0; i < v.size(); ++i) v[i] = float(std::sin(double(i) * 0.37));
    return v;
  }();
  return strip;
}

void BM_Recognize(benchmark::State& state) {
  Model& m = RealModel();
  for (auto _ : state) {
    auto out = m.Recognize(Strip(), 1, 48, 320);
    if (!out.ok()) state.SkipWithError(out.error().Text().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Recognize)->Unit(benchmark::kMillisecond)->UseRealTime();

// ONNX Runtime's run of the same file, opened the same way, the output left to the runtime.
void BM_RawRun(benchmark::State& state) {
  (void)RealModel();  // the runtime loaded with the same library
  auto s = ortsession::Session::Open(ModelFile("rec.ort"), testing::OrtLibrary(), kThreads, nullptr,
                                     false, false);
  if (!s.ok()) {
    state.SkipWithError(s.error().Text().c_str());
    return;
  }
  for (auto _ : state) {
    ortsession::Tensors t;
    auto in = t.In(std::span<const float>(Strip()), {1, 3, 48, 320});
    std::array<OrtValue*, 1> out{nullptr};
    auto ran = (*s)->Run(std::array{*in}, out);
    t.Adopt(out);
    if (!ran.ok()) state.SkipWithError(ran.error().Text().c_str());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_RawRun)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace tavry::ocr::onnxocr

BENCHMARK_MAIN();
