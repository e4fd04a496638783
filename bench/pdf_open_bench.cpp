// Speed of opening PDF files, against peer tools in the same run (processor time, since the
// machine is shared), on a file of about 100 MB dense with objects (made by pdf_corpus.py):
// - BM_OpenXrefOnly: Open alone, which reads the cross-reference table, the trailer and the
//   catalog;
// - BM_ResolveAllVsPeers: Open and resolve every object, with `qpdf --check` and `mutool show FILE
//   grep` run in alternate iterations; reports each median and ours over the faster peer;
// - BM_RepairVsMutoolClean: the same file with its table and startxref cut off, opened by the
//   repair scan, against `mutool clean` of that file;
// - BM_DamagedLinear: kinds of damage whose cost must grow linearly with their size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pdfrender/pdf/xref/xref.h"
#include "peer_timing.h"

namespace {

using namespace tavry::pdfrender;

std::filesystem::path Dir() {
  auto dir = std::filesystem::temp_directory_path() / "tavry-pdf-open-bench";
  std::filesystem::create_directories(dir);
  return dir;
}

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::filesystem::path Path(int which) {
  return Dir() / (which == 0 ? "objects-100.pdf" : "noxref.pdf");
}

// Makes the files once and keeps them in the temporary folder: the file with its table (0), and
// a copy cut just before its table (1).
bool MakeFiles() {
  static const bool made = [] {
    if (!std::filesystem::exists(Path(0))) {
      const std::string make = "python3 '" + std::string(TAVRY_BENCH_DIR) + "/pdf_corpus.py' '" +
                               Path(0).string() + "' 100 16";
      if (std::system(make.c_str()) != 0) return false;
    }
    if (!std::filesystem::exists(Path(1))) {
      std::string data = ReadAll(Path(0));
      data.resize(data.rfind("xref\n"));
      std::ofstream(Path(1), std::ios::binary) << data;
    }
    return true;
  }();
  return made;
}

const std::string& Bytes(int which) {
  static const std::string bytes[2] = {MakeFiles() ? ReadAll(Path(0)) : "",
                                       MakeFiles() ? ReadAll(Path(1)) : ""};
  return bytes[which];
}

using tavry::bench::ChildSeconds;
using tavry::bench::Median;
using tavry::bench::ThreadSeconds;

// Opens and reads every object in use; the number of objects read.
size_t ResolveAll(const std::string& data) {
  auto f = xref::File::Open(data);
  if (!f.ok()) return 0;
  size_t n = 0;
  for (uint32_t num : (*f)->KnownNumbers()) {
    if ((*f)->EntryOf(num).kind != xref::EntryKind::kFree) n += (*f)->Get({num, 0}).ok();
  }
  return n;
}

double TimeCommand(const std::string& command) {
  const double c0 = ChildSeconds();
  if (std::system(command.c_str()) != 0) return -1;
  return ChildSeconds() - c0;
}

void BM_OpenXrefOnly(benchmark::State& state) {
  const std::string& data = Bytes(0);
  if (data.empty()) return state.SkipWithError("no corpus file (python3 is needed)");
  for (auto _ : state) {
    auto f = xref::File::Open(data);
    if (!f.ok() || !(*f)->Diagnostics().empty()) return state.SkipWithError("did not open");
    benchmark::DoNotOptimize(f->get());
  }
  state.counters["MB"] = static_cast<double>(data.size()) / 1e6;
}
BENCHMARK(BM_OpenXrefOnly)->Unit(benchmark::kMillisecond);

void BM_ResolveAllVsPeers(benchmark::State& state) {
  const std::string& data = Bytes(0);
  if (data.empty()) return state.SkipWithError("no corpus file (python3 is needed)");
  if (std::system("command -v qpdf >/dev/null && command -v mutool >/dev/null") != 0) {
    return state.SkipWithError("qpdf or mutool missing");
  }
  const std::string file = "'" + Path(0).string() + "'";
  std::vector<double> ours, qpdf, mutool;
  size_t objects = 0;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    benchmark::DoNotOptimize(objects = ResolveAll(data));
    ours.push_back(ThreadSeconds() - t0);
    qpdf.push_back(TimeCommand("qpdf --check " + file + " > /dev/null"));
    mutool.push_back(TimeCommand("mutool show " + file + " grep > /dev/null"));
  }
  const double faster = std::min(Median(qpdf), Median(mutool));
  state.counters["objects"] = static_cast<double>(objects);
  state.counters["ours_s"] = Median(ours);
  state.counters["qpdf_s"] = Median(qpdf);
  state.counters["mutool_s"] = Median(mutool);
  state.counters["ours_over_faster"] = Median(ours) / faster;
}
BENCHMARK(BM_ResolveAllVsPeers)->Iterations(5)->Unit(benchmark::kMillisecond);

void BM_RepairVsMutoolClean(benchmark::State& state) {
  const std::string& data = Bytes(1);
  if (data.empty()) return state.SkipWithError("no corpus file (python3 is needed)");
  if (std::system("command -v mutool >/dev/null") != 0) return state.SkipWithError("no mutool");
  const std::string clean = "mutool clean '" + Path(1).string() + "' '" +
                            (Dir() / "cleaned.pdf").string() + "' 2>/dev/null";
  std::vector<double> ours, mutool;
  for (auto _ : state) {
    const double t0 = ThreadSeconds();
    auto f = xref::File::Open(data);
    if (!f.ok() || (*f)->Diagnostics().empty()) return state.SkipWithError("not repaired");
    ours.push_back(ThreadSeconds() - t0);
    mutool.push_back(TimeCommand(clean));
  }
  state.counters["ours_s"] = Median(ours);
  state.counters["mutool_s"] = Median(mutool);
  state.counters["ours_over_mutool"] = Median(ours) / Median(mutool);
}
BENCHMARK(BM_RepairVsMutoolClean)->Iterations(5)->Unit(benchmark::kMillisecond);

// Damage that costs time quadratic in the file's size when read naively, at two sizes each: the
// time per object stays flat when the work grows linearly. 0: stream headers with a wrong
// /Length and no "endstream"; 1: objects opening a string they never close; 2: an object stream
// whose many members all point at one large array.
std::string DamagedFile(int shape, int n) {
  std::string out = "%PDF-1.7\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n";
  if (shape == 2) {
    std::string header, array = "[";
    for (int i = 0; i < n; i++) {
      header += std::to_string(10 + i) + " 0 ";
      array += "1 ";
    }
    const std::string data = header + array + "]";
    out += "3 0 obj << /Type /ObjStm /N " + std::to_string(n) + " /First " +
           std::to_string(header.size()) + " /Length " + std::to_string(data.size()) +
           " >>\nstream\n" + data + "\nendstream\nendobj\n";
    return out;
  }
  for (int i = 0; i < n; i++) {
    out += std::to_string(10 + i) +
           (shape == 0 ? " 0 obj << /Length 999999999 >>\nstream\nsome data\n" : " 0 obj (open\n");
  }
  return out;
}

void BM_DamagedLinear(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0)), n = static_cast<int>(state.range(1));
  const std::string data = DamagedFile(shape, n);
  for (auto _ : state) {
    auto f = xref::File::Open(data);
    if (!f.ok()) return state.SkipWithError("did not open");
    if (shape == 2) benchmark::DoNotOptimize((*f)->Get({static_cast<uint32_t>(9 + n), 0}));
  }
  state.counters["ns_per_object"] = benchmark::Counter(
      static_cast<double>(n) * 1e-9,
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DamagedLinear)
    ->ArgsProduct({{0, 1, 2}, {20000, 80000}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
