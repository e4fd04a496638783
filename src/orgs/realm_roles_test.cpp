/*
 * Runs SetRealmRole against a ManagedOrg and compares what the service lists, what the people
 * document holds and which generation the owner's entry is at. The fixture's helpers read these
 * anew on each call, because the changes under test move them. People come in through JoinSettled,
 * so that they have a member id and a place in the document, except where a test needs someone who
 * has not joined.
 */
#include "orgs/realm_roles.h"

#include <gtest/gtest.h>

#include <string>

#include "orgs/chain_publish.h"
#include "orgs/invite_to_realm.h"
#include "orgs/org_people_test_util.h"
#include "orgs/realm_role_names.h"
#include "orgs/realm_vault_grants.h"

namespace tavry::orgs {
namespace {

class RealmRolesTest : public ::testing::Test {
 protected:
  base::Result<void> Set(const std::string& invite, const std::string& role) {
    return SetRealmRole(*org_.acme.person, org_.acme.root(), "acme", invite, role);
  }
  Joined Settled(const std::string& role, const std::string& kind = "") {
    return JoinSettled(org_, role, kind);
  }
  size_t RoleCalls() {
    size_t n = 0;
    for (const auto& seen : org_.hub.Requests()) {
      // The length test comes first because size() - 5 would wrap around for a target shorter than
      // the suffix.
      n += seen.target.size() > 5 && seen.target.substr(seen.target.size() - 5) == "/role";
    }
    return n;
  }
  std::string ServiceRole(const std::string& member) {
    auto list = OwnerHub(org_).Members();
    EXPECT_TRUE(list.ok());
    // A failed read gives an empty role, which matches none of the roles the tests expect, instead
    // of reading a list that is not there.
    if (!list.ok()) return "";
    for (const auto& m : list->members) {
      if (m.id == member) return m.role;
    }
    return "";
  }
  RealmDocument Doc() { return *org_.Current().ReadDoc(); }

  ManagedOrg org_;
};

TEST_F(RealmRolesTest, RefusalsAndNoOpsAskTheServiceNothing) {
  RealmInviteRequest req;
  req.name = "Una";
  const std::string unjoined =
      InviteToRealm(*org_.acme.person, org_.acme.root(), "acme", req)->invite;
  const std::string gone = Settled("member").invite;
  auto removed = org_.manager.EditDoc([&](RealmDocument& doc) {
    vsync::RealmPerson p = doc.Person(gone);
    p.removed_at = 1;
    doc.Put(p);
    return true;
  });
  ASSERT_TRUE(removed.ok());
  const std::string bot = Settled("admin", "service").invite;
  const std::string same = Settled("admin").invite;
  // The acting person's own invitation becomes "mine", which no one in the document holds; the
  // own-role refusal has to come before the lookup that would answer kPersonNotOnPlan.
  auto mine =
      identity::UpdatePersonSet(*org_.acme.person, org_.acme.root(), [](vsync::PersonSet& set) {
        vsync::Membership m = *vsync::MembershipOf(set.memberships, "acme");
        m.invite = "mine";
        m.updated_at = reconcile::StampAfter(m.updated_at);
        set.PutMembership(m);
        return true;
      });
  ASSERT_TRUE(mine.ok());
  // Taken after all the setup, so that the comparison at the end covers the Set calls alone.
  const RealmDocument before = Doc();
  struct Case {
    std::string invite, role, err;
  } cases[] = {
      {same, "service", "no such role \"service\""},
      {same, "", "no such role \"\""},
      {"mine", "member", kOwnRole},
      {"nobody", "member", kPersonNotOnPlan},
      {same, "admin", ""},
      {gone, "admin", ""},
      {bot, "owner", kServiceNeverOwner},
      {unjoined, "admin", kNotJoinedYet},
  };
  for (const Case& c : cases) {
    auto set = Set(c.invite, c.role);
    EXPECT_EQ(set.ok() ? "" : set.error().Text(), c.err) << c.invite << " " << c.role;
  }
  EXPECT_EQ(RoleCalls(), 0u);
  EXPECT_EQ(Doc().doc.people, before.doc.people);
}

TEST_F(RealmRolesTest, TakingARoleAwayMovesThePlanOnAndGivingOneDoesNot) {
  // The cases build on each other: bea goes member, admin, member, owner, and cy goes from owner
  // to admin in between, so their order matters.
  Joined bea = Settled("member"), cy = Settled("owner");
  // A rotation refuses while the home node has no chain, so the first one has to be published
  // here.
  auto published = PublishRealmChain(*org_.acme.person, org_.acme.root(), org_.acme.membership);
  ASSERT_TRUE(published.ok()) << published.error().Text();
  // Opened again on each call, since the rotations change both the document and the generation the
  // owner holds.
  auto envelopes = [&] { return OpenOwners(org_.Current(), Doc().doc.owners)->enveloped; };
  ASSERT_EQ(envelopes().count(cy.invite), 1u);
  struct Case {
    const Joined* who;
    const char* role;
    bool rotates;
  } cases[] = {
      {&bea, "admin", false}, {&cy, "admin", true}, {&bea, "member", true}, {&bea, "owner", false}};
  for (const Case& c : cases) {
    // Read inside the loop because the expected step is relative: the four cases together move the
    // plan by two generations.
    const uint32_t gen = org_.Entry().gen;
    ASSERT_TRUE(Set(c.who->invite, c.role).ok()) << c.role;
    EXPECT_EQ(ServiceRole(c.who->member), c.role);
    EXPECT_EQ(Doc().doc.people.at(c.who->invite).role, c.role);
    EXPECT_EQ(org_.Entry().gen, gen + (c.rotates ? 1 : 0)) << c.role;
  }
  // No longer an owner: nothing handed any more; a new owner is handed the generation at once.
  EXPECT_EQ(envelopes().count(cy.invite), 0u);
  EXPECT_EQ(envelopes().count(bea.invite), 1u);
}

TEST_F(RealmRolesTest, AnAdminCannotChangeRoles) {
  TestPerson ann;
  MakeAdmin(org_, ann);
  Joined bea = Settled("member");
  auto set = SetRealmRole(*ann.person, ann.root(), "acme", bea.invite, "admin");
  EXPECT_EQ(set.ok() ? "" : set.error().Text(), kOwnerOnlyText);
  EXPECT_EQ(RoleCalls(), 0u);
  EXPECT_EQ(ServiceRole(bea.member), "member");
}

}  // namespace
}  // namespace tavry::orgs
