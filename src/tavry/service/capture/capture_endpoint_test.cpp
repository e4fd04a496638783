// The endpoint as the program runs it: its token kept in the settings, captures posted on
// loopback landing as notes of the open vault, the page's import, three large posts at once, and
// a port already taken.
#include "tavry/service/capture/capture_endpoint.h"

#include <gtest/gtest.h>

#include <future>
#include <vector>

#include "base/log.h"
#include "captureserver/loopback_test_util.h"
#include "i18n/i18n.h"
#include "reconcile/coordinator/assets/vault_documents.h"
#include "reconcile/test_dir_test_util.h"
#include "tavry/config/app_config.h"
#include "tavry/service/method_table_test_util.h"
#include "webcapture/wire_builder_test_util.h"

namespace tavry {
namespace {

namespace cs = captureserver;

std::string CaptureBody(const std::string& title, size_t padded_to = 0) {
  webcapture::Capture c;
  c.url = "https://example.com/" + title;
  c.title = title;
  c.width = 1280;
  for (uint8_t shade : {0x20, 0x60}) {
    c.strips.push_back({webcapture::testing::PngStrip(128, 100, shade), 1000});
  }
  double x = 10;
  for (char ch : std::string("Quarterly plan")) {
    c.chars.push_back({.rune = ch, .box = {x, 20, x + 8, 36}});
    x += 8;
  }
  std::string body = webcapture::testing::WireText(c);
  // White space after the object still decodes: a large body without a large picture.
  if (body.size() < padded_to) body.resize(padded_to, ' ');
  return body;
}

class CaptureEndpointTest : public testing::MethodTableTest {
 protected:
  void SetUp() override {
    MethodTableTest::SetUp();
    cs::testing::EnterPrivateNetwork();
  }
  void TearDown() override {
    StopCapture();
    MethodTableTest::TearDown();
  }
  cs::testing::Answer Post(const std::string& body) {
    return cs::testing::Send(RunningCapture()->port(), "POST", "/capture", body,
                             {{"X-Tavry-Capture", RunningCapture()->token()}});
  }
  bool KnowsNote(const std::string& path) {
    auto coord = Svc().CoordinatorOf({1});
    return coord != nullptr && reconcile::VaultDocuments::Of(*coord)->IDForPath(path).has_value();
  }
};

TEST_F(CaptureEndpointTest, APostedCaptureBecomesANoteOfThePrimaryVault) {
  OpenWith({});
  StartCapture(Svc(), cs::testing::EndpointPort());
  ASSERT_NE(RunningCapture(), nullptr);
  std::string token = Ok("CaptureToken", appshell::Json::array()).get<std::string>();
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(LoadAppConfig().capture_token, token);

  cs::testing::Answer a = Post(CaptureBody("Plan"));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, "Plan.svg");
  EXPECT_TRUE(KnowsNote("Plan.svg"));
  auto coord = Svc().CoordinatorOf({1});
  auto hits = reconcile::VaultDocuments::Of(*coord)->FindInDocument("Plan.svg", "quarterly");
  EXPECT_FALSE(hits.empty());

  // The page's import makes a second note of the same capture.
  appshell::Json path = Ok("ImportWebCapture", appshell::Json::array({CaptureBody("Plan")}));
  EXPECT_EQ(path, "Plan 2.svg");
  EXPECT_TRUE(KnowsNote("Plan 2.svg"));
  auto bad = Call("ImportWebCapture", appshell::Json::array({"{"}));
  ASSERT_FALSE(bad.ok());
  EXPECT_TRUE(bad.error().Text().starts_with("webcapture: ")) << bad.error().Text();

  // The pairing page speaks the interface language.
  i18n::SetLang(i18n::Lang::kGerman);
  std::string pair = RunningCapture()->PairAddress();
  cs::testing::Answer page =
      cs::testing::Send(RunningCapture()->port(), "GET", pair.substr(pair.find("/pair")));
  i18n::SetLang(i18n::Lang::kEnglish);
  EXPECT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<h1>Tavry verbinden</h1>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find(token), std::string::npos);

  // The token is kept across runs; stopped, the endpoint has none.
  StopCapture();
  EXPECT_EQ(Ok("CaptureToken", appshell::Json::array()), "");
  StartCapture(Svc(), cs::testing::EndpointPort());
  EXPECT_EQ(RunningCapture()->token(), token);
}

TEST_F(CaptureEndpointTest, NoVaultOpen) {
  BindMethodTable(b_, Svc());
  StartCapture(Svc(), cs::testing::EndpointPort());
  cs::testing::Answer a = Post(CaptureBody("Plan"));
  EXPECT_EQ(a.status, 409);
  EXPECT_EQ(a.body, "no vault is open in Tavry\n");
  auto r = Call("ImportWebCapture", appshell::Json::array({CaptureBody("Plan")}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text(), "no vault is open");
}

// Two bodies are read and imported at once, the third waits its turn; all three land. Under
// AddressSanitizer two imports of 100 MiB outlast the third's 60 s wait for a slot, so the bodies
// there are smaller.
TEST_F(CaptureEndpointTest, ThreeLargePostsAtOnce) {
  OpenWith({});
  StartCapture(Svc(), cs::testing::EndpointPort());
  std::string body = CaptureBody("Large", reconcile::kUnderAddressSanitizer ? 8 << 20 : 100 << 20);
  std::vector<std::future<cs::testing::Answer>> posts;
  for (int i = 0; i < 3; ++i) {
    posts.push_back(std::async(std::launch::async, [&] { return Post(body); }));
  }
  std::vector<std::string> paths;
  for (auto& p : posts) {
    cs::testing::Answer a = p.get();
    EXPECT_EQ(a.status, 200) << a.body;
    paths.push_back(a.body);
  }
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"Large 2.svg", "Large 3.svg", "Large.svg"}));
}

TEST_F(CaptureEndpointTest, ThePortTaken) {
  BindMethodTable(b_, Svc());
  cs::EndpointOptions other;
  other.token = "other";
  other.port = cs::testing::EndpointPort();
  auto taken = cs::Endpoint::Start(other);
  ASSERT_TRUE(taken.ok());
  std::vector<std::string> logged;
  base::SetLogSink([&](std::string_view line) { logged.emplace_back(line); });
  StartCapture(Svc(), (*taken)->port());
  base::SetLogSink(nullptr);
  EXPECT_EQ(RunningCapture(), nullptr);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_TRUE(logged[0].ends_with(
      "[capture] the endpoint could not be opened, so the browser extension cannot reach this "
      "machine: listen tcp 127.0.0.1:" +
      std::to_string((*taken)->port()) + ": address already in use\n"))
      << logged[0];
  EXPECT_EQ(Ok("CaptureToken", appshell::Json::array()), "");
  auto connect = Call("ConnectExtension", appshell::Json::array());
  ASSERT_FALSE(connect.ok());
  EXPECT_EQ(connect.error().Text(),
            "the capture endpoint is not running, so there is nothing to pair with");
}

}  // namespace
}  // namespace tavry
