// The window shell under a private X server, measured from inside the page with its own clock:
//   - a no-op bound call's round trip, beside a main-thread echo through the same channel (the
//     page's message answered at once on the main thread, with no worker and no JSON);
//   - a 1 MB JSON answer (the method hands back a value it keeps, so what is measured is the
//     bridge's own work), beside the same answer handed over as text already written (the
//     bridge without the writing of JSON) and parsing the same text in the page alone;
//   - a 5 MB attachment fetched through the page's scheme, beside a one-byte one (the fixed cost
//     of a request);
//   - a window shown with its page loaded and answering, the first and a later one.
// Each reports the median (and the 99th percentile where it has many samples) in milliseconds.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "appshell/application.h"
#include "appshell/window_test_util.h"
#include "base/fs.h"

namespace {

using namespace tavry::appshell;
namespace shelltest = tavry::appshell::testing;
using tavry::appshell::testing::Js;

Application* g_app = nullptr;
ViewId g_view = 0;
std::string g_big_json;
std::string g_attachment;

// Runs `expr` (an awaited expression) in the page `n` times, in batches of `batch` timed together
// because the page's clock only counts whole milliseconds; answers the median and the 99th
// percentile of the batches' time per run, in ms.
std::pair<double, double> Sample(const std::string& expr, int n, int batch) {
  std::string got = Js(*g_app, g_view,
                       "const t = [];"
                       "for (let i = 0; i < " +
                           std::to_string(n / batch) +
                           "; ++i) {"
                           "  const s = performance.now();"
                           "  for (let j = 0; j < " +
                           std::to_string(batch) + "; ++j) { " + expr +
                           "; }"
                           "  t.push((performance.now() - s) / " +
                           std::to_string(batch) +
                           ");"
                           "}"
                           "t.sort((a, b) => a - b);"
                           "return [t[Math.floor(t.length / 2)], t[Math.floor(t.length * 0.99)]]");
  Json j = Json::parse(got, nullptr, false);
  if (!j.is_array()) return {-1, -1};
  return {j[0].get<double>(), j[1].get<double>()};
}

void Report(benchmark::State& state, const std::string& expr, int n, int batch) {
  std::pair<double, double> last;
  for (auto _ : state) last = Sample(expr, n, batch);
  state.counters["p50_ms"] = last.first;
  state.counters["p99_ms"] = last.second;
}

void BM_NoopCall(benchmark::State& s) { Report(s, "await tavry.call('Noop')", 4000, 40); }
void BM_MainThreadEchoBaseline(benchmark::State& s) {
  Report(s, "await webkit.messageHandlers.probe.postMessage('x')", 4000, 40);
}
void BM_AnswerOf1MB(benchmark::State& s) { Report(s, "await tavry.call('Big')", 40, 2); }
void BM_TextAnswerOf1MB(benchmark::State& s) { Report(s, "await tavry.call('BigText')", 40, 2); }
void BM_ParseOf1MBBaseline(benchmark::State& s) {
  Js(*g_app, g_view, "window.bigText = JSON.stringify(await tavry.call('Big')); return 0");
  Report(s, "JSON.parse(window.bigText)", 40, 2);
}
void BM_Attachment5MB(benchmark::State& s) {
  Report(s, "await (await fetch('/vault-asset/big.bin')).arrayBuffer()", 40, 2);
}
void BM_OneByteAssetBaseline(benchmark::State& s) {
  Report(s, "await (await fetch('/vault-asset/one.bin')).arrayBuffer()", 400, 20);
}

// From asking for the window to its page's first answered call.
void BM_WindowShownWithPage(benchmark::State& state) {
  double last = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    ViewId id = 0;
    g_app->RunOnMainWait(
        [&] { id = g_app->NewWindow(shelltest::SmallWindow("timed", 800, 600)).id(); });
    shelltest::WaitFor([&] { return Js(*g_app, id, "return window.answered === true") == "true"; },
                       std::chrono::seconds(20));
    last =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    g_app->RunOnMainWait([&] {
      if (Window* w = g_app->WindowById(id)) w->Close();
    });
  }
  state.counters["last_ms"] = last;
}

