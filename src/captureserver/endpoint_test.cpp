// The endpoint on loopback as the extension and the browser meet it: the route and answer tables,
// the body limit, the pairing nonces from this user and from another, two captures at once, and
// the two pages in a headless browser.
#include "captureserver/endpoint.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <latch>
#include <thread>

#include "base/mutex.h"
#include "captureserver/loopback_test_util.h"
#include "webcapture/wire_builder_test_util.h"

namespace tavry::captureserver {
namespace {

using namespace std::chrono_literals;
using testing::Send;

constexpr char kToken[] = "0123456789abcdef0123456789abcdef";

// The title steers the test: the default import in Start answers with it, or refuses when it is
// "refuse". The width of 64 agrees with the strips generated below.
std::string CaptureText(const std::string& title, int strips) {
  webcapture::Capture c;
  c.url = "https://example.com/a";
  c.title = title;
  c.width = 64;
  for (int i = 0; i < strips; ++i)
    c.strips.push_back({webcapture::testing::PngStrip(64, 20, 0x40), 20});
  return webcapture::testing::WireText(c);
}

std::string OneCapture() { return CaptureText("A page", 1); }

class EndpointTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnterPrivateNetwork(); }
  // Starts the endpoint; `import` answers the capture's title as its path by default.
  void Start(EndpointOptions o = {}) {
    // Token and port are replaced whatever the test passed; import and pair_texts are filled in
    // only when the test left them empty.
    o.token = kToken;
    o.port = testing::EndpointPort();
    if (!o.import) {
      o.import = [](webcapture::Capture c) -> base::Result<std::string> {
        // An error from here comes back to the client as status 409 with this text.
        if (c.title == "refuse") return base::Error::New("this vault is read-only");
        return c.title + ".svg";
      };
    }
    if (!o.pair_texts) {
      o.pair_texts = [] {
        return PairTexts{"Connect Tavry", "Looking…", "Paste this:", "Connected.", "Not connected"};
      };
    }
    auto ep = Endpoint::Start(std::move(o));
    ASSERT_TRUE(ep.ok()) << ep.error().Text();
    ep_ = std::move(*ep);
  }
  std::string Url(const std::string& target) const {
    return "http://127.0.0.1:" + std::to_string(ep_->port()) + target;
  }
  std::unique_ptr<Endpoint> ep_;
};

TEST_F(EndpointTest, RoutesAndAnswers) {
  Start();
  std::string good = OneCapture();
  std::string refused = CaptureText("refuse", 1);
  std::string one_off = kToken;
  // Index 31 is the last of the 32 characters, so this token differs from the right one only at
  // its very end. The rows below also try it one character longer and one shorter.
  one_off[31] = 'e';
  struct Row {
    std::string method, target, token, body;
    int status;
    std::string answer;
  } rows[] = {
      {"POST", "/capture", "", good, 403, "no\n"},
      {"POST", "/capture", one_off, good, 403, "no\n"},
      {"POST", "/capture", std::string(kToken) + "0", good, 403, "no\n"},
      {"POST", "/capture", std::string(kToken).substr(1), good, 403, "no\n"},
      {"OPTIONS", "/capture", "", "", 403, "no\n"},
      {"OPTIONS", "/capture", kToken, "", 200, ""},
      {"GET", "/capture", kToken, "", 405, "method\n"},
      {"PUT", "/capture", kToken, good, 405, "method\n"},
      {"POST", "/capture", kToken, "{", 400, ""},
      {"POST", "/capture", kToken, refused, 409, ""},
      {"POST", "/capture", kToken, good, 200, "A page.svg"},
      {"POST", "/capture?x=1", kToken, good, 200, "A page.svg"},
      {"GET", "/", "", "", 404, "404 page not found\n"},
      {"GET", "/capture/", kToken, "", 404, "404 page not found\n"},

  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.method + " " + r.target + " " + r.token);
    testing::Headers h;
    // An empty token in a row means that the header is not sent at all, not that it is sent empty.
    if (!r.token.empty()) h.emplace_back("X-Tavry-Capture", r.token);
    testing::Answer a = Send(ep_->port(), r.method, r.target, r.body, h);
    EXPECT_EQ(a.status, r.status) << a.body;
    // The 400 and 409 rows leave their answer empty in the table; those texts are checked after
    // the loop.
    if (r.status != 400 && r.status != 409) {
      EXPECT_EQ(a.body, r.answer);
    }
  }
  // The decoding and import errors come back as their texts, each with one line feed.
  testing::Answer bad = Send(ep_->port(), "POST", "/capture", "{", {{"X-Tavry-Capture", kToken}});
  EXPECT_TRUE(bad.body.starts_with("webcapture: ")) << bad.body;
  EXPECT_TRUE(bad.body.ends_with("\n"));
  EXPECT_EQ(bad.Header("Content-Type"), "text/plain; charset=utf-8");
  testing::Answer no =
      Send(ep_->port(), "POST", "/capture", refused, {{"X-Tavry-Capture", kToken}});
  EXPECT_EQ(no.body, "this vault is read-only\n");
}

