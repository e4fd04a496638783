/*
 * Runs removals against a test organisation with a membership service and a home node, and checks
 * both ends: the requests and members at the service, and the records and listed keys on the
 * document's side. Request counters show how far a refused or partial removal got. People are
 * either settled, so the document has their record, or only joined, so the removal has to find
 * them through their tag.
 */
#include "orgs/realm_removal.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "orgs/chain_publish.h"
#include "orgs/org_people_test_util.h"
#include "orgs/realm_role_names.h"

namespace tavry::orgs {
namespace {

// Each test gets its own organisation, so the request counts start afresh and people from one test
// never appear in another.
class RealmRemovalTest : public ::testing::Test {
 protected:
  base::Result<void> Remove(const std::string& member) {
    return RemoveFromRealm(*org_.acme.person, org_.acme.root(), "acme", member);
  }
  Joined Settled(const char* role) { return JoinSettled(org_, role); }
  // Counts requests over the whole life of the test, so 0 means that no removal before this point
  // reached the service.
  size_t Deletes() {
    size_t n = 0;
    for (const auto& seen : org_.hub.Requests()) n += seen.method == "DELETE";
    return n;
  }
  RealmDocument Doc() { return *org_.Current().ReadDoc(); }
  // Compares the whole public key byte for byte with each key on the node's copy of the list.
  bool Listed(devnode::Node& node, const base::Ed25519Pair& key) {
    for (const gob::Bytes& k : node.lists().Read(org_.acme.realm.ListID()).keys) {
      if (std::equal(k.begin(), k.end(), key.pub.begin(), key.pub.end())) return true;
    }
    return false;
  }
  uint64_t Puts() { return org_.node->counters().BucketRequests("list-doc-put"); }