AssetResponse Assets(const AssetRequest& r) {
  if (r.path == "/") {
    return {200, "text/html; charset=utf-8",
            "<!doctype html><script src=/page.js></script><body>bench</body>"};
  }
  if (r.path == "/page.js") {
    return {200, "",
            "window.scriptRan = true;"
            "tavry.call('Noop').then(() => { window.answered = true; });"};
  }
  // As an attachment is served: read from its file for each request.
  if (r.path == "/vault-asset/big.bin")
    return {200, "", tavry::base::ReadFile(g_attachment).value()};
  if (r.path == "/vault-asset/one.bin") return {200, "", "x"};
  return {404, "text/plain", "not found"};
}

gboolean OnProbe(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer) {
  webkit_script_message_reply_return_value(reply, value);
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  namespace shelltest = tavry::appshell::testing;
  using namespace tavry::appshell;
  if (!shelltest::UnderDisplay()) return 0;
  benchmark::Initialize(&argc, argv);
  Json big = Json::array();
  while (big.dump().size() < (1 << 20))
    big.push_back("note text of a middling length, " + std::to_string(big.size()));
  g_big_json = big.dump();
  g_attachment =
      (std::filesystem::temp_directory_path() / ("appshell-bench-" + std::to_string(getpid())))
          .string();
  std::ofstream(g_attachment, std::ios::binary) << std::string(5 << 20, 'a');

  Bindings service;
  service.Bind("Noop",
               [](const CallContext&, const Json&) -> tavry::base::Result<Json> { return Json(); });
  service.Bind("Big", [](const CallContext&, const Json&) -> tavry::base::Result<Json> {
    static const Json answer = Json::parse(g_big_json);
    return answer;
  });
  service.BindText("BigText",
                   [](const CallContext&, const Json&) -> tavry::base::Result<std::string> {
                     return g_big_json;
                   });
  AppOptions o;
  o.service = &service;
  o.assets = Assets;
  o.sandboxed_prefixes = {"/vault-asset/"};
  shelltest::RunApp(o, [&](Application& app) {
    g_app = &app;
    app.RunOnMainWait([&] {
      Window& w = app.NewWindow(shelltest::SmallWindow("bench", 800, 600));
      g_view = w.id();
      WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(w.WebView());
      webkit_user_content_manager_register_script_message_handler_with_reply(content, "probe",
                                                                             nullptr);
      g_signal_connect(content, "script-message-with-reply-received::probe", G_CALLBACK(OnProbe),
                       nullptr);
    });
    shelltest::PageReady(app, g_view);
    benchmark::RegisterBenchmark("BM_NoopCall", BM_NoopCall)->Iterations(3);
    benchmark::RegisterBenchmark("BM_MainThreadEchoBaseline", BM_MainThreadEchoBaseline)
        ->Iterations(3);
    benchmark::RegisterBenchmark("BM_AnswerOf1MB", BM_AnswerOf1MB)->Iterations(2);
    benchmark::RegisterBenchmark("BM_TextAnswerOf1MB", BM_TextAnswerOf1MB)->Iterations(2);
    benchmark::RegisterBenchmark("BM_ParseOf1MBBaseline", BM_ParseOf1MBBaseline)->Iterations(2);
    benchmark::RegisterBenchmark("BM_Attachment5MB", BM_Attachment5MB)->Iterations(2);
    benchmark::RegisterBenchmark("BM_OneByteAssetBaseline", BM_OneByteAssetBaseline)->Iterations(2);
    benchmark::RegisterBenchmark("BM_WindowShownWithPage", BM_WindowShownWithPage)->Iterations(5);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  });
  std::filesystem::remove(g_attachment);
  return 0;
}
