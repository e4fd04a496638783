/*
 * Drives the account client against fake hubs that serve queued answers and record the requests
 * they get. A test queues its answers first, makes the calls, then compares results, the session
 * file and the recorded requests. The fixture gives each test its own identity folder, while the
 * at-rest mode and key and the hub's environment variable are process-wide and have to be put
 * back. Counting requests matters as much as reading results, since several tests prove that
 * nothing was sent.
 */
#include "hubaccount/hubaccount.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "atrest/atrest.h"
#include "base/fs.h"
#include "hubaccount/fake_hub_test_util.h"

namespace tavry::hubaccount {
namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using namespace std::chrono_literals;
using asio::ip::tcp;

using hubtest::FakeHub;

// Starts a test signed out, with sealing off and no key. Accounts built on dir_ share one session
// file, which is how tests stand in for a restart or a change of hub.
class HubAccountTest : public testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs out of each other's folder. The folder is
    // removed but not created, so an account has to make it when it stores a session.
    dir_ = testing::TempDir() + "hubaccount-" + std::to_string(getpid()) + "-" +
           testing::UnitTest::GetInstance()->current_test_info()->name();
    (void)base::RemoveAll(dir_);
    atrest::SetMode(atrest::kModeNone);
    atrest::Set(std::nullopt);
  }
  void TearDown() override {
    (void)base::RemoveAll(dir_);
    // The mode and key outlive the fixture object; left set, they would make a later test's
    // sign-in seal its token or fail for want of a key.
    atrest::SetMode(atrest::kModeNone);
    atrest::Set(std::nullopt);
  }
  std::string File() const { return dir_ + "/hub-account.json"; }
  bool HasFile() const { return std::filesystem::exists(File()); }
  // Signs `account` in through `hub` with the session "tok".
  void SignIn(Account& account, FakeHub& hub) {
    // This uses one queued answer and leaves one request on record, which later counts must
    // include.
    hub.Answer(200, R"({"session":"tok","email":"a@example.org"})");
    auto email = account.SignIn(ctx_, "c1", "123456", "", "");
    ASSERT_TRUE(email.ok()) << email.error().Text();
  }

  std::string dir_;
  base::Context ctx_;
};

TEST(Hub, EnvironmentThenDefaultTrimmed) {
  struct Case {
    const char* env;  // null: unset
    const char* def;
    const char* want;
  };
  for (const Case& c :
       {Case{" https://env.example/// ", "https://d.example", "https://env.example"},
        Case{"  ", " https://d.example/ ", "https://d.example"},
        Case{nullptr, "https://d.example//", "https://d.example"}, Case{nullptr, "  ", ""}}) {
    if (c.env != nullptr) {
      setenv("TAVRY_HUB_URL", c.env, 1);
    } else {
      unsetenv("TAVRY_HUB_URL");
    }
    EXPECT_EQ(Hub(c.def), c.want) << (c.env ? c.env : "(unset)") << " / " << c.def;
  }
  unsetenv("TAVRY_HUB_URL");
}

TEST(Hub, OnlyHttpsOrLoopback) {
  struct Case {
    const char* url;
    bool ok;
  };
  // "127.0.0.1.hub.example" begins like a loopback address but is an ordinary name. The ftp case
  // has a loopback host and still fails on its scheme, and the last two have no scheme to parse.
  for (const Case& c : {Case{"https://hub.example", true}, Case{"http://127.0.0.1:8080", true},
                        Case{"http://127.5.6.7", true}, Case{"http://localhost:1", true},
                        Case{"http://[::1]:1", true}, Case{"http://hub.example", false},
                        Case{"http://127.0.0.1.hub.example", false}, Case{"ftp://127.0.0.1", false},
                        Case{"", false}, Case{"hub.example", false}}) {
    auto r = CheckHubURL(c.url);
    EXPECT_EQ(r.ok(), c.ok) << c.url;
    if (!r.ok()) {
      EXPECT_NE(r.error().Text().find("is not https"), std::string::npos);
    }
  }
  FakeHub hub;  // a refused address is never contacted
  Account plain(testing::TempDir(), "http://hub.invalid");
  EXPECT_FALSE(plain.SendCode(base::Context{}, "a@example.org", "", "").ok());
  EXPECT_TRUE(hub.Requests().empty());
}

