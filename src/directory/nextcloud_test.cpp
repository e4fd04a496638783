// Reading a Nextcloud server, against the loopback fake: paging, the group routes, what real
// servers send, every failure text, cancellation and the addresses refused before a request.
#include "directory/nextcloud.h"

#include <gtest/gtest.h>

#include <stop_token>
#include <thread>

#include "directory/fake_nextcloud_test_util.h"

namespace tavry::directory {
namespace {

using nlohmann::json;
using testing::FakeNextcloud;
using testing::Fixture;
using testing::NumberedUsers;
using testing::Switches;

constexpr std::string_view kUsersTarget = "/ocs/v1.php/cloud/users/details?format=json&limit=";

std::vector<json> FiveGroups() {
  std::vector<json> groups;
  for (int i = 0; i < 5; ++i) {
    groups.push_back(
        {{"id", "g" + std::to_string(i)}, {"displayname", "Group " + std::to_string(i)}});
  }
  groups.push_back({{"id", "empty"}, {"displayname", ""}});
  return groups;
}

base::Error ReadError(FakeNextcloud& cloud) {
  base::Result<Snapshot> got = cloud.Reader().Read({});
  EXPECT_FALSE(got.ok());
  return got.ok() ? base::Error::New("") : got.error();
}

TEST(NextcloudTest, PagesUntilAShortPage) {
  struct Case {
    size_t users;
    std::vector<int64_t> offsets;
  } cases[] = {{450, {0, 200, 400}}, {400, {0, 200, 400}}, {0, {0}}, {199, {0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.users);
    FakeNextcloud cloud({NumberedUsers(c.users), FiveGroups()});
    base::Result<Snapshot> snap = cloud.Reader().Read({});
    ASSERT_TRUE(snap.ok()) << snap.error().Text();
    EXPECT_EQ(cloud.UserOffsets(), c.offsets);
    EXPECT_EQ(snap->provider, "nextcloud");
    ASSERT_EQ(snap->people.size(), c.users);
    ASSERT_EQ(snap->groups.size(), 6u);
    EXPECT_EQ(snap->groups[0].id, "empty");
    EXPECT_EQ(snap->groups[0].name, "empty");
    EXPECT_TRUE(snap->groups[0].members.empty());
    EXPECT_EQ(snap->groups[1].name, "Group 0");
    EXPECT_EQ(snap->groups[1].members.size(), (c.users + 4) / 5);
    if (c.users > 0) {
      EXPECT_EQ(snap->people[0],
                (Person{"u00000", "u00000", "u00000@example.org", "User 0", true}));
    }
  }
}

TEST(NextcloudTest, SendsTheOcsRequests) {
  FakeNextcloud cloud({NumberedUsers(3), FiveGroups()});
  ASSERT_TRUE(cloud.Reader(2).Read({}).ok());
  std::vector<FakeNextcloud::Request> sent = cloud.Requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].target, std::string(kUsersTarget) + "2&offset=0");
  EXPECT_EQ(sent[1].target, std::string(kUsersTarget) + "2&offset=2");
  EXPECT_EQ(sent[2].target, "/ocs/v1.php/cloud/groups/details?format=json");
  for (const FakeNextcloud::Request& r : sent) {
    EXPECT_EQ(r.authorization, "Basic YWRtaW46YXBwLXBhc3Mtd29yZA==");  // admin:app-pass-word
    EXPECT_EQ(r.ocs_api_request, "true");
    EXPECT_EQ(r.accept, "application/json");
  }
}

TEST(NextcloudTest, ReadsWhatRealServersSend) {
  FakeNextcloud cloud(
      {{
           {{"id", "a"}, {"email", nullptr}, {"displayname", nullptr}},
           {{"id", "b"}, {"enabled", false}, {"groups", {"team"}}},
           {{"id", ""}, {"displayname", "no id"}},
           {{"id", "c"}, {"enabled", nullptr}, {"groups", nullptr}, {"quota", {{"used", 1}}}},
       },
       {}});
  base::Result<Snapshot> snap = cloud.Reader(4).Read({});
  ASSERT_TRUE(snap.ok()) << snap.error().Text();
  EXPECT_EQ(cloud.UserOffsets(), (std::vector<int64_t>{0, 4}));  // the id-less user filled the page
  Snapshot want{"nextcloud",
                {{"a", "a", "", "a", true}, {"b", "b", "", "b", false}, {"c", "c", "", "c", true}},
                {{"team", "team", {"b"}}}};
  EXPECT_EQ(*snap, want);
}

TEST(NextcloudTest, WithoutGroupDetailsNamesGroupsById) {
  FakeNextcloud cloud({NumberedUsers(5), FiveGroups()}, {.no_group_details = true});
  base::Result<Snapshot> snap = cloud.Reader().Read({});
  ASSERT_TRUE(snap.ok()) << snap.error().Text();
  std::vector<FakeNextcloud::Request> sent = cloud.Requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].target, "/ocs/v1.php/cloud/groups/details?format=json");
  EXPECT_EQ(sent[2].target, "/ocs/v1.php/cloud/groups?format=json");
  ASSERT_EQ(snap->groups.size(), 6u);
  EXPECT_EQ(snap->groups[1].id, "g0");
  EXPECT_EQ(snap->groups[1].name, "g0");
  EXPECT_EQ(snap->groups[1].members, std::vector<std::string>{"u00000"});
}

