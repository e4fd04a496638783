/*
 * Exercises inviting and withdrawing against a development hub and a node, comparing what the
 * three places hold: the invitations at the service, the records in the people document and the
 * inboxes at the node. The fixture supplies an organisation with its owner and manager, plus
 * helpers that read each place directly instead of trusting the returned result. Request counts
 * show what was not sent, which matters for refusals and for withdrawing twice.
 */
#include "orgs/invite_to_realm.h"

#include <gtest/gtest.h>

#include <string>

#include "base/clock.h"
#include "orgs/invite_box.h"
#include "orgs/join_watch.h"
#include "orgs/org_people_test_util.h"
#include "orgs/realm_role_names.h"
#include "orgs/realm_vault_grants.h"
#include "vsync/realm/realm_invite.h"
#include "wsconn/node_address.h"

namespace tavry::orgs {
namespace {

// Has the form of a vault id, so a test that grants on it gets past the check that refuses
// "vault".
const std::string kVault = "00112233445566778899aabbccddeeff";

// Each test gets a fresh ManagedOrg, so the request counts start anew and invitations do not carry
// over.
class InviteToRealmTest : public ::testing::Test {
 protected:
  base::Result<RealmInviteMade> Invite(const RealmInviteRequest& req) {
    return InviteToRealm(*org_.acme.person, org_.acme.root(), "acme", req);
  }
  // The invitation requests the service has seen, by body.
  std::vector<std::string> InviteBodies() {
    std::vector<std::string> out;
    for (const auto& seen : org_.hub.Requests()) {
      if (seen.method == "POST" && seen.target == "/v1/members/invite") out.push_back(seen.body);
    }
    return out;
  }
  size_t OpenInvites() { return OwnerHub(org_).Members()->invites.size(); }
  // Reads the document anew on each call; at() throws for a missing record, which fails the test.
  vsync::RealmPerson Record(const std::string& invite) {
    return org_.manager.ReadDoc()->doc.people.at(invite);
  }
  uint64_t Requests(const char* kind) { return org_.node->counters().BucketRequests(kind); }
  // Asks the node itself for the closing time; empty once the inbox is closed.
  std::optional<int64_t> BoxUntil(const vsync::PubKey& box) {
    return org_.node->lists().BoxUntil(org_.acme.realm.ListID(), box);
  }