TEST_F(EndpointTest, OpeningPageAndItsRefusals) {
  EndpointOptions o;
  // The id holds "<" and the store address a double quote, the characters that need escaping when
  // the values are written into the page's script.
  o.extension = {.ids = {"abc<def"}, .stores = {{"firefox", "https://store/\"x"}}};
  Start(std::move(o));
  struct Row {
    std::string query;
    int status;
    std::string has;
  } rows[] = {
      {"", 400, "no address"},
      {"?url=", 400, "no address"},
      {"?url=%20%20", 400, "no address"},
      {"?url=ftp://example.com/f", 400, "ftp is not a scheme Tavry can capture"},
      {"?url=https://", 400, "&#34;https://&#34; is not a web address"},
      {"?url=example.com/%3Cb%3E", 200, "data-url=\"https://example.com/%3Cb%3E\""},
      {"?url=HTTP://Example.com/a", 200, "data-url=\"http://Example.com/a\""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.query);
    testing::Answer a = Send(ep_->port(), "GET", "/web-capture" + r.query);
    EXPECT_EQ(a.status, r.status);
    EXPECT_NE(a.body.find(r.has), std::string::npos) << a.body;
    EXPECT_EQ(a.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(a.Header("Cache-Control"), "no-store");
    EXPECT_EQ(a.Header("Referrer-Policy"), "no-referrer");
    // The same headers are wanted for every row, so the refusal page is held to them as much as
    // the opening page.
    EXPECT_EQ(a.Header("Content-Security-Policy"),
              "default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'");
  }
  testing::Answer a = Send(ep_->port(), "GET", "/web-capture?url=example.com");
  // The build's identifiers and stores enter the script as JSON, "<" escaped.
  EXPECT_NE(a.body.find("var ids=[\"abc\\u003cdef\"],stores={\"firefox\":\"https://store/\\\"x\"}"),
            std::string::npos)
      << a.body;
  // The raw id must appear nowhere in the page, not only be escaped in the one place found above.
  EXPECT_EQ(a.body.find("abc<def"), std::string::npos);
}

TEST_F(EndpointTest, BodyLimit) {
  Start();
  std::string body = OneCapture();
  // Pads the text to exactly 135,266,304 bytes. The limit itself must pass, and the single space
  // added later goes over it.
  body.resize(kMaxBody, ' ');  // trailing white space still decodes
  testing::Headers h{{"X-Tavry-Capture", kToken}};
  testing::Answer at = Send(ep_->port(), "POST", "/capture", body, h);
  EXPECT_EQ(at.status, 200) << at.body.substr(0, 200);
  EXPECT_EQ(at.body, "A page.svg");
  body += ' ';
  testing::Answer over = Send(ep_->port(), "POST", "/capture", body, h);
  EXPECT_EQ(over.status, 400);
  // Only the fixed start is compared; the rest gives the reason.
  EXPECT_TRUE(over.body.starts_with("the capture could not be read: ")) << over.body;
}

TEST_F(EndpointTest, TwoCapturesAtOnceAndTheThirdWaits) {
  std::atomic<int> running{0}, most{0}, done{0};
  std::promise<void> release;
  // A shared future, because several imports wait on the one release.
  std::shared_future<void> released = release.get_future().share();
  EndpointOptions o;
  o.import = [&](webcapture::Capture c) -> base::Result<std::string> {
    // The new count includes this import, so the first to enter sees 1 and the second 2.
    int now = ++running;
    // Raises the maximum without a lock. A failed exchange reloads m, and the loop ends once this
    // thread has stored its count or another has stored one at least as large.
    for (int m = most; m < now && !most.compare_exchange_weak(m, now);) {
    }
    released.wait();
    --running;
    ++done;
    return c.title + ".svg";
  };
  Start(std::move(o));
  std::string body = OneCapture();
  std::vector<std::future<testing::Answer>> posts;
  for (int i = 0; i < 3; ++i) {
    posts.push_back(std::async(std::launch::async, [&] {
      return Send(ep_->port(), "POST", "/capture", body, {{"X-Tavry-Capture", kToken}});
    }));
  }
  while (running < 2) std::this_thread::yield();
  // By now two imports run side by side and both hold their slots. The third request can only go
  // on after one of them ends, well within the default wait of a minute.
  release.set_value();
  for (auto& p : posts) EXPECT_EQ(p.get().status, 200);
  EXPECT_EQ(done, 3);
  // Less than 2 would mean that captures run one after another, more that the third did not wait.
  EXPECT_EQ(most, 2);
}

TEST_F(EndpointTest, BusyPastTheWait) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> running{0};
  EndpointOptions o;
  // With a single slot and a wait of 50 ms, the second request is refused while the first still
  // sits in its import.
  o.most_at_once = 1;
  o.slot_wait = 50ms;
  o.import = [&](webcapture::Capture) -> base::Result<std::string> {
    ++running;
    released.wait();
    return std::string("a.svg");
  };
  Start(std::move(o));
  std::string body = OneCapture();
  auto first = std::async(std::launch::async, [&] {
    return Send(ep_->port(), "POST", "/capture", body, {{"X-Tavry-Capture", kToken}});
  });
  while (running < 1) std::this_thread::yield();
  // Sent only once the first import is running, so the slot is known to be taken.
  testing::Answer second =
      Send(ep_->port(), "POST", "/capture", body, {{"X-Tavry-Capture", kToken}});
  EXPECT_EQ(second.status, 503);
  EXPECT_EQ(second.body, "busy: try again\n");
  // The first import blocks until this point, so the release has to come before its answer is
  // awaited.
  release.set_value();
  EXPECT_EQ(first.get().status, 200);
}