TEST_F(HubAccountTest, SignInLinkAndSignOutSendExactRequests) {
  FakeHub hub;
  // The extra "/" must be dropped by the constructor, or the targets compared below would begin
  // with "//v1".
  Account account(dir_, hub.URL() + "/");
  EXPECT_EQ(account.HubURL(), hub.URL());
  // Answers are served in the order queued, one for each of the five calls that reach the hub. The
  // first lacks "resendAfter", so the 30 expected below is the client's own default.
  hub.Answer(200, R"({"challenge":"c1"})");
  hub.Answer(200, R"({"challenge":"c2","resendAfter":45})");
  hub.Answer(200, R"({"session":"tok","email":"a@example.org"})");
  hub.Answer(200, R"({"url":"https://hub.example/in/1"})");
  hub.Answer(200, "");

  auto first = account.SendCode(ctx_, "a@example.org", "de", "");
  ASSERT_TRUE(first.ok()) << first.error().Text();
  EXPECT_EQ(first->challenge, "c1");
  EXPECT_EQ(first->resend_after, 30);
  auto second = account.SendCode(ctx_, "a@example.org", "", "mail");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second->resend_after, 45);
  // The space and newline around the code must not reach the hub: the request expected below
  // carries "123456".
  auto email = account.SignIn(ctx_, "c2", " 123456\n", "", "laptop");
  ASSERT_TRUE(email.ok()) << email.error().Text();
  EXPECT_EQ(*email, "a@example.org");
  EXPECT_EQ(account.Email(), "a@example.org");
  // The file holds the token in plain text in this mode, so it must be readable by its owner
  // alone. SetUp removed the folder, so its 0700 is the account's doing too.
  struct stat st {};
  ASSERT_EQ(stat(File().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(dir_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  auto link = account.Weblink(ctx_, "/billing");
  ASSERT_TRUE(link.ok()) << link.error().Text();
  EXPECT_EQ(*link, "https://hub.example/in/1");
  ASSERT_TRUE(account.SignOut(ctx_).ok());
  EXPECT_FALSE(HasFile());
  EXPECT_EQ(account.Email(), "");
  ASSERT_TRUE(account.SignOut(ctx_).ok());  // signed out: no request at all

  struct Want {
    const char* target;
    const char* body;  // null: no body and no Content-Type
    const char* authorization;
  };
  // One row per request, in call order. Bodies are compared as whole texts, so an empty locale,
  // resend or label that was sent as "" instead of left out would fail here.
  const Want want[] = {
      {"/v1/account/code", R"({"email":"a@example.org","locale":"de"})", ""},
      {"/v1/account/code", R"({"email":"a@example.org","resend":"mail"})", ""},
      {"/v1/account/verify", R"({"challenge":"c2","code":"123456","label":"laptop"})", ""},
      {"/v1/account/weblink", R"({"next":"/billing"})", "Bearer tok"},
      {"/v1/account/signout", nullptr, "Bearer tok"},
  };
  auto got = hub.Requests();
  // Five requests, not six, shows that the second sign-out sent nothing. It has to be an ASSERT,
  // as the loop indexes `want` by the size of `got`.
  ASSERT_EQ(got.size(), std::size(want));
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].method, "POST") << i;
    EXPECT_EQ(got[i].target, want[i].target) << i;
    EXPECT_EQ(got[i].authorization, want[i].authorization) << i;
    EXPECT_EQ(got[i].has_content_type, want[i].body != nullptr) << i;
    if (want[i].body != nullptr) {
      EXPECT_EQ(got[i].content_type, "application/json") << i;
      EXPECT_EQ(got[i].body, want[i].body) << i;
    } else {
      EXPECT_EQ(got[i].body, "") << i;
    }
  }
}

