/*
 * Runs joining and leaving against a development hub with an organisation, acme, and a separate
 * person, Bea, who is invited. Most tests make an invitation, redeem it, and then read the person
 * set back to see what was really stored. Request counts show when the hub was left alone. The
 * last two tests cover the member key and the person cache that joining relies on.
 */
#include "orgs/joining.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "atomicfile/atomicfile.h"
#include "hubaccount/fake_hub_test_util.h"
#include "hubaccount/members.h"
#include "orgs/front_entries.h"
#include "orgs/member_key.h"
#include "orgs/owned_org_test_util.h"
#include "orgs/person_cache.h"

namespace tavry::orgs {
namespace {

using devhub::DevHub;
using hubaccount::HubClient;

// Gives a default membership when the organisation is not in the set, so a missing record fails a
// comparison rather than dereferencing nothing.
vsync::Membership Held(TestPerson& p, std::string_view org) {
  auto set = PersonSnapshot(*p.person, p.root());
  EXPECT_TRUE(set.ok());
  return vsync::MembershipOf((*set)->memberships, org).value_or(vsync::Membership{});
}

class JoiningTest : public ::testing::Test {
 protected:
  // An invitation of acme's owner, with its box open until `box_until`.
  vsync::RealmInvite Invitation(std::string_view role, int64_t box_until = 0) {
    // Made at the hub for real, so each call yields a fresh secret that can be redeemed, and each
    // call also adds to the hub's requests.
    auto made = HubClient(hub_.URL(), acme_.membership.credential).MemberInviteAs(0, role);
    EXPECT_TRUE(made.ok());
    vsync::RealmInvite invite;
    // The stray slash and space give TrimHub something to remove.
    invite.hub = hub_.URL() + "/ ";
    invite.secret = made->secret;
    invite.id = made->id;
    invite.list = acme_.realm.ListID();
    invite.tag_key = acme_.membership.tag_key;
    invite.org = "acme";
    invite.box_until = box_until;
    invite.home = acme_.membership.home;
    invite.realm_pub = acme_.realm.ID();
    invite.role = std::string(role);
    invite.owner = "Ada";
    return invite;
  }
  size_t Seen() { return hub_.Requests().size(); }

