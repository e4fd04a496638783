/*
 * Exercises HubClient over HTTP against hubs that the tests start themselves, checking both the
 * result a caller gets and the request that arrived. The fixture gives each test its own DevHub
 * with one organisation and a client holding the owner's credential, so nothing carries over
 * between tests. FakeHub takes its place where a canned reply is needed, such as a redirect or a
 * redemption with fields missing. Several tests read the request log by position or by its last
 * entry, so the order of their calls is part of what they check.
 */
#include "hubaccount/members.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "devhub/devhub.h"
#include "hubaccount/fake_hub_test_util.h"

namespace tavry::hubaccount {
namespace {

using devhub::DevHub;
using ::testing::HasSubstr;

TEST(TrimHub, LosesBlanksAndEveryTrailingSlash) {
  // The slashes become trailing only once the two blanks after them are gone, so blanks have to be
  // trimmed first. The slash between "a" and "b" stays.
  EXPECT_EQ(TrimHub("  https://hub.example/a/b///  "), "https://hub.example/a/b");
  EXPECT_EQ(TrimHub("https://hub.example/a/b"), "https://hub.example/a/b");
  EXPECT_EQ(TrimHub(" /// "), "");
}

TEST(HubStatus, ReadsTheStatusOfTheClientsOwnTextsOnly) {
  base::Error cred = base::Error::WrapText(ErrHubCredential.Text() + ": gone", ErrHubCredential);
  EXPECT_EQ(HubStatus(cred), 401);
  // The text now begins with "leaving: ", so 401 has to come from the wrapped ErrHubCredential and
  // not from the wording.
  EXPECT_EQ(HubStatus(base::Error::Wrap("leaving: ", cred)), 401);
  EXPECT_EQ(HubStatus(base::Error::New("the hub answered 503: 503 Service Unavailable")), 503);
  // Other statuses are read from the start of the text, so a prefix hides the number; the next
  // case lacks the colon that must follow it.
  EXPECT_EQ(HubStatus(base::Error::New("joining: the hub answered 503: down")), 0);
  EXPECT_EQ(HubStatus(base::Error::New("the hub answered 503")), 0);
  EXPECT_EQ(HubStatus(base::Error::New("Connection refused")), 0);
  EXPECT_EQ(HubStatus(base::Result<void>(base::Ok())), 0);
}

class MembersTest : public ::testing::Test {
 protected:
  // Declaration order matters: owner_ is made by calling hub_, and client_ needs both the hub's
  // URL and the owner's credential.
  DevHub hub_;
  std::string owner_ = hub_.AddOrganisation("acme");
  HubClient client_{hub_.URL(), owner_};
};

TEST_F(MembersTest, TheCredentialTravelsOnlyOnV1PathsAndOnlyWhenHeld) {
  ASSERT_TRUE(client_.Members().ok());
  EXPECT_EQ(hub_.Requests().back().authorization, "Bearer " + owner_);
  (void)client_.Call("GET", "/health", nullptr, nullptr);
  // The same client still holds its credential here; "/health" lies outside "/v1/", so the header
  // is left out.
  EXPECT_EQ(hub_.Requests().back().authorization, "");
  HubClient none(hub_.URL(), "");
  (void)none.Members();
  EXPECT_EQ(hub_.Requests().back().authorization, "");
}

TEST_F(MembersTest, StatusRulesOfTheRoutes) {
  // 401 with a reason: the credential error, a colon, a blank and the reason.
  HubClient stranger(hub_.URL(), "nobody");
  auto refused = stranger.Members();
  ASSERT_FALSE(refused.ok());
  // The part after the colon is the reason the hub gave, while the wrapped error lets callers test
  // for the case without comparing text.
  EXPECT_EQ(refused.error().Text(), ErrHubCredential.Text() + ": unknown credential");
  EXPECT_TRUE(base::Is(refused.error(), ErrHubCredential));
  EXPECT_EQ(HubStatus(refused.error()), 401);
  // Leaving with a credential the hub no longer knows is done.
  EXPECT_TRUE(stranger.MemberLeave().ok());
  // 404: done for removals and withdrawals, the used-invitation error for redeeming.
  EXPECT_TRUE(client_.MemberRemove("nobody").ok());
  // Both ids are unknown to the hub, so a caller that repeats a removal or withdrawal after a lost
  // reply sees success.
  EXPECT_TRUE(client_.InviteWithdraw("nothing").ok());
  // Someone redeeming an invitation holds no credential yet, hence the client with an empty one.
  auto used = HubClient(hub_.URL(), "").MemberRedeem("no such secret");
  ASSERT_FALSE(used.ok());
  EXPECT_TRUE(base::Is(used.error(), ErrUsedInvitation));
  // Another refusal: the service's reason.
  auto role = client_.MemberRole("owner-acme", "");
  ASSERT_FALSE(role.ok());
  EXPECT_EQ(role.error().Text(), "the hub answered 400: a role is needed");
  EXPECT_EQ(HubStatus(role.error()), 400);
}

TEST_F(MembersTest, TheHubsSwitches) {
  hub_.SetFault(DevHub::Fault::kUnavailable);
  auto down = client_.Members();
  ASSERT_FALSE(down.ok());
  // This reply carries no "error", so the reason falls back to the status line and the number
  // appears twice.
  EXPECT_EQ(down.error().Text(), "the hub answered 503: 503 Service Unavailable");
  EXPECT_EQ(HubStatus(down.error()), 503);

  hub_.SetFault(DevHub::Fault::kNoContent);
  HubClient::Json reply;
  // A 2xx reply without a body fails only when the caller asked for decoded JSON; with a null
  // reply pointer the same answer is a success.
  EXPECT_FALSE(client_.Call("GET", "/v1/members", nullptr, &reply).ok());
  EXPECT_TRUE(client_.Call("GET", "/v1/members", nullptr, nullptr).ok());

  hub_.SetFault(DevHub::Fault::kOversize);
  EXPECT_FALSE(client_.Members().ok());  // cut at 4 MiB, so no JSON

  hub_.SetFault(DevHub::Fault::kRefuseAll);
  auto refused = client_.Members();
  ASSERT_FALSE(refused.ok());
  // Even the owner's valid credential is turned down under this fault, and the hub's own reason
  // follows the colon.
  EXPECT_EQ(refused.error().Text(), ErrHubCredential.Text() + ": credentials are refused");
}

TEST_F(MembersTest, InvitationsRolesRemovalsAndTheList) {
  auto plain = client_.MemberInviteDefault();
  ASSERT_TRUE(plain.ok()) << plain.error().Text();
  // An empty object leaves both the lifetime and the role to the service.
  EXPECT_EQ(hub_.Requests().back().body, "{}");
  auto admin = client_.MemberInviteAs(3, "admin");
  ASSERT_TRUE(admin.ok());
  // The exact text can be compared because ordered_json keeps keys in insertion order, "days"
  // before "role".
  EXPECT_EQ(hub_.Requests().back().body, R"({"days":3,"role":"admin"})");
  auto joined = HubClient(hub_.URL(), "").MemberRedeem(admin->secret);
  ASSERT_TRUE(joined.ok()) << joined.error().Text();
  EXPECT_EQ(joined->customer, "acme");
  // The secret worked one call earlier; an invitation can be redeemed once.
  EXPECT_FALSE(HubClient(hub_.URL(), "").MemberRedeem(admin->secret).ok());

  auto list = client_.Members();
  ASSERT_TRUE(list.ok()) << list.error().Text();
  // The two members are the owner and the one who just joined. The redeemed admin invitation has
  // left the open ones, so only the default one remains.
  ASSERT_EQ(list->members.size(), 2u);
  ASSERT_EQ(list->invites.size(), 1u);
  EXPECT_EQ(list->invites[0].id, plain->id);
  auto role = client_.MemberRole(joined->member, "member");
  ASSERT_TRUE(role.ok());
  EXPECT_EQ(*role, "member");
  EXPECT_TRUE(client_.InviteWithdraw(plain->id).ok());
  EXPECT_TRUE(client_.MemberRemove(joined->member).ok());
  // The second removal finds nobody and still succeeds, because 404 counts as done.
  EXPECT_TRUE(client_.MemberRemove(joined->member).ok());
  EXPECT_EQ(client_.Members()->members.size(), 1u);
}

TEST_F(MembersTest, AnIdStaysOneSegmentOfItsRoute) {
  // Sent raw, these ids would change the route: the first adds path segments, the second starts a
  // query, and the third could be decoded into a slash.
  for (std::string id : {"a/../b", "x?y", "%2F"}) {
    hub_.AddMember("acme", id, "member");
    ASSERT_TRUE(client_.MemberRemove(id).ok()) << id;
    auto list = client_.Members();
    ASSERT_TRUE(list.ok());
    // A successful removal proves little by itself, since a wrongly encoded id would get a 404
    // that counts as done. The list shows that the member is really gone.
    for (const MemberEntry& m : list->members) EXPECT_NE(m.id, id);
  }
  std::vector<DevHub::Seen> seen = hub_.Requests();
  // Each pass sends a removal and then a list, so the removals sit at 0, 2 and 4; AddMember leaves
  // no entry in the log.
  EXPECT_EQ(seen[0].target, "/v1/members/a%2F..%2Fb");
  EXPECT_EQ(seen[2].target, "/v1/members/x%3Fy");
  // The percent sign is itself encoded as "%25", so "%2F" becomes "%252F" and decodes back to the
  // literal id.
  EXPECT_EQ(seen[4].target, "/v1/members/%252F");
}

TEST_F(MembersTest, ASecretThatIsNoTextIsRefusedBeforeAnythingIsSent) {
  size_t before = hub_.Requests().size();
  // Neither byte can occur in UTF-8, so the secret cannot be written as a JSON string.
  auto refused = HubClient(hub_.URL(), "").MemberRedeem("\xff\xfe");
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error().Text(), HasSubstr("encoding the request to the hub"));
  EXPECT_EQ(hub_.Requests().size(), before);
}

TEST_F(MembersTest, ARedirectIsTheHubsAnswerAndTheCredentialGoesNowhereElse) {
  hubtest::FakeHub moved;
  // The redirect points at a hub that knows this credential, so a client that followed it would
  // get a list and the test would fail.
  moved.Answer(302, "", hub_.URL() + "/v1/members");
  auto list = HubClient(moved.URL(), owner_).Members();
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().Text(), "the hub answered 302: 302 Found");
  EXPECT_EQ(HubStatus(list.error()), 302);
  EXPECT_TRUE(hub_.Requests().empty());
}