TEST_F(HubAccountTest, RefusalsMapToTheirErrorsAndKeepOrDropTheSession) {
  enum Route { kCode, kVerify, kWeblink, kDelete, kSignOut };
  struct Case {
    const char* name;
    Route route;
    int status;
    std::string body;
    std::string want_text;  // empty: success
    // Whether the session stored before the call is still there after it.
    bool session_kept;
  };
  // A 401 means different things by route. For a typed code it leaves the earlier session alone,
  // for a link it drops the session because the token itself was refused, and for a sign-out it is
  // success. Deletion forgets the session once the hub agrees, while sign-out forgets it even on a
  // 500. The oversized answer is 2 MiB of "x" against a 1 MiB limit; "*" accepts any error text
  // there.
  const Case cases[] = {
      {"too soon", kCode, 429, R"({"error":"slow","retryAfter":20})",
       "a code was sent moments ago; ask again in 20 seconds", true},
      {"429 without a time", kCode, 429, R"({"error":"slow"})", "the hub answered 429: slow", true},
      {"garbage refusal", kCode, 503, "<html>", "the hub answered 503: ", true},
      {"bad code", kVerify, 401, R"({"error":"no"})", "that code is wrong or has expired", true},
      {"link token refused", kWeblink, 401, "{}", "not signed in to a Tavry account", false},
      {"answer over 1 MiB", kWeblink, 200, R"({"url":")" + std::string(2 << 20, 'x') + R"("})", "*",
       true},
      {"delete refused", kDelete, 500, R"({"error":"later"})", "the hub answered 500: later", true},
      {"deleted", kDelete, 200, "", "", false},
      {"sign-out token already gone", kSignOut, 401, "{}", "", false},
      {"sign-out refused", kSignOut, 500, R"({"error":"down"})", "the hub answered 500: down",
       false},
  };
  for (const Case& c : cases) {
    FakeHub hub;
    Account account(dir_, hub.URL());
    // The cases share dir_, so this sign-in replaces whatever session the case before left behind.
    SignIn(account, hub);
    hub.Answer(c.status, c.body);
    base::Result<void> r;
    switch (c.route) {
      case kCode:
        // The calls answer different value types; the lambda drops the value and keeps the error,
        // so one `r` serves all routes.
        r = [&]() -> base::Result<void> {
          TAVRY_RETURN_IF_ERROR(account.SendCode(ctx_, "a@example.org", "", ""));
          return base::Ok();
        }();
        break;
      case kVerify:
        r = [&]() -> base::Result<void> {
          TAVRY_RETURN_IF_ERROR(account.SignIn(ctx_, "c1", "000000", "", ""));
          return base::Ok();
        }();
        break;
      case kWeblink:
        r = [&]() -> base::Result<void> {
          TAVRY_RETURN_IF_ERROR(account.Weblink(ctx_, ""));
          return base::Ok();
        }();
        break;
      case kDelete:
        r = account.Delete(ctx_);
        break;
      case kSignOut:
        r = account.SignOut(ctx_);
        break;
    }
    if (c.want_text.empty()) {
      EXPECT_TRUE(r.ok()) << c.name << ": " << r.error().Text();
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      if (c.want_text != "*") {
        EXPECT_EQ(r.error().Text(), c.want_text) << c.name;
      }
    }
    // The stored address stands for the session: it reads as empty once the session is forgotten.
    EXPECT_EQ(account.Email() == "a@example.org", c.session_kept) << c.name;
    // The helper's sign-in and the call under test make two, so a refused call is not tried again.
    EXPECT_EQ(hub.Requests().size(), 2u) << c.name;
  }
  FakeHub hub;
  Account account(dir_, hub.URL());
  hub.Answer(429, R"({"retryAfter":20})");
  auto sent = account.SendCode(ctx_, "a@example.org", "", "");
  ASSERT_FALSE(sent.ok());
  // The table compared texts; here the error must be found by its type, so that a caller can read
  // the wait as a number.
  const TooSoonError* soon = base::As<TooSoonError>(sent.error());
  ASSERT_NE(soon, nullptr);
  EXPECT_EQ(soon->Wait(), 20);
  hub.Answer(401, "{}");
  EXPECT_EQ(account.SignIn(ctx_, "c1", "1", "", "").error(), ErrBadCode);
}

