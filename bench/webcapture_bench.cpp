// Web captures, each against a baseline in the same run:
// - BM_Decode100MiB: Decode of a wire capture of 100 MiB of base64 strips (48 strips), reported
//   with the heap held at its peak above the body, as a share of the body's size
//   ("peak_per_body"); baseline BM_PlainBase64: the same strips' base64 texts decoded one by one
//   with the same decoder, nothing else read.
// - BM_ImportCapture30: a 30-strip capture imported into a real vault as a page note (vault on
//   /dev/shm, so that syncs cost nothing); baseline BM_ImportEmbed30: the same 30 strips stored
//   by 30 ImportEmbed calls. Both change the strips' bytes every iteration, so that neither
//   finds them stored already.
// - BM_NormalizeWebsite: an address as typed, checked and written in its normal form; baseline
//   BM_ParseAddress: the same address parsed, nothing else.
#include <benchmark/benchmark.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/heappeak/heap_peak_test_util.h"
#include "base/json_writer.h"
#include "base/trim_space.h"
#include "bench_dir.h"
#include "canvas/svg.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/assets/vault_documents.h"
#include "reconcile/coordinator/coordinator.h"
#include "webcapture/page_address.h"
#include "webcapture/wire.h"
#include "webcapture/wire_builder_test_util.h"

namespace {

namespace wc = tavry::webcapture;

// A strip of about `bytes`: a real PNG's header and image with a private chunk of varied filler,
// so that the base64 text is as long as a real strip's.
std::string Strip(size_t bytes, uint32_t seed) {
  std::string png = wc::testing::PngOfSize(bytes);
  for (size_t i = 64; i + 64 < png.size(); i += 7) {
    seed = seed * 1664525 + 1013904223;
    png[i] = static_cast<char>(seed >> 24);
  }
  return png;
}

wc::Capture CaptureOf(int strips, size_t strip_bytes, uint32_t seed) {
  wc::Capture c;
  c.url = "https://example.com/docs/guide.html";
  c.title = "Guide";
  c.width = 1280;
  for (int i = 0; i < strips; ++i) {
    c.strips.push_back({Strip(strip_bytes, seed + static_cast<uint32_t>(i)), 800});
  }
  for (int i = 0; i < 20000; ++i) {
    const double x = i % 100 * 12.0;
    c.chars.push_back({'a' + i % 26, {x, 10, x + 10, 24}});
  }
  return c;
}

constexpr int kStrips = 48;
constexpr size_t kStripBytes = (size_t{100} << 20) / kStrips * 3 / 4;

void BM_Decode100MiB(benchmark::State& state) {
  const std::string body = wc::testing::WireText(CaptureOf(kStrips, kStripBytes, 1));
  size_t peak = 0;
  for (auto _ : state) {
    tavry::base::HeapPeak heap;
    tavry::base::Result<wc::Capture> c = wc::Decode(body);
    peak = std::max(peak, heap.Above());
    if (!c.ok()) return state.SkipWithError(c.error().Text().c_str());
    benchmark::DoNotOptimize(c->strips.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.counters["body_MiB"] = static_cast<double>(body.size()) / (1 << 20);
  state.counters["peak_per_body"] = static_cast<double>(peak) / static_cast<double>(body.size());
}
BENCHMARK(BM_Decode100MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainBase64(benchmark::State& state) {
  const wc::Capture c = CaptureOf(kStrips, kStripBytes, 1);
  std::vector<std::string> texts;
  size_t total = 0;
  for (const wc::Strip& s : c.strips) {
    texts.push_back(
        tavry::base::Base64Encode({reinterpret_cast<const uint8_t*>(s.png.data()), s.png.size()}));
    total += texts.back().size();
  }
  for (auto _ : state) {
    std::vector<std::string> out;
    out.reserve(texts.size());
    for (const std::string& t : texts) out.push_back(wc::DecodeBase64(t).value());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * total));
}
BENCHMARK(BM_PlainBase64)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kImportStrips = 30;
constexpr size_t kImportStripBytes = 400 << 10;

struct OpenVault {
  BenchDir dir{"/dev/shm"};
  std::unique_ptr<tavry::reconcile::Coordinator> c;
  OpenVault() {
    auto opened = tavry::reconcile::Coordinator::Open(dir.path(), {});
    if (opened.ok()) {
      c = std::move(*opened);
      c->WaitSettled();
    }
  }
};

void BM_ImportCapture30(benchmark::State& state) {
  OpenVault v;
  if (!v.c) return state.SkipWithError("the vault did not open");
  auto* docs = tavry::reconcile::VaultDocuments::Of(*v.c);
  uint32_t turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    wc::Capture c = CaptureOf(kImportStrips, kImportStripBytes, ++turn * 1000);
    c.chars.clear();
    state.ResumeTiming();
    auto out = docs->ImportCapture(
        {std::move(c), [turn](const std::string& name, const std::string& source) {
           tavry::canvas::Doc header;
           header.title = name;
           header.kind = "document";
           header.source = source;
           return tavry::reconcile::docimport::NotePlan{"Capture " + std::to_string(turn) + ".svg",
                                                        tavry::canvas::Marshal({}, header)};
         }});
    if (!out.err.ok()) return state.SkipWithError(out.err.error().Text().c_str());
  }
}
BENCHMARK(BM_ImportCapture30)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ImportEmbed30(benchmark::State& state) {
  OpenVault v;
  if (!v.c) return state.SkipWithError("the vault did not open");
  uint32_t turn = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const wc::Capture c = CaptureOf(kImportStrips, kImportStripBytes, ++turn * 1000);
    state.ResumeTiming();
    for (const wc::Strip& s : c.strips) {
      std::istringstream in(s.png);
      auto ref = v.c->assets().ImportEmbed("strip.png", in, "");
      if (!ref.ok()) return state.SkipWithError(ref.error().Text().c_str());
    }
  }
}
BENCHMARK(BM_ImportEmbed30)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr std::string_view kTyped =
    "  "
    "HTTPS://User@Docs.Example.com:8443/guides/getting%20started/install.html?os=linux&v=2#step-3 ";

void BM_NormalizeWebsite(benchmark::State& state) {
  for (auto _ : state) {
    tavry::base::Result<std::string> a = wc::NormalizeWebsite(kTyped);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_NormalizeWebsite);

void BM_ParseAddress(benchmark::State& state) {
  const std::string trimmed(tavry::base::TrimSpace(kTyped));
  for (auto _ : state) {
    std::optional<wc::Address> a = wc::ParseAddress(trimmed);
    benchmark::DoNotOptimize(a);
  }
}
BENCHMARK(BM_ParseAddress);

}  // namespace

BENCHMARK_MAIN();
