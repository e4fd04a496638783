/*
 * Checks the behaviour of a poster from the outside: a fake hub is given an answer, a report is
 * posted to its address, and the test then looks at the request received or the result returned. A
 * result has two sides here, whether the post succeeded and whether it is settled, and a refused
 * report is settled although it failed. Failures that are not refusals stay unsettled. The last
 * test swaps the HTTP transport for a lambda, so it covers the encoding step without any network.
 */
#include "hubreports/poster.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "hubaccount/fake_hub_test_util.h"
#include "hubreports/reports.h"

namespace tavry::hubreports {
namespace {

using hubaccount::hubtest::FakeHub;

// The value and the text below are a pair and must change together: the body is compared byte for
// byte, so key order, the lack of spaces and every field value count.
const UsageReport kWeek{"2026-W51", "1.4.0", "linux", {"notes"}};
constexpr char kWeekJson[] =
    R"({"week":"2026-W51","version":"1.4.0","platform":"linux","features":["notes"]})";

TEST(HTTPPoster, PostsTheCompactReportAndNothingElse) {
  // The hub's address is given two extra slashes. Joined as they stand, they would make the target
  // "///v1/reports/usage", so the expected "/v1/reports/usage" shows that trailing slashes are
  // dropped before the path is added.
  FakeHub hub;
  hub.Answer(202, "");
  Poster post = HTTPPoster(hub.URL() + "//");
  auto sent = post(kUsagePath, kWeek);
  ASSERT_TRUE(sent.ok()) << sent.error().Text();
  auto requests = hub.Requests();
  // This has to be an ASSERT: with no request recorded, the indexing below would read past the end
  // of an empty vector.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].target, "/v1/reports/usage");
  EXPECT_EQ(requests[0].content_type, "application/json");
  // An empty authorization is part of the contract: the report travels without saying which
  // account it comes from.
  EXPECT_EQ(requests[0].authorization, "");
  EXPECT_EQ(requests[0].body, kWeekJson);
}

// Success is any status tried from 200 to 299. Among the failures, 400, 404 and 413 settle the
// report, while 429, although also a 4xx, goes with 302, 500 and 503 as not settled. The two
// groups have different texts, "answered" against "refused the report".
TEST(HTTPPoster, StatusesKeptOrRefused) {
  struct Case {
    int status;
    bool settled;
    std::string text;
  } cases[] = {
      {200, true, ""},
      {299, true, ""},
      {429, false, "telemetry: the hub answered 429"},
      {503, false, "telemetry: the hub answered 503"},
      {500, false, "telemetry: the hub answered 500"},
      {302, false, "telemetry: the hub answered 302"},
      {404, true, "telemetry: the hub refused the report: 404"},
      {413, true, "telemetry: the hub refused the report: 413"},
      {400, true, "telemetry: the hub refused the report: 400"},
  };
  FakeHub hub;
  Poster post = HTTPPoster(hub.URL());
  for (const Case& c : cases) {
    hub.Answer(c.status, "{}");
    // A usage report goes to the problems path on purpose or not without effect here: the hub's
    // answer is fixed beforehand, so only the status decides the result.
    auto sent = post(kProblemsPath, kWeek);
    EXPECT_EQ(Settled(sent), c.settled) << c.status;
    EXPECT_EQ(sent.ok() ? "" : sent.error().Text(), c.text) << c.status;
    if (!sent.ok()) {
      // For a failed post, being settled and being ErrRefused must agree. With 404 both are true,
      // with 503 both are false; a success is left out because it has no error to ask.
      EXPECT_EQ(base::Is(sent.error(), ErrRefused), c.settled) << c.status;
    }
  }
}

TEST(HTTPPoster, NoHubAndUnusableAddressesAreRefused) {
  // The slash-only addresses shrink to the empty one once trailing slashes are dropped, so the
  // three must give the same text, which speaks of a missing hub rather than a bad address.
  for (const char* base : {"", "/", "///"}) {
    auto sent = HTTPPoster(base)(kUsagePath, kWeek);
    ASSERT_FALSE(sent.ok());
    EXPECT_TRUE(base::Is(sent.error(), ErrRefused));
    EXPECT_EQ(sent.error().Text(),
              "telemetry: the hub refused the report: this build names no hub");
  }
  // Three ways for an address to be unusable: a scheme other than HTTP, an IPv6 bracket that is
  // never closed, and text with no scheme at all. They are refused, unlike a hub that is merely
  // out of reach, because posting again to the same address cannot help.
  for (const char* base : {"ftp://127.0.0.1:1", "http://[::1", "no address"}) {
    auto sent = HTTPPoster(base)(kUsagePath, kWeek);
    ASSERT_FALSE(sent.ok()) << base;
    EXPECT_TRUE(base::Is(sent.error(), ErrRefused)) << base << ": " << sent.error().Text();
  }
}

TEST(HTTPPoster, UnreachableHubIsKept) {
  std::string url;
  {
    // The inner scope destroys the hub before the post, so the address is well formed but its
    // server is gone. That is the difference from the unusable addresses above, and why this
    // failure must not be settled.
    FakeHub gone;
    url = gone.URL();
  }
  auto sent = HTTPPoster(url)(kUsagePath, kWeek);
  ASSERT_FALSE(sent.ok());
  EXPECT_FALSE(Settled(sent)) << sent.error().Text();
}

TEST(HTTPPoster, LargeAnswerIsNotRead) {
  FakeHub hub;
  // Two answers are lined up before the first post and are used in order, 200 and then 503. Each
  // body is 4 << 20 = 4,194,304 bytes, and the outcome must still follow from the status alone.
  hub.Answer(200, std::string(4 << 20, 'x'));
  hub.Answer(503, std::string(4 << 20, 'x'));
  Poster post = HTTPPoster(hub.URL());
  EXPECT_TRUE(post(kUsagePath, kWeek).ok());
  EXPECT_FALSE(Settled(post(kUsagePath, kWeek)));
}

TEST(Poster, UnencodableBodyIsRefused) {
  bool called = false;
  // The transport is a plain callable taking a path and the encoded body. It records whether it
  // was reached, which lets the test tell a failure of encoding from a failure of sending.
  Poster post([&called](std::string_view, const std::string&) -> base::Result<void> {
    called = true;
    return {};
  });
  // 1.0 / 0.0 is infinity, which JSON cannot express. The error must be a refusal, since the same
  // value would fail to encode each time, and the transport must not be called with a partial
  // body.
  auto sent = post(kUsagePath, std::vector<double>{1.0 / 0.0});
  ASSERT_FALSE(sent.ok());
  EXPECT_TRUE(base::Is(sent.error(), ErrRefused));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tavry::hubreports