  // Must stay ahead of acme_, which is built from it; members are constructed in the order
  // declared and destroyed in reverse.
  DevHub hub_;
  OwnedOrg acme_{hub_, "acme", {"127.0.0.1", 7000}};
  TestPerson bea_;
};

TEST_F(JoiningTest, AnInvitationBecomesACurrentMembership) {
  // An empty role must come out as "member", and a box_until above zero makes Joined derive the
  // box key.
  vsync::RealmInvite invite = Invitation("", 5000);
  auto m = RedeemRealmInvite(*bea_.person, bea_.root(), invite);
  ASSERT_TRUE(m.ok()) << m.error().Text();
  EXPECT_TRUE(Current(*m));
  EXPECT_EQ(m->hub, hub_.URL());  // trimmed
  EXPECT_EQ(m->role, "member");
  EXPECT_EQ(m->owner_name, "Ada");
  EXPECT_EQ(m->invite, invite.id);
  EXPECT_EQ(m->invite_until, 5000);
  // Pins the key as the SHA-256 of the secret, computed here without InviteKey.
  EXPECT_EQ(m->invite_key, base::Key32(base::Sha256Parts({base::Bytes(invite.secret)})));
  EXPECT_EQ(Held(bea_, "acme"), *m);

  // Already a member: nothing asked of the hub, the new invitation's box taken up.
  vsync::RealmInvite again = Invitation("admin", 9000);
  // Counted after the invitation is made, since making it is itself a request.
  size_t before = Seen();
  auto held = RedeemRealmInvite(*bea_.person, bea_.root(), again);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(Seen(), before);
  // The same member id shows that the second invitation was not redeemed.
  EXPECT_EQ(held->member, m->member);
  EXPECT_EQ(Held(bea_, "acme").invite_until, 9000);
  EXPECT_EQ(Held(bea_, "acme").invite_key,
            base::Key32(base::Sha256Parts({base::Bytes(again.secret)})));
}

TEST_F(JoiningTest, RejoiningAfterLeavingIsStampedAboveTheEndedRecord) {
  auto first = RedeemRealmInvite(*bea_.person, bea_.root(), Invitation("member"));
  ASSERT_TRUE(first.ok());
  ASSERT_TRUE(LeaveRealm(*bea_.person, bea_.root(), "acme").ok());
  // The ended record stays in the set, without its credential, although Memberships no longer
  // lists it.
  vsync::Membership ended = Held(bea_, "acme");
  EXPECT_TRUE(ended.Ended());
  EXPECT_TRUE(ended.credential.empty());
  EXPECT_TRUE(Memberships(*bea_.person).empty());
  // Leaving again sends nothing.
  size_t before = Seen();
  EXPECT_TRUE(LeaveRealm(*bea_.person, bea_.root(), "acme").ok());
  EXPECT_TRUE(LeaveRealm(*bea_.person, bea_.root(), "never-joined").ok());
  EXPECT_EQ(Seen(), before);

  // The ended record says it was written far ahead of this clock.
  const int64_t ahead = reconcile::StampAfter(0) + 86'400'000;
  ASSERT_TRUE(identity::UpdatePersonSet(*bea_.person, bea_.root(), [&](vsync::PersonSet& set) {
                for (auto& m : set.memberships) m.updated_at = ahead;
                return true;
              }).ok());
  auto second = RedeemRealmInvite(*bea_.person, bea_.root(), Invitation("member"));
  ASSERT_TRUE(second.ok()) << second.error().Text();
  // A new member id shows that the second invitation went to the hub, as an ended membership does
  // not count as held.
  EXPECT_NE(second->member, first->member);
  EXPECT_TRUE(Current(*second));
  EXPECT_GT(second->updated_at, ahead);
  EXPECT_EQ(Memberships(*bea_.person).size(), 1u);
}

TEST_F(JoiningTest, TheServicesAnswerDecidesTheOrganisationOnlyWhenItIsTheInvitations) {
  struct Case {
    std::string customer;
    bool joins;
  };
  // An empty customer falls back to the invitation's organisation, the same one is accepted, and a
  // different one is refused.
  for (const Case& c : {Case{"", true}, Case{"acme", true}, Case{"globex", false}}) {
    // A new person for each case: one who had already joined acme would be answered from the set
    // and never reach the fake hub.
    TestPerson carl;
    hubaccount::hubtest::FakeHub fake;
    fake.Answer(200, R"({"credential":"c","member":"m","role":"member","me":{"customer":")" +
                         c.customer + R"("}})");
    vsync::RealmInvite invite = Invitation("member");
    invite.hub = fake.URL();
    auto m = RedeemRealmInvite(*carl.person, carl.root(), invite);
    EXPECT_EQ(m.ok(), c.joins) << c.customer;
    if (m.ok()) {
      EXPECT_EQ(m->org, "acme");
    } else {
      EXPECT_TRUE(base::Is(m.error(), ErrAnotherPlan));
      EXPECT_TRUE(PersonSnapshot(*carl.person, carl.root()).value()->memberships.empty());
    }
  }
}

TEST_F(JoiningTest, RefusalsRecordNothing) {
  vsync::RealmInvite used = Invitation("member");
  // Bea spends the invitation and Carl tries it next; Bea herself would get her held membership
  // back without a request.
  ASSERT_TRUE(RedeemRealmInvite(*bea_.person, bea_.root(), used).ok());
  TestPerson carl;
  auto spent = RedeemRealmInvite(*carl.person, carl.root(), used);
  ASSERT_FALSE(spent.ok());
  EXPECT_TRUE(base::Is(spent.error(), hubaccount::ErrUsedInvitation));

  vsync::RealmInvite far = Invitation("member");
  // Plain http to a host that is not local is refused, and the error text shows the address
  // already trimmed.
  far.hub = "http://hub.example/";
  auto refused = RedeemRealmInvite(*carl.person, carl.root(), far);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), "the plan's hub http://hub.example is not reached over https");

  auto nowhere = RedeemRealmInvite(*carl.person, "", Invitation("member"));
  ASSERT_FALSE(nowhere.ok());
  EXPECT_TRUE(base::Is(nowhere.error(), ErrNoPersonSet));
  // Carl's set is checked once, after all three refusals.
  EXPECT_TRUE(PersonSnapshot(*carl.person, carl.root()).value()->memberships.empty());
}

