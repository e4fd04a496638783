// Website capture into real vaults: a page from a loopback server printed in a capture window and
// imported as a document note, the three outcomes of a capture as events and log lines, the
// refusals before anything starts, and the capture window's colours.
#include "tavry/service/capture/website_capture.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "appshell/window_test_util.h"
#include "base/log.h"
#include "pagecapture/page_server_test_util.h"
#include "pagerender/sample_pdf_test_util.h"
#include "tavry/config/settings.h"
#include "tavry/service/method_table_test_util.h"
#include "theme/palette.h"
#include "vlog/vlog.h"

namespace tavry {
namespace {

namespace fs = std::filesystem;
using appshell::Json;
using namespace std::chrono_literals;

// Evaluated during static initialisation, before a test body runs. The test that opens a real
// capture window asserts it first; the others don't consult it.
const bool kUnderDisplay = appshell::testing::UnderDisplay();

// Runs the website methods against a vault opened by the base fixture, whose recorder events_
// holds what was sent to each window.
class WebsiteCaptureTest : public testing::MethodTableTest {
 protected:
  // The queue, the log sink and the log level outlive a single test, so they are put back here,
  // where a test that stopped at a failed ASSERT still passes through.
  void TearDown() override {
    SetPageCaptureQueue({});
    base::SetLogSink(nullptr);
    vlog::SetLevel(vlog::kInfo);
    MethodTableTest::TearDown();
  }
  // The first "website:captured" sent to window 1, once it came (the main loop runs meanwhile).
  Json Captured() {
    // The loop below blocks until a source is ready, and an event recorded by another thread need
    // not wake it. This 20 ms timer bounds each wait, so the events and the deadline are looked at
    // regularly.
    guint heartbeat = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    auto limit = std::chrono::steady_clock::now() + 120s;
    std::optional<Json> got;
    while (!got && std::chrono::steady_clock::now() < limit) {
      g_main_context_iteration(nullptr, TRUE);
      for (const auto& e : events_.All()) {
        if (e.view == 1 && e.name == "website:captured") got = e.args[0];
      }
    }
    g_source_remove(heartbeat);
    // A timeout gives a null value, which the caller's is_object() check reports as "no event".
    return got.value_or(Json());
  }
  std::vector<std::string> Logged(const std::function<void()>& f) {
    std::vector<std::string> lines;
    // The sink can be called from other threads while f runs, so appends are serialised.
    base::Mutex mu;
    base::SetLogSink([&](std::string_view line) {
      if (line.find("[capture]") == std::string_view::npos) return;
      base::MutexLock l(mu);
      // Whatever precedes the "[capture]" tag is cut off, so the lines can be compared exactly.
      lines.emplace_back(line.substr(line.find("[capture]")));
    });
    f();
    // The sink holds references to lines and mu, so it must be gone before they leave scope.
    base::SetLogSink(nullptr);
    for (std::string& l : lines) {
      while (!l.empty() && l.back() == '\n') l.pop_back();
    }
    return lines;
  }
};

TEST_F(WebsiteCaptureTest, APageBecomesADocumentNote) {
  ASSERT_TRUE(kUnderDisplay);
  gtk_init();
  OpenWith({{"Plan.md", "plan\n"}});
  SetPageCaptureQueue([](std::function<void()> f) {
    // The function waits on the heap until the main loop runs it inside Captured(). The source
    // owns it: the last callback deletes it once the source is removed.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(f)),
        [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  });
  pagecapture::testing::PageServer site([](const httpserve::HttpRequest&) {
    return pagecapture::testing::Html(
        "<!doctype html><title>Harbour notes</title><style>body{margin:0}div{height:3000px;"
        "overflow:hidden}</style><div><p>The tide came in at noon.</p></div>");
  });
  fs::create_directories(fs::path(root_dir_) / "Reading");
  Json opened = Ok("AddWebsite", {"Reading", site.Url("/essay")});
  // This answer comes before the main loop has run, so it only says that a capture was asked for.
  EXPECT_EQ(opened, Json({{"url", site.Url("/essay")},
                          {"capturing", true},
                          {"inPage", nullptr},
                          {"explained", false}}));
  Json got = Captured();
  ASSERT_TRUE(got.is_object()) << "no event";
  EXPECT_EQ(got["url"], site.Url("/essay"));
  EXPECT_FALSE(got.contains("error")) << got.dump();
  const std::string path = got.value("path", "");
  EXPECT_EQ(path, "Reading/Harbour notes.svg");
  // The text search below needs the imported document to be processed, so its finished progress
  // event is awaited first.
  ASSERT_TRUE(events_.WaitForMatch("document:progress",
                                   [&](const Json& p) { return p.value("finished", false); }));
  auto hits = Ok("FindInDocument", {path, "tide came in"});
  EXPECT_EQ(hits.size(), 1u) << hits.dump();
}

TEST_F(WebsiteCaptureTest, TheThreeOutcomes) {
  OpenWith({{"Plan.md", "plan\n"}});
  RuntimePtr rt = Svc().Rt({1});
  vlog::SetLevel(vlog::kDebug);
  const std::string url = "https://example.com/a";
  // A PDF of 10,239 bytes: the sample padded after its end.
  std::string pdf = pagerender::testing::SamplePdf(
      {{612, 792, pagerender::testing::TextAt(72, 700, 12, "captured words")}});
  ASSERT_LT(pdf.size(), 10239u);
  // 10,239 is one byte short of 10 × 1,024, so the expected "9 KB" shows that the size is cut
  // down, not rounded up to 10.
  pdf.append(10239 - pdf.size(), '\n');

  struct Row {
    std::string name;
    pagecapture::Result result;
    Json event;  // without "path" when it is the new note's
    std::vector<std::string> logged;
  };
  pagecapture::Result closed, failed, printed, junk;
  // Closing the window is the reader's choice, so its expected event carries no "error", unlike a
  // real failure.
  closed.err = pagecapture::ErrReaderClosed;
  failed.err = base::Error::New("pagecapture: the page did not finish in time");
  printed.pdf = pdf;
  printed.title = "Essay";
  // The times test the log's rounding: 1,234,567 µs becomes 1.235s, and 2,000,400 µs rounds to
  // 2.000 and prints as 2s.
  printed.stages = {{"loaded", 1'234'567us, 0}, {"print", 2'000'400us, 4875}};
  // No err is set, so this result passes for a finished capture and fails only at the import.
  junk.pdf = "<html>not a pdf</html>";
  junk.title = "Essay";
  Row rows[] = {
      {"closed",
       closed,
       {{"url", url}, {"path", ""}},
       {"[capture] " + url + ": closed by the reader"}},
      {"failed",
       failed,
       {{"url", url}, {"path", ""}, {"error", "That page could not be captured."}},
       {"[capture] " + url + ": pagecapture: the page did not finish in time"}},
      {"not a pdf",
       junk,
       {{"url", url}, {"path", ""}, {"error", "That page was captured but could not be added."}},
       {"[capture] import " + url + ": [document.not-pdf] \"Essay\" is not a PDF"}},
      {"printed",
       printed,
       {{"url", url}, {"path", "Essay.svg"}},
       {"[capture] " + url + " became Essay.svg (9 KB printed)",
        "[capture] " + url + ": loaded at 1.235s (0)",
        "[capture] " + url + ": print at 2s (4875)"}},
  };
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    events_.Clear();
    // Called directly, without a window or queue, so the lines and events are complete when it
    // returns. The result is moved out, so a row serves once.
    std::vector<std::string> lines =
        Logged([&] { FinishWebsiteCapture(Svc(), rt, "", url, std::move(row.result)); });
    EXPECT_EQ(lines, row.logged);
    std::vector<Json> sent;
    for (const auto& e : events_.All()) {
      if (e.name == "website:captured") sent.push_back(e.args[0]);
    }
    EXPECT_EQ(sent, (std::vector<Json>{row.event, row.event}));  // windows 1 and 2
  }
}

TEST_F(WebsiteCaptureTest, RefusedBeforeAnythingStarts) {
  OpenWith({});
  // A refusal must come before any work is queued, so a call to this queue fails the test.
  SetPageCaptureQueue([](std::function<void()>) { ADD_FAILURE() << "a capture started"; });
  struct Row {
    std::string address, error;
  } rows[] = {
      {"  ", "no address"},
      {"ftp://example.com/x", "ftp is not a scheme Tavry can capture"},
      {"http://", "\"http://\" is not a web address"},
  };
  for (const Row& r : rows) {
    auto got = Call("AddWebsite", {"", r.address});
    ASSERT_FALSE(got.ok()) << r.address;
    EXPECT_EQ(got.error().Text(), r.error);
  }
  // No capture endpoint runs in this test, so "extension" is false while "capture" stays true.
  EXPECT_EQ(Ok("CanAddWebsite", Json::array()),
            Json({{"capture", true}, {"extension", false}, {"any", true}}));
}

TEST_F(WebsiteCaptureTest, AVaultWithoutHistoryCannotTakeAPage) {
  OpenWithoutHistory({{"a.md", "a\n"}});
  SetPageCaptureQueue([](std::function<void()>) { ADD_FAILURE() << "a capture started"; });
  // The address is acceptable even without a scheme, so the refusal comes from the vault.
  auto got = Call("AddWebsite", {"", "example.com"});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(),
            "[document.no-store] importing a document needs this vault's history layer");
}

TEST_F(WebsiteCaptureTest, TheWindowsColoursFollowTheTheme) {
  for (bool dark : {false, true}) {
    SetThemePrefs(dark ? "dark" : "light", dark, 140, 1);
    pagecapture::Look look = CaptureLook();
    theme::Rgb bg = theme::Background(dark, 140);
    EXPECT_EQ(look.veil, "rgba(" + std::to_string(bg.r) + "," + std::to_string(bg.g) + "," +
                             std::to_string(bg.b) + ",0.55)");
    EXPECT_EQ(look.spinner, theme::HexColour(theme::Accent(dark, 140)));
    // A "#" and six hex digits; the comparison above would not notice a change in HexColour's own
    // format.
    EXPECT_EQ(look.spinner.size(), 7u);
  }
}

}  // namespace
}  // namespace tavry