TEST_F(EndpointTest, PairingNonces) {
  // Added to the steady clock below, so the test can age a nonce without sleeping.
  std::atomic<int64_t> offset_ms{0};
  EndpointOptions o;
  o.clock = [&] { return std::chrono::steady_clock::now() + std::chrono::milliseconds(offset_ms); };
  Start(std::move(o));
  auto nonce = [&] {
    // Keeps only what follows "?n=", whose three characters are skipped.
    std::string a = ep_->PairAddress();
    return a.substr(a.find("?n=") + 3);
  };
  // curl as this user or, as root, as nobody.
  auto curl = [&](const std::string& target, bool nobody, const std::string& host = "") {
    std::vector<std::string> argv;
    // Changing the user needs root. The group is changed and the extra groups are dropped too, so
    // nothing of root's identity stays with curl.
    if (nobody) argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const char* w : {"curl", "-s", "-i"}) argv.emplace_back(w);
    if (!host.empty()) argv.insert(argv.end(), {"-H", "Host: " + host});
    argv.push_back(Url(target));
    return testing::RunOutput(argv);
  };
  auto shows_token = [](const std::string& out) {
    return out.starts_with("HTTP/1.1 200") && out.find(kToken) != std::string::npos;
  };
  // The round as another user is added only when the test runs as root; otherwise this user's
  // round is the whole test.
  std::vector<bool> users{false};
  if (::geteuid() == 0) users.push_back(true);
  for (bool nobody : users) {
    SCOPED_TRACE(nobody ? "nobody" : "this user");
    EXPECT_TRUE(curl("/pair", nobody).starts_with("HTTP/1.1 403"));
    EXPECT_TRUE(curl("/pair?n=" + std::string(32, '0'), nobody).starts_with("HTTP/1.1 403"));
    // The nonce is first sent with the wrong Host and then used for real. That second request
    // succeeds only because a refusal by Host does not use it up.
    std::string right = nonce();
    EXPECT_TRUE(curl("/pair?n=" + right, nobody, "localhost:" + std::to_string(ep_->port()))
                    .starts_with("HTTP/1.1 403"));
    std::string first = curl("/pair?n=" + right, nobody);
    // The same valid nonce shows the token to this user and not to nobody, so the peer's user
    // decides and not the nonce alone.
    EXPECT_EQ(shows_token(first), !nobody) << first;
    if (!nobody) {
      EXPECT_NE(first.find("X-Frame-Options: DENY"), std::string::npos);
      EXPECT_NE(first.find("Content-Security-Policy: frame-ancestors 'none'"), std::string::npos);
      EXPECT_NE(first.find("Cache-Control: no-store"), std::string::npos);
      EXPECT_TRUE(curl("/pair?n=" + right, nobody).starts_with("HTTP/1.1 403"));  // used
    }
    std::string stale = nonce();
    // Makes the nonce minted just above 300,000 ms old, which must be too old to be taken.
    offset_ms += 5 * 60 * 1000;
    EXPECT_TRUE(curl("/pair?n=" + stale, nobody).starts_with("HTTP/1.1 403"));
    // Put back so that the next round mints and takes its nonces at the real time again.
    offset_ms = 0;
  }
}