  ManagedOrg org_;
};

// The smallest request that is accepted: a name, with role, days, grants and password left at
// their defaults.
RealmInviteRequest Named(std::string name) {
  RealmInviteRequest req;
  req.name = std::move(name);
  return req;
}

// Each case spoils one field of a request that is otherwise valid, so the error can come from that
// field alone.
TEST_F(InviteToRealmTest, RefusalsComeBeforeTheServiceIsAsked) {
  struct Case {
    const char* name;
    std::function<void(RealmInviteRequest&)> change;
    std::string err;
  } cases[] = {
      {"an empty name", [](RealmInviteRequest& r) { r.name = ""; }, kInviteNeedsName},
      {"a blank name", [](RealmInviteRequest& r) { r.name = " \t\n"; }, kInviteNeedsName},
      {"91 days", [](RealmInviteRequest& r) { r.days = 91; },
       "an invitation admits for 1 to 90 days"},
      {"-1 days", [](RealmInviteRequest& r) { r.days = -1; },
       "an invitation admits for 1 to 90 days"},
      {"a grant on no vault",
       [](RealmInviteRequest& r) {
         r.grants = {{"vault", "reader"}};
       },
       "\"vault\" is not a vault"},
      {"a grant above writing",
       [](RealmInviteRequest& r) {
         // The vault id is well formed here, which leaves the role as the reason for the refusal.
         r.grants = {{kVault, "admin"}};
       },
       kGrantRoles},
      {"a role the plan lacks", [](RealmInviteRequest& r) { r.role = "service"; },
       "no such role \"service\""},
  };
  for (const Case& c : cases) {
    RealmInviteRequest req = Named("Bea");
    c.change(req);
    auto made = Invite(req);
    // An accepted request yields "", which matches none of the expected texts, so it fails under
    // its case's name.
    EXPECT_EQ(made.ok() ? "" : made.error().Text(), c.err) << c.name;
  }
  EXPECT_TRUE(InviteBodies().empty());
}

// Follows one invitation through the service, the link, the record, the node and the join watch.
TEST_F(InviteToRealmTest, TheInvitationIsLinkedRecordedAndItsInboxOpened) {
  RealmInviteRequest req = Named("  Bea ");
  req.email = " bea@example.org\n";
  req.grants = {{kVault, "writer"}};
  req.password = "open sesame";
  req.days = 7;
  // Sets a field InviteToRealm does not fill itself, so finding it in the stored record proves the
  // callback ran before the writing.
  req.complete = [](vsync::RealmPerson& p) { p.kind = "service"; };
  const int64_t before = base::NowUnixMillis();
  auto made = Invite(req);
  ASSERT_TRUE(made.ok()) << made.error().Text();
  // The request left the role empty; the service is sent "member" spelled out.
  EXPECT_EQ(InviteBodies(), std::vector<std::string>{R"({"days":7,"role":"member"})"});

  const std::string host = wsconn::WebOrigin(org_.acme.membership.home.addr);
  // rfind from position 0 finds the text at the very start or not at all, so this tests a prefix.
  EXPECT_EQ(made->link.rfind("https://" + host + "/x/realm#", 0), 0u) << made->link;
  EXPECT_FALSE(vsync::OpenRealmInvite(made->link, "").ok());
  auto link = vsync::OpenRealmInvite(made->link, req.password);
  ASSERT_TRUE(link.ok()) << link.error().Text();
  EXPECT_EQ(link->hub, org_.hub.URL());
  EXPECT_EQ(link->id, made->invite);
  EXPECT_EQ(link->list, org_.acme.realm.ListID());
  EXPECT_EQ(link->tag_key, org_.acme.realm.TagKey().pub);
  EXPECT_EQ(link->org, "acme");
  EXPECT_EQ(link->home, org_.acme.membership.home);
  EXPECT_EQ(link->realm_pub, org_.acme.membership.realm_pub);
  EXPECT_EQ(link->role, "member");  // an empty role invites a member
  EXPECT_EQ(link->owner, "Owner of acme");

  const vsync::RealmPerson p = Record(made->invite);
  // Name and email were given with blanks around them and are stored trimmed.
  EXPECT_EQ(p.name, "Bea");
  EXPECT_EQ(p.email, "bea@example.org");
  EXPECT_EQ(p.role, "member");
  EXPECT_EQ(p.link, made->link);
  EXPECT_EQ(p.kind, "service");
  ASSERT_EQ(p.vaults.count(kVault), 1u);
  EXPECT_EQ(p.vaults.at(kVault).role, "writer");
  EXPECT_GE(p.vaults.at(kVault).at, before);
  EXPECT_GE(p.added_at, before);
  // The inbox closes when the invitation expires, within the 90 days.
  const int64_t expires = OwnerHub(org_).Members()->invites.at(0).expires_at;
  // With 7 days asked for, the service's expiry comes before the 90-day limit, and the record, the
  // link and the node must agree on it.
  EXPECT_EQ(p.invite_until, expires);
  EXPECT_EQ(link->box_until, expires);
  EXPECT_EQ(BoxUntil(p.invite_box), expires);
  EXPECT_FALSE(Unknown(p.invite_seal));
  // Inviting arms the watch as its last step.
  EXPECT_TRUE(RealmJoinsAwaited("acme").second);
}

TEST_F(InviteToRealmTest, DaysUpToNinetyAndNoneLeaveTheInboxAtMostNinetyDays) {
  for (int64_t days : {int64_t(90), int64_t(0)}) {
    RealmInviteRequest req = Named("Bea");
    req.days = days;
    ASSERT_TRUE(Invite(req).ok()) << days;
  }
  // A count of 0 is left out of the body, so the service picks the validity.
  EXPECT_EQ(InviteBodies(),
            (std::vector<std::string>{R"({"days":90,"role":"member"})", R"({"role":"member"})"}));
  // Expiries the service gives: none, or past 90 days, close the inbox at 90 days.
  for (int64_t expires : {int64_t(0), base::NowUnixMillis() + 2 * kInviteBoxLife}) {
    // Clock readings before and after the call bracket the one taken inside it, so the bounds hold
    // however long the call takes.
    const int64_t before = base::NowUnixMillis();
    InviteBox box = OpenInviteBox(org_.manager, "secret", expires);
    ASSERT_TRUE(box.opened);
    EXPECT_GE(box.until, before + kInviteBoxLife);
    EXPECT_LE(box.until, base::NowUnixMillis() + kInviteBoxLife);
  }
}

// The service has issued the invitation by the time the writing fails, so it has to be taken back.
TEST_F(InviteToRealmTest, AnInvitationThatCannotBeWrittenDownIsWithdrawn) {
  // Refuses as many writes as kMaxDocWrites, so that trying again does not get the record stored.
  org_.node->lists().RefuseDocPuts(kMaxDocWrites);
  auto made = Invite(Named("Bea"));
  ASSERT_FALSE(made.ok());
  EXPECT_EQ(made.error().Text().rfind("writing down who the invitation is for: ", 0), 0u)
      << made.error().Text();
  // One invitation was made and none is open, so it was withdrawn and not merely left unrequested.
  EXPECT_EQ(InviteBodies().size(), 1u);
  EXPECT_EQ(OpenInvites(), 0u);
  EXPECT_EQ(Requests("list-box-open"), 1u);  // the inbox stays open until it closes itself
}

TEST_F(InviteToRealmTest, AnAdminInvitesMembersOnly) {
  TestPerson ann;
  MakeAdmin(org_, ann);
  // Counted after the set-up, so that whatever MakeAdmin sent does not matter.
  const size_t asked = InviteBodies().size();
  for (const char* role : {"admin", "owner"}) {
    RealmInviteRequest req = Named("Bea");
    req.role = role;
    auto made = InviteToRealm(*ann.person, ann.root(), "acme", req);
    EXPECT_EQ(made.ok() ? "" : made.error().Text(), kOwnerOnlyText) << role;
  }
  // Both refusals came before the service was asked.
  EXPECT_EQ(InviteBodies().size(), asked);
  auto made = InviteToRealm(*ann.person, ann.root(), "acme", Named("Bea"));
  ASSERT_TRUE(made.ok()) << made.error().Text();
  auto link = vsync::OpenRealmInvite(made->link, "");
  ASSERT_TRUE(link.ok());
  // An admin's link takes this key from the membership, and it must equal the one the owner's
  // membership holds.
  EXPECT_EQ(link->tag_key, org_.acme.membership.tag_key);
  // Read through the owner's manager, which shows that the admin's record reached the shared
  // document.
  EXPECT_EQ(Record(made->invite).name, "Bea");
}

TEST_F(InviteToRealmTest, WithdrawingStampsTheRecordOnceAndClosesItsInbox) {
  auto made = Invite(Named("Bea"));
  ASSERT_TRUE(made.ok());
  // Kept from before the withdrawal, so that the same inbox can be looked up afterwards.
  const vsync::PubKey box = Record(made->invite).invite_box;
  ASSERT_TRUE(BoxUntil(box).has_value());
  ASSERT_TRUE(WithdrawRealmInvite(*org_.acme.person, org_.acme.root(), "acme", made->invite).ok());
  EXPECT_EQ(OpenInvites(), 0u);
  EXPECT_TRUE(Record(made->invite).Removed());
  EXPECT_FALSE(BoxUntil(box).has_value());

  // Already removed, or never written down: nothing written, no inbox closed.
  const std::string bare = OwnerHub(org_).MemberInviteAs(0, "")->id;
  for (const std::string& invite : {made->invite, bare}) {
    // Counts from just before the call: the withdrawal must succeed without adding a document
    // write or an inbox closing.
    const uint64_t puts = Requests("list-doc-put"), closes = Requests("list-box-close");
    ASSERT_TRUE(WithdrawRealmInvite(*org_.acme.person, org_.acme.root(), "acme", invite).ok());
    EXPECT_EQ(Requests("list-doc-put"), puts) << invite;
    EXPECT_EQ(Requests("list-box-close"), closes) << invite;
  }
  // The unrecorded invitation is gone from the service too, since that step does not depend on a
  // record.
  EXPECT_EQ(OpenInvites(), 0u);
}

}  // namespace
}  // namespace tavry::orgs