// Waits out the whole 30-second limit of a request: a hub that never answers must not hold its
// caller longer, and the hub still stops with the request unanswered.
TEST_F(MembersTest, AnAnswerHeldPastTheLimitIsATransportFailure) {
  hub_.SetFault(DevHub::Fault::kHold);
  auto start = std::chrono::steady_clock::now();
  auto held = client_.Members();
  ASSERT_FALSE(held.ok());
  // One second below the limit leaves room for timer differences while still showing that the
  // client waited.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::seconds(29));
  // No status line arrived, so there is no status to report, and callers can tell this from a
  // refusal.
  EXPECT_EQ(HubStatus(held.error()), 0);
  EXPECT_THAT(held.error().Text(), ::testing::Not(HasSubstr("the hub answered")));
}

TEST(MembersHub, ARedemptionWithoutCredentialOrMemberIsRefused) {
  // The replies lack the credential, the member id and both in turn, so checking just one of the
  // two fields would let a case through.
  for (const char* reply : {R"({"member":"m1","me":{"customer":"acme"}})",
                            R"({"credential":"c1","me":{"customer":"acme"}})", "{}"}) {
    hubtest::FakeHub hub;
    hub.Answer(200, reply);
    auto joined = HubClient(hub.URL(), "").MemberRedeem("s");
    ASSERT_FALSE(joined.ok()) << reply;
    EXPECT_TRUE(base::Is(joined.error(), ErrRedeemedNothing)) << reply;
  }
}

TEST(MembersHub, OnlyHttpsOrALoopbackHostIsCalled) {
  // Redeeming sends no credential, yet plain http to a remote host is refused, because the reply
  // would carry one.
  auto far = HubClient("http://hub.example", "").MemberRedeem("s");
  ASSERT_FALSE(far.ok());
  EXPECT_EQ(far.error().Text(), "the plan's hub http://hub.example is not reached over https");
  // Loopback passes the address rule, so the call gets as far as connecting and, with nothing
  // listening on that port, fails without a status.
  auto refused = HubClient("http://127.0.0.1:1", "").Members();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(HubStatus(refused.error()), 0);
  EXPECT_THAT(refused.error().Text(), ::testing::Not(HasSubstr("the hub answered")));
}

}  // namespace
}  // namespace tavry::hubaccount
