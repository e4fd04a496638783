// Speed of page conversion, against mutool in the same run (processor time, since the machine
// is shared):
// - BM_ConvertCorpusVsMutool: every page (at most 20 a file) of the shared PDF fixtures through
//   Convert, each timed alone, and `mutool draw -F svg` over the same pages of each file; reports
//   the median and 95th percentile per page and both totals;
// - BM_OpenBytes: OpenBytes of a file of about 100 MB and 45,000 pages (/0) and of one of 100
//   pages (/1), both made by pdf_corpus.py, then NumPages, which walks the rest of the page tree,
//   with the object layer's Open alone and `qpdf --show-npages` in alternate iterations as
//   baselines.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdfrender/renderer.h"
#include "peer_timing.h"

namespace {

using namespace tavry::pdfrender;
using tavry::bench::ChildSeconds;
using tavry::bench::Median;
using tavry::bench::Quote;
using tavry::bench::ReadAll;
using tavry::bench::ThreadSeconds;

constexpr int kPagesPerFile = 20;

std::vector<std::filesystem::path> Fixtures() {
  std::vector<std::filesystem::path> out;
  const std::filesystem::path root = std::filesystem::path(TAVRY_SHARED_DIR) / "fixtures" / "pdf";
  if (!std::filesystem::is_directory(root)) return out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(root)) {
    if (e.is_regular_file() && e.path().extension() == ".pdf") out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

double TimeCommand(const std::string& command) {
  const double c0 = ChildSeconds();
  if (std::system(command.c_str()) != 0) return -1;
  return ChildSeconds() - c0;
}

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void BM_ConvertCorpusVsMutool(benchmark::State& state) {
  const auto files = Fixtures();
  if (files.empty()) return state.SkipWithError("no fixtures");
  if (std::system("command -v mutool >/dev/null") != 0) return state.SkipWithError("no mutool");
  const auto out = std::filesystem::temp_directory_path() / "tavry-pdf-convert-bench";
  std::filesystem::create_directories(out);
  std::vector<double> pages;
  double ours = 0, mutool = 0;
  int files_run = 0;
  for (auto _ : state) {
    for (const auto& file : files) {
      const std::string bytes = ReadAll(file);
      auto doc = OpenBytes(bytes);
      if (!doc.ok() || (*doc)->NumPages() == 0) continue;
      const int n = std::min((*doc)->NumPages(), kPagesPerFile);
      for (int i = 0; i < n; i++) {
        const double t0 = ThreadSeconds();
        auto page = (*doc)->Convert({}, i);
        const double t = ThreadSeconds() - t0;
        benchmark::DoNotOptimize(page);
        pages.push_back(t);
        ours += t;
      }
      files_run++;
      const double m =
          TimeCommand("timeout 60 mutool draw -q -F svg -o " + Quote((out / "p%d.svg").string()) +
                      " " + Quote(file.string()) + " 1-" + std::to_string(n) + " >/dev/null 2>&1");
      if (m > 0) mutool += m;
    }
  }
  std::filesystem::remove_all(out);
  state.counters["files"] = files_run;
  state.counters["pages"] = static_cast<double>(pages.size());
  state.counters["median_ms"] = Median(pages) * 1e3;
  state.counters["p95_ms"] = Percentile(pages, 0.95) * 1e3;
  state.counters["ours_total_s"] = ours;
  state.counters["mutool_total_s"] = mutool;
  state.counters["ours_over_mutool"] = ours / mutool;
}
BENCHMARK(BM_ConvertCorpusVsMutool)->Iterations(1)->Unit(benchmark::kSecond);

// The files of the opening benchmark, made once and kept in the temporary folder: /0 is of about
// 100 MB (some 45,000 pages), /1 of 100 pages, the size the opening target is set for.
std::filesystem::path OpenFile(int which) {
  return std::filesystem::temp_directory_path() / "tavry-pdf-open-bench" /
         (which == 0 ? "objects-100.pdf" : "pages-100.pdf");
}

std::string MakeOpenFile(int which) {
  const auto path = OpenFile(which);
  std::filesystem::create_directories(path.parent_path());
  if (!std::filesystem::exists(path)) {
    const std::string make = "python3 " + Quote(std::string(TAVRY_BENCH_DIR) + "/pdf_corpus.py") +
                             " " + Quote(path.string()) + (which == 0 ? " 100 16" : " 1 16 100");
    if (std::system(make.c_str()) != 0) return std::string();
  }
  return ReadAll(path);
}

const std::string& OpenData(int which) {
  static const std::string bytes[2] = {MakeOpenFile(0), MakeOpenFile(1)};
  return bytes[which];
}

// OpenBytes alone, then with the page count (which walks the whole page tree), beside the
// cross-reference alone and qpdf's page count.
void BM_OpenBytes(benchmark::State& state) {
  const int which = static_cast<int>(state.range(0));
  const std::string& data = OpenData(which);
  if (data.empty()) return state.SkipWithError("no corpus file (python3 is needed)");
  const std::string path = Quote(OpenFile(which).string());
  const bool qpdf = std::system("command -v qpdf >/dev/null") == 0;
  std::vector<double> ours, counted, xref_only, peer;
  int pages = 0;
  for (auto _ : state) {
    double t0 = ThreadSeconds();
    auto doc = OpenBytes(data);
    ours.push_back(ThreadSeconds() - t0);
    if (!doc.ok()) return state.SkipWithError("did not open");
    pages = (*doc)->NumPages();
    counted.push_back(ThreadSeconds() - t0);
    t0 = ThreadSeconds();
    auto f = xref::File::Open(data);
    xref_only.push_back(ThreadSeconds() - t0);
    benchmark::DoNotOptimize(f);
    if (qpdf) peer.push_back(TimeCommand("qpdf --show-npages " + path + " >/dev/null"));
  }
  state.counters["MB"] = static_cast<double>(data.size()) / 1e6;
  state.counters["pages"] = pages;
  state.counters["ours_ms"] = Median(ours) * 1e3;
  state.counters["with_count_ms"] = Median(counted) * 1e3;
  state.counters["xref_open_ms"] = Median(xref_only) * 1e3;
  if (qpdf) state.counters["qpdf_npages_ms"] = Median(peer) * 1e3;
}
BENCHMARK(BM_OpenBytes)->Arg(0)->Arg(1)->Iterations(9)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
