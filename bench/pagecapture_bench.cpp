// Page capture of a 3,000 px article from a loopback server, beside chromium-headless-shell's
// --print-to-pdf of the same page in the same run. The capture's own fixed waits (500 ms of quiet
// after load and 250 ms at the probe height) are left out of its time, as the peer has none.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "appshell/window_test_util.h"
#include "pagecapture/page_capture.h"
#include "pagecapture/page_server_test_util.h"

namespace {

using tavry::pagecapture::testing::Html;
using tavry::pagecapture::testing::PageServer;
using Clock = std::chrono::steady_clock;

constexpr double kFixedWaits = 0.75;

PageServer& Site() {
  static PageServer* site = new PageServer([](const tavry::httpserve::HttpRequest&) {
    std::string body =
        "<!doctype html><title>Article</title><style>body{margin:0}div{height:"
        "3000px;overflow:hidden;font:16px sans-serif}</style><div>";
    for (int i = 0; i < 150; i++) body += "<p>Paragraph " + std::to_string(i) + " of words.</p>";
    return Html(body + "</div>");
  });
  return *site;
}

void BM_PageCapture3000px(benchmark::State& state) {
  for (auto _ : state) {
    auto start = Clock::now();
    std::optional<tavry::pagecapture::Result> got;
    tavry::pagecapture::Start({.url = Site().Url("/"),
                               .width = 0,
                               .title = "Capturing bench",
                               .look = {},
                               .deadline = {}},
                              [&](tavry::pagecapture::Result r) { got = std::move(r); });
    while (!got) g_main_context_iteration(nullptr, TRUE);
    double s = std::chrono::duration<double>(Clock::now() - start).count();
    if (got->err || got->pdf.empty()) state.SkipWithError("the capture failed");
    state.SetIterationTime(s - kFixedWaits);
    // Let the window go before the next one.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }
}
BENCHMARK(BM_PageCapture3000px)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(8);

void BM_ChromiumPrintToPdf3000px(benchmark::State& state) {
  const std::string out = (std::filesystem::temp_directory_path() /
                           ("pagecapture-bench-" + std::to_string(getpid()) + ".pdf"))
                              .string();
  const std::string cmd =
      "chromium-headless-shell --no-sandbox --disable-gpu --print-to-pdf=" + out + " " +
      Site().Url("/") + " >/dev/null 2>&1";
  for (auto _ : state) {
    auto start = Clock::now();
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("chromium-headless-shell failed");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  std::filesystem::remove(out);
}
BENCHMARK(BM_ChromiumPrintToPdf3000px)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(8);

}  // namespace

int main(int argc, char** argv) {
  if (!tavry::appshell::testing::UnderDisplay()) return 0;
  gtk_init();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
