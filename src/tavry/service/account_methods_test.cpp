// Signing in to the account hub through the method table, against a hub on the loopback.
#include "tavry/service/account_methods.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "hubaccount/fake_hub_test_util.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using hubaccount::hubtest::FakeHub;

class AccountTest : public testing::MethodTableTest {
 protected:
  void SetUp() override {
    MethodTableTest::SetUp();
    // The client belongs to the process, so one from an earlier test would still point at that
    // test's hub.
    ForgetHubAccountForTesting();
    // Set before the first account call, which makes the client. The blanks and slashes around the
    // address must be gone again, as the tests expect exactly hub_.URL() in the "hub" field.
    setenv("TAVRY_HUB_URL", ("  " + hub_.URL() + "// ").c_str(), 1);
    BindMethodTable(b_, Svc());
  }
  void TearDown() override {
    // The variable goes before the client, so that a client made later cannot pick up this test's
    // hub.
    unsetenv("TAVRY_HUB_URL");
    ForgetHubAccountForTesting();
    MethodTableTest::TearDown();
  }
  FakeHub hub_;
};

TEST_F(AccountTest, ACodeSignsInAndSigningOutForgetsTheSession) {
  Json signed_out = Ok("AccountState", Json::array());
  EXPECT_EQ(signed_out,
            (Json{{"signedIn", false}, {"email", ""}, {"hub", hub_.URL()}, {"error", ""}}));
  EXPECT_TRUE(hub_.Requests().empty()) << "signed out, the hub is not asked";

  hub_.Answer(200, R"({"challenge":"c1","resendAfter":0})");
  // The hub's wait of 0 comes out as 30.
  EXPECT_EQ(Ok("AccountSendCode", {"a@example.org", ""}),
            (Json{{"challenge", "c1"}, {"resendAfter", 30}}));
  hub_.Answer(401, R"({"error":"bad code"})");
  auto wrong = Call("AccountSignIn", {"c1", "000000"});
  ASSERT_FALSE(wrong.ok());
  // The caller gets the client's own wording, not the hub's "bad code".
  EXPECT_EQ(wrong.error().Text(), "that code is wrong or has expired");
  hub_.Answer(200, R"({"session":"tok","email":"a@example.org"})");
  // The blanks around the code are dropped before it is sent, as the third request's body shows
  // below.
  EXPECT_EQ(Ok("AccountSignIn", {"c1", " 123456 "}), "a@example.org");

  hub_.Answer(200, R"({"email":"new@example.org"})");
  Json in = Ok("AccountState", Json::array());
  EXPECT_TRUE(in["signedIn"].get<bool>());
  EXPECT_EQ(in["email"], "new@example.org");
  auto requests = hub_.Requests();
  // The code request, the wrong code, the right code and the state. The last must carry the
  // session token that the sign-in returned.
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_NE(requests[2].body.find("\"code\":\"123456\""), std::string::npos) << requests[2].body;
  EXPECT_EQ(requests[3].method, "GET");
  EXPECT_EQ(requests[3].target, "/v1/account/me");
  EXPECT_EQ(requests[3].authorization, "Bearer tok");

  // A hub that fails otherwise keeps the person signed in with the stored address.
  hub_.Answer(500, R"({"error":"down"})");
  Json failing = Ok("AccountState", Json::array());
  EXPECT_TRUE(failing["signedIn"].get<bool>());
  // The address from the sign-in, not the newer one the hub gave a moment ago: asking for the
  // state did not replace what is stored.
  EXPECT_EQ(failing["email"], "a@example.org");
  EXPECT_EQ(failing["error"], "the hub answered 500: down");

  hub_.Answer(200, "{}");
  Ok("AccountSignOut", Json::array());
  EXPECT_EQ(Ok("AccountState", Json::array())["signedIn"], false);
  // The four above, the failed state and the sign-out.
  EXPECT_EQ(hub_.Requests().size(), 6u) << "signed out again, the hub is not asked";
  EXPECT_EQ(Call("AccountDelete", Json::array()).error().Text(),
            "not signed in to a Tavry account");
  EXPECT_EQ(Ok("IsPhone", Json::array()), false);
}

TEST_F(AccountTest, ASessionTheHubRefusesIsForgotten) {
  hub_.Answer(200, R"({"session":"tok","email":"a@example.org"})");
  Ok("AccountSignIn", {"c1", "123456"});
  hub_.Answer(401, R"({"error":"expired"})");
  EXPECT_EQ(Ok("AccountState", Json::array()),
            (Json{{"signedIn", false}, {"email", ""}, {"hub", hub_.URL()}, {"error", ""}}));
  EXPECT_EQ(Ok("AccountState", Json::array())["signedIn"], false);
  // The sign-in and the first state. The refusal removed the stored session, so the second state
  // finds no address and asks nothing.
  EXPECT_EQ(hub_.Requests().size(), 2u);
}

TEST_F(AccountTest, WithoutAHubEveryCallSaysSo) {
  setenv("TAVRY_HUB_URL", "   ", 1);
  // A changed variable has no effect on a client already made, so any such client is dropped
  // first.
  ForgetHubAccountForTesting();
  // The built-in hub is used when the variable is blank.
  EXPECT_EQ(Ok("AccountState", Json::array())["hub"], "https://hub.tavry.app");
}

}  // namespace
}  // namespace tavry
