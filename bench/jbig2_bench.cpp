// Speed of the JBIG2 decoder: whole pages of the 042 test files (template-0 generic regions, and
// symbol dictionaries with text regions) and the 600 dpi halftones, beside libjbig2dec decoding the
// same files (the ratio should be at most 1); the slowest of every fixture file; MQ decisions a
// second; composition in MB/s, aligned and shifted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <jbig2.h>
}

#include "pdfrender/jbig2/arith/arith_test_util.h"
#include "pdfrender/jbig2/decoder.h"
#include "pdfrender/jbig2/regions_test_util.h"

namespace {

using namespace tavry::jbig2;

// One encoded file held in memory, so disk reads stay outside the timed loops.
struct Sample {
  std::vector<uint8_t> bytes;
};

// Reads the files in the order given and drops those that come back empty. A missing fixture
// therefore shortens the list, and only when none could be read do the benchmarks see an empty
// list and report the fixtures as absent.
std::vector<Sample> Load(const std::vector<std::string>& paths) {
  std::vector<Sample> out;
  for (const std::string& path : paths) {
    std::vector<uint8_t> bytes = ReadFileBytes(path);
    if (!bytes.empty()) out.push_back({std::move(bytes)});
  }
  return out;
}

std::vector<Sample> Pages042(std::initializer_list<int> numbers) {
  std::vector<std::string> paths;
  for (int i : numbers) {
    paths.push_back(std::string(TAVRY_SHARED_DIR) + "/fixtures/jbig2/power-jbig2-tests/042_" +
                    std::to_string(i) + ".jb2");
  }
  return Load(paths);
}

// The function-local static is filled on the first call and shared from then on, so our decoder
// and jbig2dec are timed on the very same bytes. The callers ask for it before their timing loop
// starts, which keeps the loading out of the figures.
const std::vector<Sample>& Template0Pages042() {
  // Template 0: nominal, nominal, moved AT pixels, TPGDON.
  static const std::vector<Sample> pages = Pages042({1, 2, 7, 8});
  return pages;
}

const std::vector<Sample>& SymbolPages042() {
  // Symbol dictionaries and text regions: arithmetic, Huffman, refinement and aggregation.
  static const std::vector<Sample> pages = Pages042({9, 10, 11, 12, 15, 16, 17, 18});
  return pages;
}

// Decodes one page and returns its area; a failure to open or to decode comes back as the error
// instead. The copy of the bytes into the string stream happens on each call, so it is part of the
// measured time.
tavry::base::Result<int64_t> DecodePagePixels(const std::vector<uint8_t>& bytes) {
  std::istringstream in(std::string(bytes.begin(), bytes.end()));
  TAVRY_ASSIGN_OR_RETURN(std::unique_ptr<Decoder> dec, NewDecoder(&in));
  TAVRY_ASSIGN_OR_RETURN(PackedPage page, dec->DecodePacked(tavry::base::Context{}));
  // Widening the width first makes the product 64-bit, so a large page cannot overflow 32-bit
  // arithmetic.
  return int64_t{page.width} * page.height;
}

// Unpacks the halftone archive once, through a lambda run by the static's initializer. The result
// is empty when the temporary directory cannot be made or the extraction fails, which DecodeOurs
// and DecodeJbig2dec turn into a skipped benchmark.
const std::vector<Sample>& Halftones600() {
  static const std::vector<Sample> pages = [] {
    // This has to be a writable array, because mkdtemp replaces the X characters in place with the
    // name it chose.
    char dir[] = "/tmp/jbig2_bench_XXXXXX";
    std::vector<std::string> paths;
    if (mkdtemp(dir) == nullptr) return std::vector<Sample>();
    std::string zip =
        std::string(TAVRY_SHARED_DIR) + "/fixtures/jbig2/power-jbig2-tests/t89-halftone.zip";
    std::string cmd = "python3 -m zipfile -e '" + zip + "' " + dir + " 2>/dev/null";
    if (std::system(cmd.c_str()) == 0) {
      for (const char* name : {"600-6-0.jb2", "600-6-45.jb2", "600-30-0.jb2", "600-30-45.jb2"}) {
        paths.push_back(std::string(dir) + "/" + name);
      }
    }
    std::vector<Sample> loaded = Load(paths);
    // The directory can go as soon as Load returns, since the samples hold the contents and not
    // the paths. This also runs after a failed extraction, so a partly unpacked archive is not
    // left behind.
    std::system(("rm -rf " + std::string(dir)).c_str());
    return loaded;
  }();
  return pages;
}

// Times whole passes over the samples: one iteration decodes each of them once. The first failure
// ends the benchmark with the decoder's own message, so no rate is reported for a set that was
// only partly decoded.
void DecodeOurs(benchmark::State& state, const std::vector<Sample>& samples) {
  if (samples.empty()) {
    state.SkipWithError("fixtures absent");
    return;
  }
  int64_t pixels = 0;
  for (auto _ : state) {
    for (const Sample& s : samples) {
      auto page = DecodePagePixels(s.bytes);
      if (!page.ok()) {
        state.SkipWithError(page.error().Text().c_str());
        return;
      }
      pixels += *page;
    }
  }
  // The pixel count already sums over all iterations, so a plain rate is right here: 30,000,000
  // pixels in 0.5 s of measured time read as 60 Mpx/s.
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

// The counterpart of DecodeOurs with the same loop and the same counter, so that the two Mpx/s
// figures can be divided by each other. Creating and freeing the context is timed, as creating our
// decoder is on the other side.
void DecodeJbig2dec(benchmark::State& state, const std::vector<Sample>& samples) {
  if (samples.empty()) {
    state.SkipWithError("fixtures absent");
    return;
  }
  int64_t pixels = 0;
  for (auto _ : state) {
    for (const Sample& s : samples) {
      // A new context for each file keeps pages and segments of one file from reaching the next.
      // The null allocator and null error callback select the library's defaults.
      Jbig2Ctx* ctx =
          jbig2_ctx_new(nullptr, static_cast<Jbig2Options>(0), nullptr, nullptr, nullptr);
      jbig2_data_in(ctx, s.bytes.data(), s.bytes.size());
      // Marks the page as finished even if the data did not end it explicitly, so that
      // jbig2_page_out can hand it over.
      jbig2_complete_page(ctx);
      if (Jbig2Image* img = jbig2_page_out(ctx)) {
        pixels += int64_t{img->width} * img->height;
        // The image belongs to the context, so it is given back before the context is freed.
        jbig2_release_page(ctx, img);
      }
      jbig2_ctx_free(ctx);
    }
  }
  state.counters["Mpx/s"] =
      benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

void BM_Generic042Template0_Ours(benchmark::State& state) {
  DecodeOurs(state, Template0Pages042());
}
void BM_Generic042Template0_Jbig2dec(benchmark::State& state) {
  DecodeJbig2dec(state, Template0Pages042());
}
void BM_Symbol042_Ours(benchmark::State& state) { DecodeOurs(state, SymbolPages042()); }
void BM_Symbol042_Jbig2dec(benchmark::State& state) { DecodeJbig2dec(state, SymbolPages042()); }
void BM_Halftone600_Ours(benchmark::State& state) { DecodeOurs(state, Halftones600()); }
void BM_Halftone600_Jbig2dec(benchmark::State& state) { DecodeJbig2dec(state, Halftones600()); }
BENCHMARK(BM_Generic042Template0_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Generic042Template0_Jbig2dec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Symbol042_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Symbol042_Jbig2dec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Halftone600_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Halftone600_Jbig2dec)->Unit(benchmark::kMillisecond);

// Every standalone fixture file once; the slowest file's time in ms as a counter.
void BM_EveryFixtureFile(benchmark::State& state) {
  std::string root = std::string(TAVRY_SHARED_DIR) + "/fixtures/jbig2";
  std::vector<std::string> paths = FilesIn(root + "/serenity-test-inputs", ".jbig2");
  for (const std::string& p : FilesIn(root + "/power-jbig2-tests", ".jb2")) paths.push_back(p);
  std::vector<Sample> files = Load(paths);
  double slowest = 0;
  for (auto _ : state) {
    for (const Sample& s : files) {
      // Each file gets its own clock reading, because the benchmark's own time covers the whole
      // set and would hide one slow file among many quick ones. Files that fail to decode are
      // timed as well.
      auto start = std::chrono::steady_clock::now();
      benchmark::DoNotOptimize(DecodePagePixels(s.bytes).ok());
      slowest = std::max(slowest, std::chrono::duration<double, std::milli>(
                                      std::chrono::steady_clock::now() - start)
                                      .count());
    }
  }
  state.counters["files"] = static_cast<double>(files.size());
  state.counters["slowest_ms"] = slowest;
}
BENCHMARK(BM_EveryFixtureFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// Encodes 1 << 20 = 1,048,576 random decisions once, then times decoding them. The fixed seed
// gives the same sequence in every run.
void BM_MqDecisions(benchmark::State& state) {
  std::mt19937 rng(1);
  std::vector<int> cxs(1 << 20);
  arith::MqEncoder enc;
  std::vector<arith::Ctx> ectx(256);
  for (int& cx : cxs) {
    cx = static_cast<int>(rng() % 256);
    // The context number sets the odds of a 1: context 64 yields it in about 64 of 256 draws,
    // context 0 never. The contexts thus range from strongly skewed to evenly balanced, which
    // exercises different adaptation states.
    enc.Encode(&ectx[cx], (rng() % 256) < static_cast<unsigned>(cx) ? 1 : 0);
  }
  std::vector<uint8_t> data = enc.Finish();
  for (auto _ : state) {
    bio::BitStream stream(data);
    state::WorkBudget work;
    arith::Decoder dec(&stream, &work);
    // The contexts adapt while decoding, so each pass needs fresh ones that start where the
    // encoder's did. Reusing them, or walking cxs in another order, would make the decoder lose
    // step with the data.
    std::vector<arith::Ctx> ctx(256);
    int sum = 0;
    for (int cx : cxs) sum += dec.Decode(&ctx[cx]);
    benchmark::DoNotOptimize(sum);
  }
  // The count is for a single pass; this flag multiplies it by the number of iterations before
  // dividing by the time.
  state.counters["decisions/s"] = benchmark::Counter(static_cast<double>(cxs.size()),
                                                     benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_MqDecisions);

// A 255 × 255 pattern composed at byte-aligned (0) or shifted (3) offsets onto a page.
void BM_Compose(benchmark::State& state) {
  int32_t shift = static_cast<int32_t>(state.range(0));
  std::unique_ptr<page::Image> src = page::Image::New(255, 255);
  std::mt19937 rng(2);
  for (uint8_t& b : src->Data()) b = static_cast<uint8_t>(rng());
  std::unique_ptr<page::Image> dst = page::Image::New(4096, 1024);
  int64_t bytes = 0;
  for (auto _ : state) {
    for (int32_t i = 0; i < 12; ++i) {
      // The twelve copies lie side by side, 256 pixels apart. At shift 3 the last one spans x =
      // 2819 to 3073 and y = 300 to 554, inside the 4096 × 1024 page, so no clipping enters the
      // figure.
      src->ComposeTo(dst.get(), i * 256 + shift, 300, page::kComposeOr);
      // A row of 255 pixels moved by 3 bits touches 258 bits, or 33 bytes. The same 33 × 255 =
      // 8,415 bytes are credited at both shifts, so the two rates differ only by the time taken.
      bytes += 33 * 255;
    }
  }
  benchmark::DoNotOptimize(dst->Data().data());
  state.counters["MB/s"] =
      benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Compose)->Arg(0)->Arg(3)->ArgName("shift");

}  // namespace

BENCHMARK_MAIN();