// Another user of the computer holding more connections than the endpoint serves at once gets
// only a few of them: this user's request is still answered.
TEST_F(EndpointTest, AnotherUsersIdleConnectionsLeaveRoom) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  Start();
  // The child writes to "ready" when its connections stand, and reads from "done" to learn that it
  // may leave.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  const uint16_t port = ep_->port();
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls from here: the parent's other threads did not come along.
    ::close(ready[0]);
    ::close(done[1]);
    // The group goes first: after setuid the process no longer has the right to change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The descriptors are not closed in the loop, so they stay open until the child exits: 600 of
    // them, against the 32 that one user may hold.
    for (int i = 0; i < 600; ++i) {
      int fd = ::socket(AF_INET, SOCK_STREAM, 0);
      if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) ::_exit(2);
    }
    char c = 1;
    // One byte tells the parent that all 600 connects succeeded.
    if (::write(ready[1], &c, 1) != 1) ::_exit(3);
    (void)!::read(done[0], &c, 1);  // holds the connections until the parent is done
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(done[0]);
  char c = 0;
  // If the child exits early, the read returns 0 and the test fails here instead of hanging. That
  // works because the parent has closed its own copy of the writing end.
  ASSERT_EQ(::read(ready[0], &c, 1), 1) << "the other user could not connect";
  testing::Answer a = Send(port, "GET", "/pair");
  ::close(done[1]);
  int status = 0;
  // Comes after closing done[1], which ends the child's read. In the other order parent and child
  // would wait for each other.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ::close(ready[0]);
  // A request without a nonce is refused in the ordinary way, so 403 shows that it was served and
  // not left waiting behind the other user's connections.
  EXPECT_EQ(a.status, 403) << a.body;
}

// The pages as a browser without the extension runs them: the paste text after 1,200 ms, the
// missing-extension block after 900 ms.
TEST_F(EndpointTest, PagesInABrowserWithoutTheExtension) {
  Start();
  auto dom = [&](const std::string& url) {
    // The virtual time budget lets the page's timers run through 5,000 ms without that much real
    // waiting, enough for both delays.
    return testing::RunOutput({"chromium-headless-shell", "--no-sandbox", "--headless",
                               "--disable-gpu", "--virtual-time-budget=5000", "--dump-dom", url});
  };
  std::string pair = dom(ep_->PairAddress());
  EXPECT_NE(pair.find("<p id=\"status\" class=\"status\">Not connected</p>"), std::string::npos)
      << pair;
  // The token must be in the page even when no extension answers, since the user then has to paste
  // it by hand.
  EXPECT_NE(pair.find(kToken), std::string::npos);
  std::string open = dom(Url("/web-capture?url=example.com"));
  EXPECT_NE(open.find("<div id=\"missing\">"), std::string::npos) << open;
  // This test configures no stores and no extension ids, so the page has to say that the extension
  // is unpublished.
  EXPECT_NE(open.find("<span id=\"unpublished\">It is not published yet."), std::string::npos)
      << open;
  EXPECT_NE(open.find("<p id=\"waiting\" hidden=\"\">"), std::string::npos) << open;
}

TEST(EndpointStart, ThePortTaken) {
  // This test does not use the fixture, so it makes the call that SetUp makes for the others.
  testing::EnterPrivateNetwork();
  EndpointOptions o;
  o.token = kToken;
  o.port = testing::EndpointPort();
  auto first = Endpoint::Start(o);
  ASSERT_TRUE(first.ok());
  // Takes the port that the first endpoint reports, so the two collide even if the one asked for
  // was 0. Start takes its options by value, so this leaves the first endpoint's copy alone.
  o.port = (*first)->port();
  auto second = Endpoint::Start(o);
  // The address reuse option set on the socket does not let a second listener share a port that is
  // being listened on.
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().Text(), "listen tcp 127.0.0.1:" + std::to_string((*first)->port()) +
                                       ": address already in use");
}

}  // namespace
}  // namespace tavry::captureserver
