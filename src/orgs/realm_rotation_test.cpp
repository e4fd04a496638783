// Rotating an organisation against dev nodes in this process: the refusals, the pending
// generation that survives a failed publication, and two owners rotating at once.
#include "orgs/realm_rotation.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "orgs/chain_pins.h"
#include "orgs/chain_publish.h"
#include "orgs/node_chain.h"
#include "orgs/org_people_test_util.h"
#include "orgs/owner_envelope_take.h"
#include "orgs/realm_chain_test_util.h"

namespace tavry::orgs {
namespace {

base::Result<void> Rotate(TestPerson& who) { return RotateRealm(*who.person, who.root(), "acme"); }

// Success becomes the empty string, so that a comparison with "" prints the error when it fails.
std::string Text(const base::Result<void>& r) { return r.ok() ? "" : r.error().Text(); }

void Publish(ManagedOrg& org) {
  auto published = PublishRealmChain(*org.acme.person, org.acme.root(), org.acme.membership);
  // A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_TRUE(published.ok()) << published.error().Text();
}

// Sets the owner's entry to `realm`, with nothing pending or previous.
void HoldGeneration(ManagedOrg& org, const vsync::Realm& realm) {
  // Puts the device at any generation without rotating there. Names and root still come from the
  // organisation's first keys, so the entry belongs to the same plan whatever generation `realm`
  // is.
  ASSERT_TRUE(
      identity::UpdatePersonSet(*org.acme.person, org.acme.root(), [&](vsync::PersonSet& set) {
        for (vsync::RealmEntry& e : set.realms) {
          if (e.org != "acme") continue;
          e.seed = realm.seed;
          e.gen = realm.gen;
          e.names = {org.acme.realm.ID32(), org.acme.realm.ListID()};
          e.root = org.acme.realm.seed;
        }
        return true;
      }).ok());
}

std::vector<vsync::RealmRecord> HomeChain(ManagedOrg& org) {
  return NodeChain(org.acme.membership.home, org.acme.realm.ListID()).value();
}

TEST(RealmRotation, RefusalsChangeNothing) {
  struct Case {
    const char* name;
    // Sets the organisation up; the person who rotates.
    std::function<TestPerson*(ManagedOrg&, TestPerson& admin)> setup;
    // Only the end is compared, because some messages begin with the node's address, which differs
    // from run to run.
    std::string err;  // how the error ends
    bool asks_nodes;
  } cases[] = {
      {"an admin",
       [](ManagedOrg& org, TestPerson& admin) {
         MakeAdmin(org, admin);
         return &admin;
       },
       kOnlyOwnerRotates, false},
      {"the last generation",
       [](ManagedOrg& org, TestPerson&) {
         vsync::Realm last = org.acme.realm;
         // Only the number is raised and the seed stays, as the refusal depends on the number
         // alone.
         last.gen = vsync::kLastRealmGeneration;
         HoldGeneration(org, last);
         return &org.acme;
       },
       kLastGeneration, false},
      {"no chain yet", [](ManagedOrg& org, TestPerson&) { return &org.acme; }, kNoChainYet, true},
      {"a chain at 3 while this device holds 2",
       [](ManagedOrg& org, TestPerson&) {
         // Four records run from generation 0 to 3, and realms[2] puts the device one step behind
         // the head. That is the one distance at which a pending generation could be committed;
         // with none pending, the head counts as another owner's.
         TestChain chain(org.acme.realm, 4);
         for (const gob::Bytes& r : chain.Json())
           (void)org.node->lists().PutRecord(chain.list(), r);
         HoldGeneration(org, chain.realms[2]);
         return &org.acme;
       },
       "another owner's device has moved the plan to that generation: generation 3", true},
      {"a home chain that is not the one this device pinned",
       [](ManagedOrg& org, TestPerson&) {
         // The real rotation pins generation 1. The chain served afterwards also ends at
         // generation 1, so the numbers agree and it takes the pin to tell the two apart.
         Publish(org);
         EXPECT_TRUE(Rotate(org.acme).ok());
         org.node->lists().ServeChain(TestChain(org.acme.realm, 2).Json());
         return &org.acme;
       },
       "'s chain is not the one this device holds", true},
      {"a device ahead of the chain",
       [](ManagedOrg& org, TestPerson&) {
         // Three of the four records reach the node, which then ends at generation 2 while the
         // device holds 3.
         TestChain chain(org.acme.realm, 4);
         for (const gob::Bytes& r : chain.Json(3))
           (void)org.node->lists().PutRecord(chain.list(), r);
         HoldGeneration(org, chain.realms[3]);
         return &org.acme;
       },
       kAheadOfChain, true},
  };
  for (const Case& c : cases) {
    // Each case gets its own organisation, because the setups change the entry and the node's
    // chain.
    ManagedOrg org;
    TestPerson admin;
    TestPerson* who = c.setup(org, admin);
    // The entry and the request count are taken after the setup, whose own edits and requests must
    // not count.
    const vsync::RealmEntry before = org.Entry();
    const uint64_t asked = org.node->counters().BucketRequests();
    const base::Result<void> moved = Rotate(*who);
    EXPECT_TRUE(Text(moved).ends_with(c.err)) << c.name << ": " << Text(moved);
    EXPECT_FALSE(moved.ok()) << c.name;
    // Checked both ways: the case with another owner's generation must carry ErrAnotherOwner, and
    // the others must not, since callers decide by it whether to log.
    EXPECT_EQ(!moved.ok() && base::Is(moved.error(), ErrAnotherOwner),
              c.err.starts_with(ErrAnotherOwner.Text()))
        << c.name;
    EXPECT_EQ(org.node->counters().BucketRequests() > asked, c.asks_nodes) << c.name;
    // Covers the pending fields as well: a refused rotation must not leave a generation behind for
    // the next one to publish.
    EXPECT_EQ(org.Entry(), before) << c.name;
  }
}

// Rotating chains each generation at the home node and every node of the list, carries the root
// seed on, and pins what it published.
TEST(RealmRotation, EachGenerationIsChainedEverywhereUnderTheFirstRoot) {
  ManagedOrg org;
  ChainNode other;
  // The second node has to be in the document before the rotations, which take the nodes to copy
  // to from there.
  ASSERT_TRUE(org.Current()
                  .EditDoc([&](RealmDocument& doc) {
                    doc.doc.nodes = vsync::AddNode(doc.doc.nodes, other.ref().addr, 0).first;
                    return true;
                  })
                  .ok());
  Publish(org);
  // Generation 1 takes its root from generation 0's seed and the later ones pass it on, so the
  // loop goes through both ways of RootAfter.
  for (uint32_t gen = 1; gen <= 4; ++gen) {
    ASSERT_EQ(Text(Rotate(org.acme)), "") << gen;
    const vsync::RealmEntry e = org.Entry();
    EXPECT_EQ(e.gen, gen);
    EXPECT_EQ(e.root, org.acme.realm.seed) << "from generation " << gen - 1;
    EXPECT_EQ(e.pending_gen, 0u);
    EXPECT_TRUE(e.pending_record.empty());
    const std::vector<vsync::RealmRecord> home = HomeChain(org);
    // One more than the generation, as generation 0 has a record too.
    ASSERT_EQ(home.size(), gen + 1);
    // Ties the two halves together: the seed committed in the entry yields the sign key published
    // at the head.
    EXPECT_EQ(vsync::VerifyRealmChain(home)->Head().sign, e.Realm().SignPub());
    EXPECT_EQ(NodeChain(other.ref(), org.acme.realm.ListID())->size(), gen + 1);
    EXPECT_EQ(PinOf(org.acme.realm.ID32())->gen, gen);
  }
}

// A pending generation outlives a refused publication with its seed and record, and the next
// rotation publishes exactly it; one that reached the home node before its commit failed is
// committed, not taken for another owner's.
TEST(RealmRotation, APendingGenerationIsPublishedOnceWithItsOwnSeed) {
  // The second run takes the other way through MoveOn, where the home chain is already one ahead
  // of the entry.
  for (const bool published_before_commit : {false, true}) {
    ManagedOrg org;
    Publish(org);
    // Brings the plan to generation 1, so that the refused one is 2.
    ASSERT_EQ(Text(Rotate(org.acme)), "");
    org.node->lists().RefuseRecords("not now");
    EXPECT_EQ(Text(Rotate(org.acme)),
              "publishing generation 2 at the plan's home: generation 2: devnode: not now");
    org.node->lists().RefuseRecords("");
    const vsync::RealmEntry pending = org.Entry();
    EXPECT_EQ(pending.gen, 1u);
    ASSERT_EQ(pending.pending_gen, 2u);
    ASSERT_FALSE(pending.pending_record.empty());
    // Still the records of generations 0 and 1: the refused one did not reach the node, though the
    // entry keeps it.
    EXPECT_EQ(HomeChain(org).size(), 2u);
    if (published_before_commit) {
      // Puts the stored record at the node by hand, which leaves things as they are when the
      // commit fails after publishing: chain at 2, entry at 1.
      ASSERT_TRUE(
          org.node->lists().PutRecord(org.acme.realm.ListID(), pending.pending_record).ok());
    }

    ASSERT_EQ(Text(Rotate(org.acme)), "") << published_before_commit;
    const vsync::RealmEntry e = org.Entry();
    EXPECT_EQ(e.gen, 2u);
    EXPECT_EQ(e.seed, pending.pending_seed);
    EXPECT_EQ(e.pending_gen, 0u);
    const std::vector<vsync::RealmRecord> home = HomeChain(org);
    // Three records in both runs; where the record was there already, nothing more may be added.
    ASSERT_EQ(home.size(), 3u);
    const std::string json = vsync::EncodeRealmRecord(home[2]);
    // Equal bytes show that the stored record was used and not one made again for the same number.
    EXPECT_EQ(std::vector<uint8_t>(json.begin(), json.end()), pending.pending_record);
  }
}

// Two owners rotate from the same generation at once: the home node takes one generation, the
// loser is refused, and the loser's device takes the winner's generation from its envelope.
TEST(RealmRotation, OfTwoOwnersRotatingAtOnceOneWinsAndTheOtherTakesItsGeneration) {
  ManagedOrg org;
  TestPerson o1, o2;
  MakeOwner(org, o1);
  MakeOwner(org, o2);
  Publish(org);
  // Written by the two threads and read only after the inner block, whose end joins both.
  base::Result<void> r1 = base::Ok(), r2 = base::Ok();
  {
    std::jthread a([&] { r1 = Rotate(o1); });
    std::jthread b([&] { r2 = Rotate(o2); });
  }
  // Exactly one may succeed. The loser can fail on finding the chain already longer or on having
  // its own record refused; either will do here.
  ASSERT_NE(r1.ok(), r2.ok()) << Text(r1) << " / " << Text(r2);
  TestPerson& winner = r1.ok() ? o1 : o2;
  TestPerson& loser = r1.ok() ? o2 : o1;
  const std::vector<vsync::RealmRecord> home = HomeChain(org);
  // Generation 0 and the winner's generation 1; the loser's record must not be there.
  ASSERT_EQ(home.size(), 2u);

  const vsync::Membership mine = *vsync::MembershipOf(
      identity::PeekPersonSetLocked(*loser.person, loser.root()).value()->memberships, "acme");
  ASSERT_EQ(Text(TakeOwnerEnvelope(*loser.person, loser.root(), *RootSecret(loser.root()), mine)),
            "");
  auto seed_of = [](TestPerson& p) {
    return RealmManager::Of(*p.person, p.root(), "acme")->entry();
  };
  const vsync::RealmEntry won = seed_of(winner), taken = seed_of(loser);
  EXPECT_EQ(taken.gen, 1u);
  // The number alone would also fit the loser's own pending generation; the seed shows that it
  // holds the winner's.
  EXPECT_EQ(taken.seed, won.seed);
  EXPECT_EQ(taken.pending_gen, 0u) << "the lost pending generation is dropped";
  // The loser moves on from the winner's generation.
  EXPECT_EQ(Text(Rotate(loser)), "");
  // Generation 0, the winner's 1 and the loser's 2.
  EXPECT_EQ(HomeChain(org).size(), 3u);
}

}  // namespace
}  // namespace tavry::orgs
