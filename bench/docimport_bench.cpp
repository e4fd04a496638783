// Speed of document import and thumbnails, each against a peer in the same run:
// - BM_Import500Pages: a 500-page text PDF imported into a vault in memory with the import's
//   workers (at most 4), reported as pages per second on the wall clock, beside `pdftocairo -svg`
//   converting the same file (its processor time and wall time per page);
// - BM_InOrder500Pages: the same pages converted in order and dropped, the import's ceiling;
// - BM_Thumbnail24Mpx: the thumbnail of a 6000 by 4000 JPEG, beside PIL making the same
//   thumbnail by a bilinear resize and by its draft-mode thumbnail(), timed inside python.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/sha256.h"
#include "pagerender/pagerender.h"
#include "peer_timing.h"
#include "reconcile/docimport/import.h"
#include "reconcile/docimport/import_test_util.h"
#include "text_pdf.h"
#include "thumb/picture.h"
#include "thumb/thumb.h"

namespace {

using tavry::bench::ChildSeconds;
using tavry::bench::Quote;
using tavry::bench::ReadAll;
namespace di = tavry::reconcile::docimport;

constexpr int kPages = 500;

// Keeps no attachment bytes: a real vault writes them to disk, and 500 pages of pictures held
// in memory would measure the machine's paging instead of the import.
class SinkVault : public di::MemoryVault {
 public:
  tavry::base::Result<std::array<uint8_t, 32>> ImportAsset(std::string_view bytes,
                                                           std::string_view) override {
    stored_ += bytes.size();
    return tavry::base::Sha256Of(tavry::base::Bytes(bytes));
  }
  size_t stored_ = 0;
};

double Wall() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void BM_Import500Pages(benchmark::State& state) {
  const std::string pdf = tavry::bench::TextPdf(kPages);
  const auto dir = std::filesystem::temp_directory_path() / "tavry-docimport-bench";
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "text500.pdf").string();
  std::ofstream(file, std::ios::binary) << pdf;
  const bool peer = std::system("command -v pdftocairo >/dev/null") == 0;
  double ours = 0, peer_cpu = 0, peer_wall = 0;
  int runs = 0;
  for (auto _ : state) {
    SinkVault vault;
    const double t0 = Wall();
    di::ImportOutcome out = di::ImportDocument(vault, di::testing::Request(pdf, "text500.pdf"));
    ours += Wall() - t0;
    if (!out.err.ok()) return state.SkipWithError(out.err.error().Text().c_str());
    state.counters["stored_mb_per_page"] = vault.stored_ / 1e6 / kPages;
    state.PauseTiming();
    if (peer) {
      const double c0 = ChildSeconds(), w0 = Wall();
      if (std::system(("pdftocairo -svg " + Quote(file) + " " + Quote((dir / "out.svg").string()) +
                       " 2>/dev/null")
                          .c_str()) == 0) {
        peer_cpu += ChildSeconds() - c0;
        peer_wall += Wall() - w0;
      }
    }
    ++runs;
    state.ResumeTiming();
  }
  state.counters["pages_per_s"] = kPages * runs / ours;
  state.counters["workers"] = di::DocImportWorkers();
  if (peer && runs > 0) {
    state.counters["pdftocairo_cpu_ms_per_page"] = peer_cpu / runs / kPages * 1e3;
    state.counters["pdftocairo_pages_per_s"] = kPages * runs / peer_wall;
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Import500Pages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The conversion alone, pages handed over in order and dropped: the ceiling of the import.
void BM_InOrder500Pages(benchmark::State& state) {
  const std::string pdf = tavry::bench::TextPdf(kPages);
  double wall = 0;
  int runs = 0;
  for (auto _ : state) {
    auto vec = tavry::pagerender::OpenVector(pdf);
    if (!vec.ok()) return state.SkipWithError(vec.error().Text().c_str());
    const double t0 = Wall();
    (*vec)->InOrder({}, di::DocImportWorkers(),
                    [](int, tavry::pagerender::Converted) { return true; });
    wall += Wall() - t0;
    ++runs;
  }
  state.counters["pages_per_s"] = kPages * runs / wall;
}
BENCHMARK(BM_InOrder500Pages)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

std::string BigJpeg() {
  tavry::thumb::Rgb p{6000, 4000, std::vector<uint8_t>(size_t{3} * 6000 * 4000)};
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      uint8_t* px = &p.pixels[3 * (size_t{1} * y * p.width + x)];
      px[0] = static_cast<uint8_t>(x * 255 / p.width);
      px[1] = static_cast<uint8_t>(y * 255 / p.height);
      px[2] = static_cast<uint8_t>((x ^ y) & 0xFF);
    }
  }
  return *tavry::thumb::EncodeJpeg(p, 85);
}

constexpr const char* kPil = R"PY(
import sys, time
from PIL import Image
path, n = sys.argv[1], int(sys.argv[2])
def resize():
    im = Image.open(path); im = im.convert('RGB')
    im.resize((320, 213), Image.BILINEAR).save('/dev/null', 'JPEG', quality=70)
def thumbnail():
    im = Image.open(path); im.thumbnail((320, 320), Image.BILINEAR)
    im.convert('RGB').save('/dev/null', 'JPEG', quality=70)
for f in (resize, thumbnail):
    t = time.process_time()
    for _ in range(n): f()
    print((time.process_time() - t) / n * 1e3)
)PY";

void BM_Thumbnail24Mpx(benchmark::State& state) {
  const std::string jpeg = BigJpeg();
  for (auto _ : state) {
    auto thumb = tavry::thumb::Make(jpeg);
    if (!thumb.ok()) return state.SkipWithError(thumb.error().Text().c_str());
    benchmark::DoNotOptimize(thumb->data());
  }
  const auto dir = std::filesystem::temp_directory_path() / "tavry-thumb-bench";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "big.jpg", std::ios::binary) << jpeg;
  std::ofstream(dir / "pil.py") << kPil;
  const std::string cmd = "/usr/bin/python3 " + Quote((dir / "pil.py").string()) + " " +
                          Quote((dir / "big.jpg").string()) + " 3 > " +
                          Quote((dir / "pil.txt").string()) + " 2>/dev/null";
  if (std::system(cmd.c_str()) == 0) {
    std::istringstream in(ReadAll(dir / "pil.txt"));
    double resize = 0, thumbnail = 0;
    in >> resize >> thumbnail;
    state.counters["pil_resize_cpu_ms"] = resize;
    state.counters["pil_thumbnail_cpu_ms"] = thumbnail;
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_Thumbnail24Mpx)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace

BENCHMARK_MAIN();
