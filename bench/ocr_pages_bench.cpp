// The text reader on pages of known text against Tesseract on the same pages: the set
// tools/ocrpages/render-pages makes (welcome-note paragraphs, four fonts, 8 to 16 points, 150 to
// 300 dpi), read by RecognizeUpright with the program's parameters and threads, and by
// `tesseract` (English, one thread), one run of every page of a size per iteration.
//
// Figures per size: "cer" and "wer" (character and word error rates over the size's pages),
// "bare_cer" (without white space) and "page_ms" (wall time per page); BM_Pages against
// BM_PagesTesseract of the same size. Targets: wer within 3 times Tesseract's at 10 and 12
// points, page_ms within 3 times Tesseract's.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ocr/onnxocr/model.h"
#include "ocr/onnxocr/rendered_test_util.h"

namespace tavry::ocr::onnxocr {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kThreads = 4;  // what the program opens the models with on four or more cores

struct Page {
  std::string path;  // the picture, PGM
  std::string text;
  int points = 0;
};

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::exit(1);
}

// The folder the pages are rendered into, removed when the run ends.
struct PageDir {
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("ocr_pages_" + std::to_string(::getpid()));
  ~PageDir() { std::filesystem::remove_all(path); }
};

const std::vector<Page>& Pages() {
  static const PageDir rendered;
  static const std::vector<Page> pages = [] {
    const std::filesystem::path& dir = rendered.path;
    const std::string script = std::string(TAVRY_BENCH_DIR) + "/../tools/ocrpages/render-pages";
    if (testing::RunProgram({script, dir.string()}) != 0) Fail("rendering the pages failed");
    std::ifstream list(dir / "pages.list");
    std::vector<Page> out;
    std::string name, font;
    int points = 0, dpi = 0;
    while (list >> name >> font >> points >> dpi) {
      std::ifstream t(dir / (name + ".txt"));
      std::stringstream text;
      text << t.rdbuf();
      out.push_back({(dir / (name + ".pgm")).string(), text.str(), points});
    }
    if (out.empty()) Fail("the page list is empty");
    return out;
  }();
  return pages;
}

Model& RealModel() {
  static std::unique_ptr<Model> m = [] {
    auto opened = Model::Open(testing::OrtLibrary(), testing::ModelsDir() + "/det.ort",
                              testing::ModelsDir() + "/rec.ort", kThreads);
    if (!opened.ok()) Fail(opened.error().Text());
    return std::move(opened).value();
  }();
  return *m;
}

std::string OursOf(const Page& page) {
  const std::optional<testing::RenderedPage> pgm = testing::ReadPgm(page.path);
  if (!pgm) Fail("cannot read " + page.path);
  auto lines = RecognizeUpright(pgm->Picture(), RealModel(), testing::kProgramParams);
  std::string text;
  if (!lines.ok()) return text;
  for (const Line& l : *lines) text += (text.empty() ? "" : "\n") + l.text;
  return text;
}

std::string TesseractOf(const Page& page) {
  std::string text;
  testing::RunProgram({"tesseract", page.path, "-", "-l", "eng"}, &text);
  return text;
}

// Reads every page of state.range(0) points once per iteration and sets the figures.
void ReadPages(benchmark::State& state, const std::function<std::string(const Page&)>& read) {
  std::vector<const Page*> pages;
  for (const Page& p : Pages()) {
    if (p.points == state.range(0)) pages.push_back(&p);
  }
  double cer = 0, bare = 0, wer = 0, chars = 0, words = 0;
  Clock::duration spent{};
  for (auto _ : state) {
    cer = bare = wer = chars = words = 0;
    for (const Page* p : pages) {
      const auto t0 = Clock::now();
      const std::string got = read(*p);
      spent += Clock::now() - t0;
      const double n = double(p->text.size());
      const double w = double(std::count(p->text.begin(), p->text.end(), ' ') + 1);
      cer += testing::CharErrorRate(p->text, got) * n;
      bare += testing::CharErrorRate(p->text, got, false) * n;
      wer += testing::WordErrorRate(p->text, got) * w;
      chars += n;
      words += w;
    }
  }
  state.counters["cer"] = cer / chars;
  state.counters["bare_cer"] = bare / chars;
  state.counters["wer"] = wer / words;
  state.counters["page_ms"] = std::chrono::duration<double, std::milli>(spent).count() /
                              double(state.iterations() * pages.size());
}

void BM_Pages(benchmark::State& state) {
  (void)RealModel();  // opened before the clock runs
  ReadPages(state, OursOf);
}

void BM_PagesTesseract(benchmark::State& state) {
  setenv("OMP_THREAD_LIMIT", "1", 1);
  ReadPages(state, TesseractOf);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int points : {8, 10, 12, 16}) b->Arg(points);
  b->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
}
BENCHMARK(BM_Pages)->Apply(Sizes);
BENCHMARK(BM_PagesTesseract)->Apply(Sizes);

}  // namespace
}  // namespace tavry::ocr::onnxocr

BENCHMARK_MAIN();
