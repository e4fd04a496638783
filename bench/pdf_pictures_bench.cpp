// Speed of converting pages of many images: one page of 50 or 500 distinct 96 × 96 RGB image
// XObjects, converted with 1 and with 8 workers (the single worker is the baseline of the same
// run: it decodes every picture on the interpreting thread).
#include <benchmark/benchmark.h>

#include <string>

#include "pdfrender/renderer.h"

namespace {

using namespace tavry::pdfrender;

constexpr int kSide = 96;

// A one-page file whose page draws `n` different images side by side.
std::string PageOfImages(int n) {
  std::string pdf = "%PDF-1.7\n";
  std::vector<size_t> offsets;
  auto add = [&](const std::string& body) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
  };
  add("<< /Type /Catalog /Pages 2 0 R >>");
  add("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
  std::string xobjects, content;
  for (int i = 0; i < n; i++) {
    xobjects += "/I" + std::to_string(i) + " " + std::to_string(5 + i) + " 0 R ";
    content += "q 20 0 0 20 " + std::to_string(20 * (i % 30)) + " " +
               std::to_string(20 * (i / 30 % 39)) + " cm /I" + std::to_string(i) + " Do Q\n";
  }
  add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << "
      "/XObject << " +
      xobjects + ">> >> >>");
  add("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream");
  for (int i = 0; i < n; i++) {
    std::string samples(3 * kSide * kSide, '\0');
    for (size_t k = 0; k < samples.size(); k++) samples[k] = static_cast<char>((k * 7 + i) & 255);
    add("<< /Type /XObject /Subtype /Image /Width " + std::to_string(kSide) + " /Height " +
        std::to_string(kSide) + " /ColorSpace /DeviceRGB /BitsPerComponent 8 /Length " +
        std::to_string(samples.size()) + " >>\nstream\n" + samples + "\nendstream");
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t off : offsets) {
    std::string num = std::to_string(off);
    pdf += std::string(10 - num.size(), '0') + num + " 00000 n \n";
  }
  pdf += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
         " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// Arguments: images, workers.
void BM_PageOfImages(benchmark::State& state) {
  const std::string pdf = PageOfImages(static_cast<int>(state.range(0)));
  auto doc = OpenBytes(pdf);
  if (!doc.ok()) return state.SkipWithError("the page does not open");
  ConvertOptions opt;
  opt.workers = static_cast<int>(state.range(1));
  for (auto _ : state) {
    auto page = (*doc)->Convert({}, 0, opt);
    if (!page.ok() || !page->complete) return state.SkipWithError("the page did not convert");
    benchmark::DoNotOptimize(page->svg.size());
  }
  state.counters["images"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_PageOfImages)
    ->ArgsProduct({{50, 500}, {1, 8}})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
