// Speed of converting pages of many images: one page of 50 or 500 distinct 96 × 96 RGB image
// XObjects, converted with 1 and with 8 workers (the single worker is the baseline of the same
// run: it decodes every picture on the interpreting thread); and pages of 50 or 500 distinct
// 256 × 256 fax images, a codec whose pictures can be deferred, converted with and without
// DeferImages, the deferred page also expanded from its compact container.
#include <benchmark/benchmark.h>

#include <string>

#include "pdfrender/renderer.h"

namespace {

using namespace tavry::pdfrender;

constexpr int kSide = 96;

// The dictionary keys and data of image i.
struct Picture {
  std::string keys;
  std::string data;
};

Picture Rgb(int i) {
  std::string samples(3 * kSide * kSide, '\0');
  for (size_t k = 0; k < samples.size(); k++) samples[k] = static_cast<char>((k * 7 + i) & 255);
  return {"/ColorSpace /DeviceRGB /BitsPerComponent 8 /Width " + std::to_string(kSide) +
              " /Height " + std::to_string(kSide),
          samples};
}

constexpr int kFaxSide = 256;

// Two-dimensional fax rows that each repeat the white row above: one bit a row. The decode
// array differs from image to image, so that no two are the same picture.
Picture Fax(int i) {
  const std::string side = std::to_string(kFaxSide);
  return {"/ColorSpace /DeviceGray /BitsPerComponent 1 /Width " + side + " /Height " + side +
              " /Decode [" + std::to_string(i % 2) + " " + std::to_string(1 - i % 2) +
              "] /Filter /CCITTFaxDecode /DecodeParms << /K -1 /Columns " + side + " /Rows " +
              side + " >> /Name /I" + std::to_string(i),
          std::string(kFaxSide / 8, '\xff')};
}

// A one-page file whose page draws `n` different images side by side.
std::string PageOfImages(int n, Picture (*picture)(int)) {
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
    const Picture pic = picture(i);
    add("<< /Type /XObject /Subtype /Image " + pic.keys + " /Length " +
        std::to_string(pic.data.size()) + " >>\nstream\n" + pic.data + "\nendstream");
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
  const std::string pdf = PageOfImages(static_cast<int>(state.range(0)), Rgb);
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

// Arguments: images, workers, DeferImages (0 or 1), and for a deferred page whether the
// conversion is followed by expanding its compact container (1) or not (0).
void BM_PageOfFaxImages(benchmark::State& state) {
  const std::string pdf = PageOfImages(static_cast<int>(state.range(0)), Fax);
  auto doc = OpenBytes(pdf);
  if (!doc.ok()) return state.SkipWithError("the page does not open");
  ConvertOptions opt;
  opt.workers = static_cast<int>(state.range(1));
  opt.defer_images = state.range(2) != 0;
  const bool expand = state.range(3) != 0;
  size_t blobs = 0;
  for (auto _ : state) {
    auto page = (*doc)->Convert({}, 0, opt);
    if (!page.ok() || !page->complete) return state.SkipWithError("the page did not convert");
    blobs = page->images.size();
    if (expand) {
      auto svg = ExpandCompact(page->Compact());
      if (!svg.ok()) return state.SkipWithError(svg.error().Text().c_str());
      benchmark::DoNotOptimize(svg->size());
    }
    benchmark::DoNotOptimize(page->svg.size());
  }
  state.counters["deferred"] = static_cast<double>(blobs);
}
BENCHMARK(BM_PageOfFaxImages)
    ->Args({50, 1, 0, 0})
    ->Args({50, 1, 1, 0})
    ->Args({50, 1, 1, 1})
    ->Args({50, 8, 0, 0})
    ->Args({50, 8, 1, 0})
    ->Args({50, 8, 1, 1})
    ->Args({500, 1, 0, 0})
    ->Args({500, 1, 1, 0})
    ->Args({500, 1, 1, 1})
    ->Args({500, 8, 0, 0})
    ->Args({500, 8, 1, 0})
    ->Args({500, 8, 1, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