TEST_F(JoiningTest, OwnersAreListedFirstThenByOwnersName) {
  // A copy of acme's membership serves as the template, so the added records differ only in
  // organisation, role and owner's name.
  vsync::Membership zed = acme_.membership;
  for (auto [org, role, owner] : {std::tuple{"b", "member", "Bob"},
                                  {"z", "owner", "Zed"},
                                  {"a", "admin", "Al"},
                                  {"x", "member", "Ann"}}) {
    zed.org = org;
    zed.role = role;
    zed.owner_name = owner;
    ASSERT_TRUE(PutMembership(*acme_.person, acme_.root(), zed).ok());
  }
  std::vector<std::string> order;
  for (const MembershipView& m : Memberships(*acme_.person)) order.push_back(m.customer);
  // Zed comes ahead of Al because the role outranks the name; after the owners, Al, Ann and Bob
  // follow by name.
  EXPECT_EQ(order, (std::vector<std::string>{"acme", "z", "a", "x", "b"}));
}

TEST(MemberKey, OnePerPersonAndOrganisation) {
  TestPerson one, other;
  reconcile::TestDir twin;
  // Copying user.json makes a second directory of the same person, as another device would have.
  ASSERT_TRUE(atomicfile::WriteFile(twin.root() + "/user.json",
                                    *base::ReadFile(one.root() + "/user.json"), 0600)
                  .ok());
  vsync::Membership m;
  // One byte of the list id is enough to tell organisations apart: list[0] is 1 here and 2 below,
  // and the keys must differ.
  m.list[0] = 1;
  auto a = MemberKeyOf(*RootSecret(one.root()), m);
  EXPECT_EQ(MemberKeyOf(*RootSecret(twin.root()), m).pub, a.pub);
  EXPECT_NE(MemberKeyOf(*RootSecret(other.root()), m).pub, a.pub);
  vsync::Membership n = m;
  n.list[0] = 2;
  EXPECT_NE(MemberKeyOf(*RootSecret(one.root()), n).pub, a.pub);
  EXPECT_FALSE(RootSecret(twin.root() + "/nothing").has_value());
}

TEST(PersonCache, AFileOfTheSameSizeAndTimeIsNotNoticed) {
  TestPerson p;
  vsync::Membership m;
  m.org = "first";
  m.updated_at = 1;
  ASSERT_TRUE(PutMembership(*p.person, p.root(), m).ok());
  // This read fills the cache that the rest of the test depends on.
  ASSERT_EQ(PersonSnapshot(*p.person, p.root()).value()->memberships.size(), 1u);
  const std::string path = p.root() + "/person.json";
  auto st = base::Lstat(path);
  ASSERT_TRUE(st.ok());
  // Garbage of the same size, given the same modification time.
  ASSERT_TRUE(atomicfile::WriteFile(path, std::string(st->st_size, 'x'), 0600).ok());
  timespec times[2] = {st->st_atim, st->st_mtim};
  // Restores the modification time to the nanosecond, which leaves the content as the difference
  // the cache is not expected to notice.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  auto cached = PersonSnapshot(*p.person, p.root());
  ASSERT_TRUE(cached.ok());
  // The file no longer parses, so one membership can only have come from the cache.
  EXPECT_EQ((*cached)->memberships.size(), 1u);
  // Another time is noticed, and a failed read caches nothing.
  times[1].tv_sec -= 10;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_FALSE(PersonSnapshot(*p.person, p.root()).ok());
  // Asked again to show that the first failure did not leave a set behind for later calls.
  EXPECT_FALSE(PersonSnapshot(*p.person, p.root()).ok());
}

}  // namespace
}  // namespace tavry::orgs
