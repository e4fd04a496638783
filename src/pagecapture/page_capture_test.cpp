/*
 * Checks the paper sizes, the proxy's address policy and whole captures of pages served by small
 * local servers. The first tests need no display; the CaptureTest cases open real windows and are
 * skipped without one. Those cases call Start and then turn the GTK main loop themselves, because
 * the capture reports back on the same thread. The PDF that comes back is written to a folder made
 * for each test and read with pdfinfo, pdftotext and pdftoppm. Waiting for the windows to go
 * before moving on keeps one capture from being mistaken for the next.
 */
#include "pagecapture/page_capture.h"

#include <arpa/inet.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "appshell/window_test_util.h"
#include "base/fs.h"
#include "pagecapture/filter_proxy.h"
#include "pagecapture/page_server_test_util.h"
#include "pagecapture/scripts.h"

namespace tavry::pagecapture {
namespace {

using namespace std::chrono_literals;
using testing::Html;
using testing::PageServer;

// Worked out once while the program starts; SetUp reads it to decide whether the window tests can
// run.
const bool kUnderDisplay = appshell::testing::UnderDisplay();

// The doubles are compared exactly, which holds because whole pixels times 1.5 and 0.75 come out
// without rounding here. 1.5 × 1e308 is still a finite double, so that row tests the cap and not
// infinity.
TEST(PaperTest, SizesFromTheMeasuredHeights) {
  struct Row {
    int width;
    double full, at_probe, want_width, want_height;
  } rows[] = {
      {1280, 700, 700, 960, 900},           // fits: the fixed sheet
      {1280, 5000, 720, 960, 900},          // at most 720 at the probe, whatever came before
      {1280, 3000, 3000, 960, 4875},        // the 3,000 px article
      {1280, 100000, 100000, 960, 114000},  // not cut to the view's limit
      {1280, 1e308, 1e308, 960, 150000},    // a page that claims an endless height
      {800, 3000, 3000, 600, 4875},
  };
  for (const Row& r : rows) {
    Paper p = ChoosePaper(r.width, r.full, r.at_probe);
    EXPECT_EQ(p.width, r.want_width) << r.full;
    EXPECT_EQ(p.height, r.want_height) << r.full;
  }
}

// Runs MayDial and TypedHostOf as plain functions, with no proxy or network involved.
TEST(FilterProxyTest, AddressClasses) {
  const TypedHost none;
  const TypedHost typed{"127.0.0.1", 8080, {"127.0.0.1"}};
  const TypedHost named{"box.example", 8080, {"192.168.1.9"}};
  struct Row {
    std::string host, ip;
    uint16_t port;
    // A reference, so rows can share the objects above. The endpoint's row builds its own in
    // place, and that temporary lives as long as the array.
    const TypedHost& typed;
    bool may;
  } rows[] = {
      {"example.com", "93.184.216.34", 443, none, true},
      {"example.com", "2606:2800:220:1::1", 443, none, true},
      {"a", "127.0.0.1", 80, none, false},
      {"a", "::1", 80, none, false},
      {"a", "10.1.2.3", 80, none, false},
      {"a", "172.16.0.1", 80, none, false},
      {"a", "192.168.1.1", 80, none, false},
      {"a", "169.254.169.254", 80, none, false},
      {"a", "100.64.0.1", 80, none, false},
      {"a", "0.0.0.0", 80, none, false},
      {"a", "224.0.0.1", 80, none, false},
      {"a", "fe80::1", 80, none, false},
      {"a", "fc00::1", 80, none, false},
      {"a", "::ffff:192.168.1.1", 80, none, false},
      {"127.0.0.1", "127.0.0.1", 8080, typed, true},   // the typed local address
      {"127.0.0.1", "127.0.0.1", 8081, typed, false},  // another port of it
      {"localhost", "127.0.0.1", 8080, typed, false},  // another name for it
      {"127.0.0.1",
       "127.0.0.1",
       kCaptureEndpointPort,
       {"127.0.0.1", kCaptureEndpointPort, {"127.0.0.1"}},
       false},
      {"box.example", "192.168.1.9", 8080, named, true},   // where the typed name led
      {"box.example", "192.168.1.1", 8080, named, false},  // where it leads later
      {"box.example", "::1", 8080, named, false},
      {"box.example", "8.8.8.8", 8080, named, true},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(MayDial(r.host, r.ip, r.port, r.typed), r.may)
        << r.host << " " << r.ip << ":" << r.port;
  }
  struct Typed {
    std::string url, host;
    uint16_t port;
  } typed_rows[] = {
      {"https://Example.com/a?b", "Example.com", 443}, {"http://example.com", "example.com", 80},
      {"http://127.0.0.1:8080/x", "127.0.0.1", 8080},  {"http://[::1]:9000/", "::1", 9000},
      {"http://user@host:81#f", "host", 81},           {"not an address", "", 0},
  };
  for (const Typed& t : typed_rows) {
    TypedHost got = TypedHostOf(t.url);
    EXPECT_EQ(got.host, t.host) << t.url;
    EXPECT_EQ(got.port, t.port) << t.url;
  }
}

// One request through the proxy, answered whole (the proxy closes after it); empty when the
// proxy refused.
std::string ThroughProxy(const FilterProxy& proxy, const std::string& url) {
  const uint16_t port = static_cast<uint16_t>(std::stoi(proxy.Address().substr(17)));
  base::Fd s(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(s.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return "";
  // The full URL stands on the request line, as clients send it to a proxy. The proxy picks its
  // destination from that, so the Host header can hold a filler.
  const std::string head = "GET " + url + " HTTP/1.1\r\nHost: x\r\n\r\n";
  if (send(s.get(), head.data(), head.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(head.size())) {
    return "";
  }
  std::string got;
  char buf[4096];
  // Reads until the connection closes or fails. A refused request is reset before a byte arrives,
  // so the result is then empty.
  for (ssize_t n; (n = recv(s.get(), buf, sizeof buf, 0)) > 0;) got.append(buf, n);
  return got;
}

// A typed name that moves to another loopback address mid-capture reaches only the first: the
// proxy judges each address it dials, not the name.
TEST(FilterProxyTest, ANameThatMovesReachesNothingNew) {
  // Both servers listen on the same port and differ only in their loopback address, so the address
  // alone decides which one a request can reach.
  PageServer first([](const httpserve::HttpRequest&) { return Html("FIRST-SERVICE"); });
  PageServer second([](const httpserve::HttpRequest&) { return Html("SECOND-SERVICE"); },
                    "127.0.0.2", first.port());
  ASSERT_TRUE(second.ok());
  // Atomic because the test's thread writes it while the proxy's connection threads read it
  // through the resolver.
  std::atomic<bool> moved{false};
  auto resolve = [&](const std::string& host) -> std::vector<std::string> {
    if (host != "rebind.example") return {};
    return {moved ? "127.0.0.2" : "127.0.0.1"};
  };
  const std::string url = "http://rebind.example:" + std::to_string(first.port()) + "/";
  auto proxy = FilterProxy::Start(TypedHostOf(url), resolve);
  ASSERT_TRUE(proxy.ok()) << proxy.error().Text();
  EXPECT_NE(ThroughProxy(**proxy, url).find("FIRST-SERVICE"), std::string::npos);
  moved = true;
  EXPECT_EQ(ThroughProxy(**proxy, url).find("SECOND-SERVICE"), std::string::npos);
  // Stronger than the missing text: the second server did not receive a request at all.
  EXPECT_EQ(second.Hits(), std::vector<std::string>{});
  // The name leads back to the first address and works again, so a refusal does not stick to the
  // name.
  moved = false;
  EXPECT_NE(ThroughProxy(**proxy, url).find("FIRST-SERVICE"), std::string::npos);
}

TEST(ScriptsTest, SettleWatchWithoutCommentsOrBlankLines) {
  const std::string& s = SettleScript();
  // The constant's name must have been replaced by its number, 1000, in the script that is handed
  // out.
  EXPECT_EQ(s.find("LAZY_GRACE_MS"), std::string::npos);
  EXPECT_NE(s.find("1000"), std::string::npos);
  EXPECT_EQ(s.find("\n\n"), std::string::npos);
  EXPECT_EQ(s.find("// "), std::string::npos);
  // The script has to end in its own call; without it the function would be defined and not run.
  EXPECT_TRUE(s.ends_with(")()\n"));
  EXPECT_NE(KeepSchemeScript().find("// "), std::string_view::npos);  // handed on as written
}

// ---- Captures under a private display ----

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping leaves SetUp before the folder is made, yet TearDown still runs; that is why it
    // checks for an empty `dir_`.
    if (!kUnderDisplay) GTEST_SKIP() << "no display";
    // Called for each test; after the first time it does nothing.
    gtk_init();
    char dir[] = "/tmp/tavry-capture-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override {
    if (!dir_.empty()) (void)base::RemoveAll(dir_);
  }

  // Runs the main loop until the capture has reported and its window has gone.
  static Result Capture(Request req) {
    std::vector<std::optional<Result>> got = CaptureAll({std::move(req)});
    return std::move(*got[0]);
  }
  static std::vector<std::optional<Result>> CaptureAll(std::vector<Request> reqs) {
    // Sized before the first Start, since the callbacks write into it by index and a capture that
    // cannot begin writes before Start has returned.
    std::vector<std::optional<Result>> got(reqs.size());
    for (size_t i = 0; i < reqs.size(); i++) {
      Start(std::move(reqs[i]), [&got, i](Result r) { got[i] = std::move(r); });
    }
    RunUntil([&] {
      for (const auto& g : got) {
        if (!g) return false;
      }
      return true;
    });
    // A result can arrive before its window is gone. Without this wait FindWindow could pick up a
    // leftover window in a later test.
    RunUntil([] { return FindWindow("") == nullptr; });
    return got;
  }
  // Returns void because ASSERT_LT returns from the function it stands in. The limit of 120 s lies
  // above the 90 s default deadline, so a stuck capture gets to report its own timeout first.
  static void RunUntil(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + 120s;
    while (!done()) {
      ASSERT_LT(std::chrono::steady_clock::now(), limit) << "the capture never ended";
      // TRUE lets the call sleep until there is something to do. The captures' callbacks run
      // inside it, on this thread.
      g_main_context_iteration(nullptr, TRUE);
    }
  }
  // The capture window titled `title` (any capture window for ""), or null.
  static GtkWindow* FindWindow(const std::string& title) {
    GListModel* all = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(all); i++) {
      auto* w = GTK_WINDOW(g_list_model_get_item(all, i));
      // The list hands out a new reference, which is dropped at once. The window stays alive
      // through GTK's own list, so the pointer returned is borrowed and good only while the window
      // is open.
      g_object_unref(w);
      const char* t = gtk_window_get_title(w);
      // A window may have no title, so null is ruled out before the comparison. The search for any
      // window depends on the tests' titles beginning with "Capturing".
      if (t != nullptr &&
          (title.empty() ? std::string_view(t).starts_with("Capturing") : title == t)) {
        return w;
      }
    }
    return nullptr;
  }

  // Returns what the command wrote to its standard output. The exit status is not looked at, so a
  // tool that fails shows up as text that does not match.
  std::string Run(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    pclose(p);
    return out;
  }
  // Writes over the same file on each call. The stream is a temporary, so the file is closed and
  // complete before the path is handed to a tool.
  std::string SavePdf(const Result& r) {
    std::string path = dir_ + "/page.pdf";
    std::ofstream(path, std::ios::binary) << r.pdf;
    return path;
  }
  // "Pages: 1" and "Page size: 960 x 4875 pts" of the PDF, as pdfinfo tells them.
  std::string PageSize(const Result& r) {
    std::string info = Run("pdfinfo " + SavePdf(r));
    // Takes the rest of the line after `key` without its leading spaces: "Pages:           1"
    // gives "1". A missing key gives an empty string, which then fails the comparison with a
    // readable text.
    auto line = [&](const std::string& key) {
      size_t at = info.find(key);
      if (at == std::string::npos) return std::string();
      size_t end = info.find('\n', at);
      std::string v = info.substr(at + key.size(), end - at - key.size());
      return v.substr(v.find_first_not_of(' '));
    };
    return line("Pages:") + " page, " + line("Page size:");
  }
  // The final "-" makes pdftotext write to its standard output, where Run collects it.
  std::string Text(const Result& r) { return Run("pdftotext " + SavePdf(r) + " -"); }

  static std::vector<std::string> Names(const Result& r) {
    std::vector<std::string> names;
    for (const Stage& s : r.stages) names.push_back(s.name);
    return names;
  }
  // A stage such as "measured" can occur several times; its values come back in the order they
  // happened.
  static std::vector<double> Values(const Result& r, const std::string& name) {
    std::vector<double> values;
    for (const Stage& s : r.stages) {
      if (s.name == name) values.push_back(s.value);
    }
    return values;
  }

  // Width and deadline are left at 0 to use the defaults, 1280 px and 90 s. The title begins with
  // "Capturing" so that FindWindow can find the window.
  static Request For(const std::string& url) {
    return {.url = url,
            .width = 0,
            .title = "Capturing test",
            .look = {"rgba(1,2,3,0.55)", ""},
            .deadline = {}};
  }

  std::string dir_;
};

// A page exactly `px` high: the body has no margin and the div hides what overflows, so the text
// cannot change the height.
std::string Tall(int px, const std::string& text) {
  return "<!doctype html><title>Tall</title><style>body{margin:0}div{height:" + std::to_string(px) +
         "px;overflow:hidden;font:16px sans-serif}</style><div>" + text + "</div>";
}

TEST_F(CaptureTest, ArticleOnOneTallSheet) {
  PageServer site([](const httpserve::HttpRequest&) {
    return Html(Tall(3000, "<h1>Harbour notes</h1><p>The tide came in at noon.</p>"));
  });
  Result r = Capture(For(site.Url("/article")));
  ASSERT_FALSE(r.err) << r.err->Text();
  // 1280 px × 0.75 is 960 points, and (1.5 × 3000 + 2000) × 0.75 is 4,875.
  EXPECT_EQ(PageSize(r), "1 page, 960 x 4875 pts");
  EXPECT_NE(Text(r).find("The tide came in at noon."), std::string::npos);
  EXPECT_EQ(r.title, "Tall");
  // The page does not depend on the view's height, so each measurement, the probe's included,
  // gives the same 3,000 px.
  EXPECT_EQ(Values(r, "measured"), (std::vector<double>{3000, 3000, 3000}));
  EXPECT_EQ(Values(r, "settled").size(), 1u);
  // The stage's value is the height of the paper in points.
  EXPECT_EQ(Values(r, "print"), std::vector<double>{4875});
  EXPECT_EQ(Values(r, "kept-scheme"), std::vector<double>{0});  // a light page is left alone
  std::vector<std::string> names = Names(r);
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names.front(), "loaded");
  EXPECT_EQ(names.back(), "done");
}

// The sheets follow from the last height before the probe: 100,000 px gives 152,000 px or 114,000
// points, and 9,600 px gives 16,400 px or 12,300 points. The growing page sets its div to twice
// the view's height, so a view of 1,200 px measures 2,400, and each grow doubles it.
TEST_F(CaptureTest, HeightsBeyondTheView) {
  // The measurements before the probe's (which depends on the window's own height).
  struct Row {
    std::string name, page;
    std::vector<double> measured;
    std::string size;
  } rows[] = {
      // Viewed at 30,000 px, the sheet sized from the measured 100,000 px.
      {"tall", Tall(100000, "<p>Far down</p>"), {100000, 100000}, "1 page, 960 x 114000 pts"},
      // Grows with the view each time: two grows, then the probe.
      {"growing",
       "<!doctype html><style>body{margin:0}</style><div id=d>grows</div><script>"
       "function fit(){d.style.height=(innerHeight*2)+'px'}fit();onresize=fit;</script>",
       {2400, 4800, 9600},
       "1 page, 960 x 12300 pts"},
      // A page that fits the view is measured as the view's height, settles and gets the
      // fixed sheet.
      {"short", Tall(500, "<p>Short</p>"), {1200, 1200}, "1 page, 960 x 900 pts"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PageServer site([&](const httpserve::HttpRequest&) { return Html(row.page); });
    Result r = Capture(For(site.Url("/")));
    ASSERT_FALSE(r.err) << r.err->Text();
    std::vector<double> measured = Values(r, "measured");
    // One more than the row lists, for the probe's measurement. It is checked to be there and then
    // dropped, as its value differs with the window.
    ASSERT_EQ(measured.size(), row.measured.size() + 1);
    measured.pop_back();
    EXPECT_EQ(measured, row.measured);
    EXPECT_EQ(PageSize(r), row.size);
  }
}

// The timer changes the text every 40 ms, so the page is not quiet at any point. The capture must
// still succeed, with a "ceiling" stage in place of "settled" and the fixed sheet for a short
// page.
TEST_F(CaptureTest, NeverSettlingEndsEachWaitAtItsCeiling) {
  PageServer site([](const httpserve::HttpRequest&) {
    return Html(Tall(500, "<p id=t>tick</p>") +
                "<script>setInterval(function(){t.textContent=Date.now()},40)</script>");
  });
  Result r = Capture(For(site.Url("/")));
  ASSERT_FALSE(r.err) << r.err->Text();
  EXPECT_EQ(Values(r, "settled"), std::vector<double>{});
  ASSERT_EQ(Values(r, "ceiling").size(), 1u);
  EXPECT_GE(Values(r, "ceiling")[0], 2500);
  EXPECT_EQ(PageSize(r), "1 page, 960 x 900 pts");
}

TEST_F(CaptureTest, DarkPageKeepsItsColours) {
  GtkSettings* gs = gtk_settings_get_default();
  g_object_set(gs, "gtk-application-prefer-dark-theme", TRUE, nullptr);
  PageServer site([](const httpserve::HttpRequest&) {
    return Html(
        "<!doctype html><meta name=color-scheme content='light dark'><style>"
        "body{margin:0;background:#fff;color:#000}@media (prefers-color-scheme: dark){"
        "body{background:#102040;color:#eee}}</style>" +
        Tall(500, "<p>Night</p>"));
  });
  Result r = Capture(For(site.Url("/")));
  // Put back before the first assertion, because the setting is shared by the whole program and a
  // failed ASSERT would leave the test with later captures still dark.
  g_object_set(gs, "gtk-application-prefer-dark-theme", FALSE, nullptr);
  ASSERT_FALSE(r.err) << r.err->Text();
  ASSERT_EQ(Values(r, "kept-scheme").size(), 1u);
  // The article test expects 0 here for a light page; a dark one must report more.
  EXPECT_GT(Values(r, "kept-scheme")[0], 0);
  // The top left corner of the sheet, as a binary PPM of 10 x 10 pixels.
  std::string ppm = Run("pdftoppm -scale-to-x 10 -scale-to-y 10 -singlefile " + SavePdf(r));
  ASSERT_GT(ppm.size(), 3u);
  // The pixels are the last 10 × 10 × 3 = 300 bytes, so counting from the end saves parsing the
  // PPM header.
  const auto* px = reinterpret_cast<const unsigned char*>(ppm.data() + ppm.size() - 300);
  // The dark background #102040 adds up to 16 + 32 + 64 = 112, under the limit of 288; white paper
  // would give 765.
  EXPECT_LT(px[0] + px[1] + px[2], 3 * 96) << int(px[0]) << "," << int(px[1]) << "," << int(px[2]);
}

// Set once the capture that Escape should end has ended.
std::atomic<bool> g_ended{false};

// A page that never answers, so that the capture waits for the reader or the deadline.
httpserve::HttpResponse Hang(const httpserve::HttpRequest& r) {
  while (!r.stop.stop_requested()) std::this_thread::sleep_for(20ms);
  // Reached only when the server is being stopped, so that its handler can finish and the server
  // can shut down.
  return Html("");
}

// Three ways to close the window, each of which must end in ErrReaderClosed with no PDF. The page
// does not answer, so the capture is still waiting when the window is closed.
TEST_F(CaptureTest, ReaderClosesTheWindow) {
  struct Row {
    std::string name;
    std::function<void(GtkWindow*)> close;
  } rows[] = {
      {"close request", [](GtkWindow* w) { gtk_window_close(w); }},
      {"close button",
       [](GtkWindow* w) {
         GtkWidget* overlay = gtk_window_get_child(w);
         for (GtkWidget* c = gtk_widget_get_first_child(overlay); c != nullptr;
              c = gtk_widget_get_next_sibling(c)) {
           // The button is found by its CSS class among the overlay's children and clicked through
           // its signal, with no pointer needed.
           if (gtk_widget_has_css_class(c, "tavry-capture-close")) {
             g_signal_emit_by_name(c, "clicked");
           }
         }
       }},
      {"escape",
       [](GtkWindow*) {
         // xdotool waits for the window to take the focus while this thread runs the loop; under
         // load the focus may not take at first, so it is asked again until the capture ends.
         std::thread([] {
           // Runs on a thread of its own because the key press takes effect only while this test's
           // thread turns the main loop. The thread is detached and may outlast the row, so it
           // looks at a global flag and not at a local variable.
           while (!g_ended.load() &&
                  std::system("xdotool search --sync --name '^Capturing test$' windowfocus "
                              "--sync key Escape 2>/dev/null") != 0) {
           }
         }).detach();
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    PageServer site(Hang);
    std::optional<Result> got;
    // Each row sets this to true when it ends, so it must be cleared before the next capture
    // starts.
    g_ended = false;
    Start(For(site.Url("/")), [&](Result r) {
      got = std::move(r);
      g_ended = true;
    });
    // The window has to be on screen before it can be closed or take the focus.
    RunUntil([] {
      GtkWindow* w = FindWindow("Capturing test");
      return w != nullptr && gtk_widget_get_mapped(GTK_WIDGET(w));
    });
    row.close(FindWindow("Capturing test"));
    RunUntil([&] { return got.has_value(); });
    ASSERT_TRUE(got->err);
    EXPECT_TRUE(base::Is(*got->err, ErrReaderClosed)) << got->err->Text();
    EXPECT_TRUE(got->pdf.empty());
    RunUntil([] { return FindWindow("") == nullptr; });
  }
}

TEST_F(CaptureTest, DeadlineAndStartFailures) {
  PageServer site(Hang);
  Request late = For(site.Url("/"));
  late.deadline = 1000ms;
  Result r = Capture(late);
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Text(), "pagecapture: the page did not finish in time");
  // The page did not load within the second allowed, so the closing stage is the only one.
  EXPECT_EQ(Names(r), std::vector<std::string>{"done"});

  // Start reports this one before it returns; no window opens.
  r = Capture(For(""));
  ASSERT_TRUE(r.err);
  EXPECT_EQ(r.err->Text(), "pagecapture: no address to capture");

  uint16_t closed;
  {
    // Takes a free port and gives it back at the end of the block, which yields an address where a
    // connection is refused.
    PageServer gone([](const httpserve::HttpRequest&) { return Html(""); });
    closed = gone.port();
  }
  r = Capture(For("http://127.0.0.1:" + std::to_string(closed) + "/"));  // nothing listens now
  ASSERT_TRUE(r.err);
  // Only the beginning is compared, since the rest of the message comes from the web engine.
  EXPECT_TRUE(r.err->Text().starts_with("pagecapture: the page could not be loaded: "))
      << r.err->Text();
}

// Each page's title is its own path without the slash, so a mix-up between the two running
// captures would show as swapped titles.
TEST_F(CaptureTest, TwoCapturesSideBySide) {
  PageServer site([](const httpserve::HttpRequest& r) {
    return Html("<title>" + std::string(r.Path().substr(1)) + "</title><p>side by side</p>");
  });
  std::vector<Request> reqs = {For(site.Url("/first")), For(site.Url("/second"))};
  reqs[1].title = "Capturing second";
  std::vector<std::optional<Result>> got = CaptureAll(std::move(reqs));
  ASSERT_FALSE(got[0]->err) << got[0]->err->Text();
  ASSERT_FALSE(got[1]->err) << got[1]->err->Text();
  EXPECT_EQ(got[0]->title, "first");
  EXPECT_EQ(got[1]->title, "second");
}

// The page may reach the address that was typed, and nothing else on this computer.
TEST_F(CaptureTest, LocalAddressesStayOutOfReach) {
  auto secret = [](const httpserve::HttpRequest&) { return Html("<p>SECRET-LOCAL</p>"); };
  PageServer other(secret);
  // A computer may have no v6 loopback; v6.ok() below then leaves this server out of the targets.
  PageServer v6(secret, "::1");
  // The endpoint's own port, when no other test holds it.
  std::optional<PageServer> endpoint;
  endpoint.emplace(secret, "127.0.0.1", kCaptureEndpointPort);
  // The same server by number and by name. It shares the typed page's address and differs in the
  // port, so the port check alone must keep it out of reach.
  std::vector<std::string> targets = {other.Origin(),
                                      "http://localhost:" + std::to_string(other.port())};
  if (v6.ok()) targets.push_back(v6.Origin());
  if (endpoint && endpoint->ok()) targets.push_back(endpoint->Origin());
  std::string page = "<!doctype html><title>Probe</title><p>typed page shown</p>";
  for (const std::string& t : targets) {
    // Tries each target through a frame, an image, a fetch and a WebSocket, since these take
    // different ways through the web engine.
    page += "<iframe src='" + t + "/frame'></iframe><img src='" + t + "/img.png'>";
    page += "<script>fetch('" + t + "/fetch').catch(function(){});try{new WebSocket('" + "ws" +
            t.substr(4) + "/ws')}catch(e){}</script>";
  }
  // Three more ways out: a new window, a file on this computer, and a download that starts by
  // itself. None of them may disturb the capture.
  page += "<script>window.open('" + other.Url("/opened") + "');</script>";
  page += "<iframe src='file:///etc/hostname'></iframe>";
  page += "<a id=dl href='/download' download>file</a><script>dl.click()</script>";
  PageServer site([&](const httpserve::HttpRequest& r) {
    if (r.Path() == "/download") {
      return httpserve::HttpResponse{
          200, {{"Content-Type", "application/octet-stream"}}, "DOWNLOADED", false};
    }
    return Html(page);
  });
  Result r = Capture(For(site.Url("/")));
  ASSERT_FALSE(r.err) << r.err->Text();
  std::string text = Text(r);
  // Shows that the typed local page itself was printed; without this an empty sheet would pass the
  // checks that follow.
  EXPECT_NE(text.find("typed page shown"), std::string::npos);
  EXPECT_EQ(text.find("SECRET-LOCAL"), std::string::npos);
  // The servers' own logs settle it: a request that got through would be listed even if its answer
  // was not shown on the page.
  EXPECT_EQ(other.Hits(), std::vector<std::string>{});
  EXPECT_EQ(v6.Hits(), std::vector<std::string>{});
  if (endpoint) {
    EXPECT_EQ(endpoint->Hits(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace tavry::pagecapture
