// The chain upkeep of one membership against dev nodes in this process: what it leaves alone,
// the pin step every member runs, and an owner's owed rotation.
#include "orgs/realm_chain_upkeep.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "orgs/chain_publish.h"
#include "orgs/membership_upkeep.h"
#include "orgs/org_people_test_util.h"
#include "orgs/realm_rotation.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::orgs {
namespace {

vsync::Membership Settled(TestPerson& who, const vsync::Membership& m) {
  return SettleRealmChain(*who.person, who.root(), m);
}

TEST(RealmChainUpkeep, MembershipsWithNothingToPinAreLeftAloneWithNoNodeAsked) {
  ManagedOrg org;
  struct Case {
    const char* name;
    std::function<void(vsync::Membership&)> change;
  } cases[] = {
      {"ended", [](vsync::Membership& m) { m.ended_at = 1; }},
      {"a 31-byte key", [](vsync::Membership& m) { m.realm_pub.pop_back(); }},
      {"no home address", [](vsync::Membership& m) { m.home.addr.clear(); }},
  };
  for (const Case& c : cases) {
    vsync::Membership m = org.acme.membership;
    c.change(m);
    const uint64_t asked = org.node->counters().BucketRequests();
    EXPECT_EQ(Settled(org.acme, m), m) << c.name;
    EXPECT_EQ(org.node->counters().BucketRequests(), asked) << c.name;
  }
}

// A member reads only the chain, and pins its head with its tag key; a pin at the head already
// changes and logs nothing; a home node that serves less than the pin is refused.
TEST(RealmChainUpkeep, AMemberOnlyPinsTheChainAndNeverGoesBack) {
  ManagedOrg org;
  ASSERT_TRUE(PublishRealmChain(*org.acme.person, org.acme.root(), org.acme.membership).ok());
  ASSERT_TRUE(RotateRealm(*org.acme.person, org.acme.root(), "acme").ok());
  TestPerson bea;
  const vsync::Membership member = JoinedMembership(org, JoinAt(org, "member"), "member");
  const devnode::Counters& asked = org.node->counters();
  const uint64_t all = asked.BucketRequests(), reads = asked.BucketRequests("list-chain-get");

  reconcile::LogCapture log;
  const vsync::Membership pinned = Settled(bea, member);
  ASSERT_TRUE(pinned.chain.has_value());
  EXPECT_EQ(pinned.chain->gen, 1u);
  EXPECT_EQ(pinned.tag_key, org.Current().realm()->TagKey().pub);
  EXPECT_GT(pinned.updated_at, member.updated_at);
  EXPECT_NE(log.Text().find("[sync] realm: Owner of acme's plan is at generation 1"),
            std::string::npos);
  EXPECT_EQ(asked.BucketRequests() - all, asked.BucketRequests("list-chain-get") - reads)
      << "a member asks for nothing but the chain";

  const std::string before = log.Text();
  EXPECT_EQ(Settled(bea, pinned), pinned);
  EXPECT_EQ(log.Text(), before);

  // The node serves generation 0 alone, as a node that lost or hides the rotation would.
  org.node->lists().ServeChain(std::vector<gob::Bytes>{org.node->lists().Chain(member.list)[0]});
  EXPECT_EQ(Settled(bea, pinned), pinned);
  EXPECT_NE(log.Text().find("'s plan's chain: " + member.home.addr +
                            "'s chain stops at generation 0 and the realm is at 1"),
            std::string::npos)
      << log.Text();
}

// A rotation that failed after a change that asked for one is owed until the owner's upkeep
// rotates; then it is no longer owed.
TEST(RealmChainUpkeep, AnOwedRotationIsMadeByTheOwnersUpkeep) {
  ManagedOrg org;
  RotateRealmAfter(*org.acme.person, org.acme.root(), "acme", "a removal");  // no chain yet
  ASSERT_TRUE(RotationOwed(org.acme.root(), "acme"));
  const vsync::Membership pinned = Settled(org.acme, org.acme.membership);
  EXPECT_EQ(org.Entry().gen, 1u);
  EXPECT_FALSE(RotationOwed(org.acme.root(), "acme"));
  ASSERT_TRUE(pinned.chain.has_value());
  EXPECT_EQ(pinned.chain->gen, 1u);
  Settled(org.acme, pinned);
  EXPECT_EQ(org.Entry().gen, 1u) << "nothing owed, nothing rotated";
}

// A generation left pending by a rotation that failed is owed as well, whatever this process
// remembers: the upkeep publishes it with its own seed.
TEST(RealmChainUpkeep, APendingGenerationIsResumedByTheOwnersUpkeep) {
  ManagedOrg org;
  ASSERT_TRUE(PublishRealmChain(*org.acme.person, org.acme.root(), org.acme.membership).ok());
  org.node->lists().RefuseRecords("not now");
  EXPECT_FALSE(RotateRealm(*org.acme.person, org.acme.root(), "acme").ok());
  org.node->lists().RefuseRecords("");
  const vsync::RealmEntry pending = org.Entry();
  ASSERT_EQ(pending.pending_gen, 1u);
  ASSERT_FALSE(RotationOwed(org.acme.root(), "acme"));
  Settled(org.acme, org.acme.membership);
  EXPECT_EQ(org.Entry().gen, 1u);
  EXPECT_EQ(org.Entry().seed, pending.pending_seed);
}

TEST(MembershipUpkeep, RunsEveryThreeHoursUnlessForcedForTheFolderOrForAll) {
  TestPerson p;
  EXPECT_TRUE(SettleMemberships(*p.person, p.root(), 0));
  EXPECT_FALSE(SettleMemberships(*p.person, p.root(), 1));
  ForceMembershipUpkeep(p.root());
  EXPECT_TRUE(SettleMemberships(*p.person, p.root(), 2));
  ForceMembershipUpkeep("");
  EXPECT_TRUE(SettleMemberships(*p.person, p.root(), 3));
  EXPECT_FALSE(SettleMemberships(*p.person, p.root(), 4)) << "each force is spent by one run";
  EXPECT_TRUE(SettleMemberships(*p.person, p.root(), 3 + kMembershipUpkeepEvery));
}

}  // namespace
}  // namespace tavry::orgs