  ManagedOrg org_;
};

TEST_F(RealmRemovalTest, ARemovedMemberLeavesTheServiceTheListAndTheirGroups) {
  Joined bea = Settled("member");
  auto grouped = org_.manager.EditDoc([&](RealmDocument& doc) {
    // "someone" must survive the removal, and the low stamp of 5 lets the later check see that the
    // group was stamped again.
    doc.doc.groups["g"] = vsync::RealmGroup{"g", "Crew", {bea.invite, "someone"}, false, 5};
    return true;
  });
  ASSERT_TRUE(grouped.ok());
  ASSERT_TRUE(PublishRealmChain(*org_.acme.person, org_.acme.root(), org_.acme.membership).ok());
  ASSERT_TRUE(Remove(bea.member).ok());
  EXPECT_EQ(OwnerHub(org_).Members()->members.size(), 1u);  // the owner alone
  const RealmDocument doc = Doc();
  const vsync::RealmPerson& p = doc.doc.people.at(bea.invite);
  EXPECT_TRUE(p.Removed());
  // The home node accepted the removal during the call, so nothing is left to carry.
  EXPECT_TRUE(p.pending.empty());
  EXPECT_FALSE(Listed(*org_.node, bea.key));
  EXPECT_EQ(doc.doc.groups.at("g").people, std::vector<std::string>{"someone"});
  EXPECT_GT(doc.doc.groups.at("g").updated_at, 5);
  EXPECT_EQ(org_.Entry().gen, 0u);  // a member held no keys
}

TEST_F(RealmRemovalTest, RemovingAnOwnerOrAdminMovesThePlanOn) {
  ASSERT_TRUE(PublishRealmChain(*org_.acme.person, org_.acme.root(), org_.acme.membership).ok());
  for (const char* role : {"admin", "owner"}) {
    Joined j = Settled(role);
    // Read after the join and again for each role, so the expected step of one is measured across
    // the removal alone.
    const uint32_t gen = org_.Entry().gen;
    ASSERT_TRUE(Remove(j.member).ok()) << role;
    EXPECT_EQ(org_.Entry().gen, gen + 1) << role;
    EXPECT_TRUE(Doc().doc.people.at(j.invite).Removed()) << role;
  }
}

TEST_F(RealmRemovalTest, OneselfIsRefusedAndAStrangerOnlyLeavesTheService) {
  auto own = Remove(org_.acme.membership.member);
  EXPECT_EQ(own.ok() ? "" : own.error().Text(), kRemoveYourself);
  // The refusal comes before the service is asked for anything.
  EXPECT_EQ(Deletes(), 0u);

  org_.hub.AddMember("acme", "stranger", "member");
  // The stranger has no record and no tag, so the removal returns before it edits the document. An
  // unchanged count of list document writes shows this.
  const uint64_t puts = Puts();
  ASSERT_TRUE(Remove("stranger").ok());
  EXPECT_EQ(Deletes(), 1u);
  EXPECT_EQ(OwnerHub(org_).Members()->members.size(), 1u);
  EXPECT_EQ(Puts(), puts);
}

TEST_F(RealmRemovalTest, AnAdminCannotRemoveAnOwnerOrAnAdmin) {
  TestPerson ann;
  MakeAdmin(org_, ann);
  // One person of each role: the admin and the owner must be refused, while the member shows that
  // an admin's removal does work.
  Joined cy = Settled("admin"), dee = Settled("owner"), eve = Settled("member");
  for (const Joined* j : {&cy, &dee}) {
    auto removed = RemoveFromRealm(*ann.person, ann.root(), "acme", j->member);
    EXPECT_EQ(removed.ok() ? "" : removed.error().Text(), kOwnerOnlyText) << j->member;
  }
  // Checked before the member is removed, since that removal sends a DELETE of its own.
  EXPECT_EQ(Deletes(), 0u);
  auto removed = RemoveFromRealm(*ann.person, ann.root(), "acme", eve.member);
  ASSERT_TRUE(removed.ok()) << removed.error().Text();
  EXPECT_TRUE(Doc().doc.people.at(eve.invite).Removed());
  EXPECT_FALSE(Listed(*org_.node, eve.key));
}

// Before the victim is settled, the forger places a tag naming the victim's member id under
// the forger's own invitation, with a key that the node lists first.
TEST_F(RealmRemovalTest, AForgedTagNamingTheVictimTakesNobodyElsesKeyOff) {
  std::unique_ptr<devnode::Node> other = devnode::Node::Start(devnode::Options{}).value();
  const vsync::NodeRef other_ref{"tcp://" + other->Addresses().front().second, 0};
  Joined victim = JoinAt(org_, "member"), forger = JoinAt(org_, "member");
  // Swapping the whole pairs before any tag is placed gives the forger the smaller public key,
  // whichever way the keys came out.
  if (forger.key.pub > victim.key.pub) std::swap(forger.key, victim.key);
  vsync::ListTag forged = TagFor(forger);
  forged.member = victim.member;
  PutTagAt(org_, *org_.node, forger.key, forged);
  vsync::ListTag real = TagFor(victim);
  // Only the real tag names the second node, so the key can leave that node only if the removal
  // took its nodes from this tag.
  real.nodes = {other_ref};
  PutTagAt(org_, *org_.node, victim.key, real);
  PutTagAt(org_, *other, victim.key, real);

  ASSERT_TRUE(Remove(victim.member).ok());
  EXPECT_FALSE(Listed(*org_.node, victim.key));
  EXPECT_FALSE(Listed(*other, victim.key));
  EXPECT_TRUE(Listed(*org_.node, forger.key));
  const RealmDocument doc = Doc();
  // The victim was never settled, so this record comes from the removal itself, filled with the
  // member id, key and nodes found through the real tag.
  ASSERT_EQ(doc.doc.people.count(victim.invite), 1u);
  EXPECT_EQ(doc.doc.people.at(victim.invite).member_key, victim.key.pub);
  EXPECT_TRUE(doc.doc.people.at(victim.invite).Removed());
  // The forged tag must not create a record under the forger's invitation either.
  EXPECT_EQ(doc.doc.people.count(forger.invite), 0u);
}

}  // namespace
}  // namespace tavry::orgs