TEST(NextcloudTest, FailureTexts) {
  const std::string users = kUsersPath;
  struct Case {
    const char* name;
    Switches switches;
    std::string want;  // after "nextcloud: "
  } cases[] = {
      {"a web page",
       {.html = true},
       users + " did not answer with OCS JSON (is this a Nextcloud?)"},
      {"401",
       {.http_status = 401},
       "the login was refused (an app password of an administrator is needed)"},
      {"500", {.http_status = 500}, users + " answered 500 Internal Server Error"},
      {"a redirect is not followed", {.http_status = 302}, users + " answered 302 Found"},
      {"an OCS failure",
       {.ocs_status = 997, .ocs_message = "Current user is not logged in"},
       users + ": Current user is not logged in (status 997)"},
      {"an OCS failure without message", {.ocs_status = 998}, users + ": failure (status 998)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeNextcloud cloud({NumberedUsers(3), {}}, c.switches);
    base::Error err = ReadError(cloud);
    EXPECT_TRUE(base::Is(err, ErrNextcloud));
    EXPECT_EQ(err.Text(), "nextcloud: " + c.want);
    EXPECT_EQ(cloud.Requests().size(), 1u);  // nothing retried, nothing followed
  }
}

// Nothing listens on port 1 of the loopback: the transport's own message, under the wrapper.
TEST(NextcloudTest, ATransportFailureKeepsItsMessage) {
  Nextcloud reader{"http://127.0.0.1:1", testing::kAdmin, testing::kPassword};
  base::Result<Snapshot> got = reader.Read({});
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), ErrNextcloud));
  EXPECT_FALSE(base::Is(got.error(), base::ErrContextCanceled));
  EXPECT_TRUE(got.error().Text().starts_with("nextcloud: ")) << got.error().Text();
  EXPECT_GT(got.error().Text().size(), std::string_view("nextcloud: ").size());
}

TEST(NextcloudTest, AWrongPasswordIsRefused) {
  FakeNextcloud cloud({NumberedUsers(3), {}});
  Nextcloud reader = cloud.Reader();
  reader.app_password = "not-it";
  base::Result<Snapshot> got = reader.Read({});
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().Text(),
            "nextcloud: the login was refused (an app password of an administrator is needed)");
}

TEST(NextcloudTest, AUserOnTwoPagesFailsValidation) {
  FakeNextcloud cloud({NumberedUsers(300), {}}, {.repeat_user = true});
  base::Error err = ReadError(cloud);
  EXPECT_TRUE(base::Is(err, ErrInvalidSnapshot));
  EXPECT_FALSE(base::Is(err, ErrNextcloud));
  EXPECT_EQ(err.Text(), "invalid directory snapshot: person id \"u00199\" listed twice");
}

TEST(NextcloudTest, DataThatDoesNotDecodeFailsUnwrapped) {
  Fixture fixture;
  fixture.users.push_back({{"id", "a"}, {"enabled", "yes"}});
  FakeNextcloud cloud(fixture);
  base::Error err = ReadError(cloud);
  EXPECT_FALSE(base::Is(err, ErrNextcloud));
  EXPECT_EQ(err.Text(), "decoding the answer of " + std::string(kUsersPath) +
                            ": cannot read a text as a user's \"enabled\"");
}

TEST(NextcloudTest, PagesThatNeverEndStopAtTheBound) {
  FakeNextcloud cloud({}, {.endless = true});
  base::Result<Snapshot> got = cloud.Reader(1000).Read({});
  ASSERT_FALSE(got.ok());
  EXPECT_TRUE(base::Is(got.error(), ErrNextcloud));
  EXPECT_EQ(got.error().Text(), "nextcloud: more than 100000 people");
  EXPECT_EQ(cloud.UserOffsets().size(), 101u);
  EXPECT_EQ(cloud.Requests().size(), 101u);
}

TEST(NextcloudTest, CancellingEndsTheReadAtOnce) {
  FakeNextcloud cloud({NumberedUsers(3), {}}, {.hold_users = true});
  std::stop_source stop;
  std::optional<base::Result<Snapshot>> got;
  std::thread reading([&] { got = cloud.Reader().Read({stop.get_token()}); });
  cloud.AwaitRequests(1);
  stop.request_stop();
  reading.join();
  ASSERT_FALSE(got->ok());
  EXPECT_TRUE(base::Is(got->error(), ErrNextcloud));
  EXPECT_TRUE(base::Is(got->error(), base::ErrContextCanceled));
  EXPECT_EQ(got->error().Text(), "nextcloud: context canceled");
  EXPECT_EQ(cloud.Requests().size(), 1u);
}

TEST(NextcloudTest, AddressesRefusedBeforeARequest) {
  FakeNextcloud cloud({NumberedUsers(3), {}});
  const std::string port = cloud.URL().substr(cloud.URL().rfind(':'));
  const std::string kHttps =
      "the address must begin with https:// (an app password goes with every request)";
  struct Case {
    std::string url, want;  // after "nextcloud: "
  } cases[] = {
      {"", "no base URL"},
      {"///", "no base URL"},
      {"http://cloud.example.org", kHttps},
      {"cloud.example.org", kHttps},
      {"ftp://127.0.0.1" + port, kHttps},
      // The loopback, but not in a form taken as one: refused, and nothing reaches the fake.
      {"http://[::ffff:127.0.0.1]" + port, kHttps},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    Nextcloud reader = cloud.Reader();
    reader.base_url = c.url;
    base::Result<Snapshot> got = reader.Read({});
    ASSERT_FALSE(got.ok());
    EXPECT_TRUE(base::Is(got.error(), ErrNextcloud));
    EXPECT_EQ(got.error().Text(), "nextcloud: " + c.want);
  }
  EXPECT_TRUE(cloud.Requests().empty());
  Nextcloud trailing = cloud.Reader();
  trailing.base_url += "//";
  EXPECT_TRUE(trailing.Read({}).ok());
}

}  // namespace
}  // namespace tavry::directory