TEST_F(HubAccountTest, CallerStopOrDeadlineEndsAWaitingRequest) {
  std::stop_source stopped;
  stopped.request_stop();
  // The first context is stopped before the call begins; the second is never stopped and runs into
  // its deadline after 300 ms.
  const base::Context contexts[] = {
      {stopped.get_token()},
      {{}, base::Context::Clock::now() + 300ms},
  };
  for (const base::Context& ctx : contexts) {
    FakeHub hub;
    // The hub never answers, so nothing but the context or the 30-second limit can end the call.
    hub.Answer(FakeHub::kNever, "");
    Account account(dir_, hub.URL());
    auto start = base::Context::Clock::now();
    auto sent = account.SendCode(ctx, "a@example.org", "", "");
    ASSERT_FALSE(sent.ok());
    // Only the start of the text is compared, because the cause after it differs between a stop
    // and a deadline.
    EXPECT_EQ(sent.error().Text().rfind("reaching " + hub.URL() + ": ", 0), 0u)
        << sent.error().Text();
    EXPECT_LT(base::Context::Clock::now() - start, 10s);  // far below the 30-second limit
  }
}

TEST_F(HubAccountTest, SessionOfAnotherHubIsSignedOutWithoutRequests) {
  // This hub stays alive through the test, so the second one cannot be given the same port and
  // pass for the same hub.
  FakeHub other;
  {
    Account elsewhere(dir_, other.URL());
    SignIn(elsewhere, other);
  }
  FakeHub hub;
  Account account(dir_, hub.URL());
  // The file is still in the folder but names another hub, so its token must not be offered to
  // this one. Calls that need a session fail, while sign-out succeeds as there is nothing to end.
  EXPECT_EQ(account.Email(), "");
  EXPECT_EQ(account.Weblink(ctx_, "").error(), ErrNotSignedIn);
  EXPECT_EQ(account.Delete(ctx_).error(), ErrNotSignedIn);
  EXPECT_TRUE(account.SignOut(ctx_).ok());
  EXPECT_TRUE(hub.Requests().empty());
}

TEST_F(HubAccountTest, SignOutWithTheHubUnreachableForgetsAndReports) {
  std::string url;
  {
    FakeHub gone;  // signs in, then goes away with its port closed
    url = gone.URL();
    Account at_hub(dir_, url);
    SignIn(at_hub, gone);
  }
  Account first(dir_, url);
  // A new Account on the same folder still finds the session, as after a restart.
  EXPECT_EQ(first.Email(), "a@example.org");
  auto r = first.SignOut(ctx_);
  // The error is reported and the file is gone all the same: the hub may still hold the session,
  // but this device no longer does.
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().Text().rfind("reaching " + url + ": ", 0), 0u) << r.error().Text();
  EXPECT_FALSE(HasFile());
}

TEST_F(HubAccountTest, TokenIsSealedWhenTheDeviceIsProtected) {
  FakeHub hub;
  Account account(dir_, hub.URL());
  // The mode now asks for sealing while SetUp left no key, which is the state of a locked device.
  atrest::SetMode(atrest::kModeKeystore);
  hub.Answer(200, R"({"session":"tok-secret","email":"a@example.org"})");
  auto locked = account.SignIn(ctx_, "c1", "1", "", "");
  ASSERT_FALSE(locked.ok());  // no key: the token cannot be sealed, so it is not written
  EXPECT_EQ(locked.error(), atrest::ErrNoKey);
  EXPECT_FALSE(HasFile());

  base::Key32 key;
  key[0] = 1;
  atrest::Set(key);
  hub.Answer(200, R"({"session":"tok-secret","email":"a@example.org"})");
  ASSERT_TRUE(account.SignIn(ctx_, "c1", "1", "", "").ok());
  auto text = base::ReadFile(File());
  ASSERT_TRUE(text.ok());
  // Both checks are needed: the token must be absent as plain text, and the sealed field must be
  // there in its place.
  EXPECT_EQ(text->find("tok-secret"), std::string::npos) << *text;
  EXPECT_NE(text->find("\"sealed\":"), std::string::npos) << *text;

  atrest::Set(std::nullopt);
  EXPECT_EQ(account.Email(), "");  // locked: the session cannot be opened
  atrest::Set(key);
  hub.Answer(200, R"({"url":"u"})");
  ASSERT_TRUE(account.Weblink(ctx_, "").ok());
  // With the key back, the stored token opens to its plain form without a new sign-in, and that is
  // what the hub receives.
  EXPECT_EQ(hub.Requests().back().authorization, "Bearer tok-secret");
}

}  // namespace
}  // namespace tavry::hubaccount
