#include "orgs/realm_settle.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "devhub/devhub.h"
#include "devnode/node.h"
#include "hubaccount/members.h"
#include "identity/person_lock.h"
#include "orgs/join_watch.h"
#include "orgs/member_key.h"
#include "orgs/membership_upkeep.h"
#include "orgs/owned_org_test_util.h"
#include "orgs/person_cache.h"
#include "orgs/realm_admins.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/realm/member_keys.h"
#include "vsync/realm/owner_envelope.h"
#include "vsync/realm/realm_doc_seal.h"

namespace tavry::orgs {
namespace {

using hubaccount::HubClient;

// Somebody who took up an invitation of the organisation and placed a tag at its home node.
struct Joiner {
  std::string invite;
  std::string member;
  base::Ed25519Pair key = base::Ed25519Random();
};

class RealmSettleTest : public ::testing::Test {
 protected:
  RealmSettleTest() {
    auto node = devnode::Node::Start(devnode::Options{});
    EXPECT_TRUE(node.ok());
    node_ = std::move(*node);
    acme_ = std::make_unique<OwnedOrg>(
        hub_, "acme", vsync::NodeRef{"tcp://" + node_->Addresses().front().second, 0});
  }
  HubClient Owner() const { return HubClient(hub_.URL(), acme_->membership.credential); }
  Joiner Invited(std::string_view role) {
    auto made = Owner().MemberInviteAs(0, role);
    EXPECT_TRUE(made.ok());
    auto redeemed = HubClient(hub_.URL(), "").MemberRedeem(made->secret);
    EXPECT_TRUE(redeemed.ok());
    return Joiner{made->id, redeemed->member};
  }
  // Places a tag for `key` naming `invite`, `member` and `user`.
  void Tag(const base::Ed25519Pair& key, const std::string& invite, const std::string& member,
           const std::string& user) {
    vsync::ListTag tag;
    tag.invite = invite;
    tag.member = member;
    tag.user = user;
    tag.box[0] = 7;
    auto sealed = vsync::SealListTag(acme_->realm.TagKey().pub, tag);
    ASSERT_TRUE(sealed.ok());
    ASSERT_TRUE(node_->lists().Join(acme_->realm.ListID(), key.pub, *sealed).ok());
  }
  base::Result<void> Settle() {
    return SettleRealmPeople(*acme_->person, acme_->root(), acme_->membership);
  }
  RealmDocument Doc() {
    auto m = RealmManager::Of(*acme_->person, acme_->root(), "acme");
    EXPECT_TRUE(m.ok());
    auto doc = m->ReadDoc();
    EXPECT_TRUE(doc.ok());
    return *doc;
  }
  uint64_t Puts() const { return node_->counters().BucketRequests("list-doc-put"); }

  std::unique_ptr<devnode::Node> node_;
  devhub::DevHub hub_;
  std::unique_ptr<OwnedOrg> acme_;
};

// A join recorded, settled again with nothing new, then the member's departure carried to the
// list.
TEST_F(RealmSettleTest, AJoinIsRecordedOnceAndADepartureIsCarriedToTheList) {
  Joiner bea = Invited("member");
  Tag(bea.key, bea.invite, bea.member, "u-bea");
  const uint64_t joins = RealmJoins();
  ASSERT_TRUE(Settle().ok());
  EXPECT_EQ(RealmJoins(), joins + 1);
  vsync::RealmPerson got = Doc().doc.people.at(bea.invite);
  EXPECT_EQ(got.member, bea.member);
  EXPECT_EQ(got.member_key, bea.key.pub);
  EXPECT_EQ(got.user, "u-bea");
  EXPECT_EQ(got.role, "member");
  EXPECT_EQ(got.box[0], 7);
  EXPECT_EQ(got.nodes, std::vector<vsync::NodeRef>{acme_->membership.home});

  const uint64_t puts = Puts();
  ASSERT_TRUE(Settle().ok());
  EXPECT_EQ(Puts(), puts);  // nothing new: nothing written
  EXPECT_EQ(RealmJoins(), joins + 1);

  ASSERT_TRUE(Owner().MemberRemove(bea.member).ok());
  ASSERT_TRUE(Settle().ok());
  vsync::RealmPerson gone = Doc().doc.people.at(bea.invite);
  EXPECT_NE(gone.removed_at, 0);
  EXPECT_TRUE(gone.pending.empty());
  EXPECT_TRUE(node_->lists().Read(acme_->realm.ListID()).keys.empty());
  ASSERT_TRUE(Settle().ok());
  EXPECT_EQ(Doc().doc.people.at(bea.invite).removed_at, gone.removed_at);  // once
}

// Tags are only claims: one the service does not bear out, or one with another key for a
// record that holds one, changes nothing.
TEST_F(RealmSettleTest, ATagTheServiceDoesNotBearOutChangesNoRecord) {
  Joiner bea = Invited("admin"), dee = Invited("admin");  // Dee has not taken hers up yet
  Joiner forger = Invited("member");
  Tag(bea.key, bea.invite, bea.member, "u-bea");
  ASSERT_TRUE(Settle().ok());
  auto m = RealmManager::Of(*acme_->person, acme_->root(), "acme");
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(m->EditDoc([&](RealmDocument& doc) {
                 for (const Joiner* admin : {&bea, &dee}) {
                   vsync::RealmPerson p = doc.Person(admin->invite);
                   p.role = "admin";
                   doc.Put(p);
                 }
                 return true;
               }).ok());
  ASSERT_TRUE(Settle().ok());  // Bea's grant waits at her key
  ASSERT_FALSE(node_->lists().Mine(acme_->realm.ListID(), bea.key.pub).grant.empty());
  const RealmDocument before = Doc();
  struct Case {
    const char* name;
    std::string invite, member;
  } cases[] = {
      {"the admin's invitation with the forger's member id", bea.invite, forger.member},
      {"an admin's invitation not taken up, with the forger's member id", dee.invite,
       forger.member},
      {"the admin's invitation and member id with another key", bea.invite, bea.member},
      {"an invitation the service does not know", "nobody", forger.member},
      {"the owner's member id", bea.invite, acme_->membership.member},
  };
  for (const Case& c : cases) {
    Tag(forger.key, c.invite, c.member, "u-forger");
    ASSERT_TRUE(Settle().ok()) << c.name;
    RealmDocument after = Doc();
    EXPECT_EQ(after.doc.people, before.doc.people) << c.name;
    // Nothing sealed to her: neither an admin's grant nor an owner's envelope waits at her key.
    EXPECT_TRUE(node_->lists().Mine(acme_->realm.ListID(), forger.key.pub).grant.empty()) << c.name;
  }
}

// The owners' part keeps the keys of everyone the service lists as owner, whatever role the
// document gives them.
TEST_F(RealmSettleTest, TheOwnersPartFollowsTheServicesOwners) {
  Joiner cy = Invited("owner");
  Tag(cy.key, cy.invite, cy.member, "u-cy");
  auto m = RealmManager::Of(*acme_->person, acme_->root(), "acme");
  ASSERT_TRUE(m.ok());
  auto owners = [&] { return OpenOwners(*m, Doc().doc.owners)->owners; };
  ASSERT_TRUE(Settle().ok());
  ASSERT_EQ(owners().count(cy.invite), 1u);
  EXPECT_EQ(owners().at(cy.invite).member_key, cy.key.pub);
  EXPECT_EQ(owners().at(cy.invite).box[0], 7);
  ASSERT_TRUE(Owner().MemberRole(cy.member, "member").ok());
  ASSERT_TRUE(Settle().ok());
  EXPECT_TRUE(owners().empty());
}

// An invitation made here settles at the next look without a read of its own; once the join is
// recorded nothing is awaited and nothing more is looked at.
TEST_F(RealmSettleTest, TheJoinWatchSettlesAnArmedOrganisationAndThenRests) {
  Joiner bea = Invited("member");
  Tag(bea.key, bea.invite, bea.member, "u-bea");
  auto reads = [&] { return node_->counters().BucketRequests("list-read"); };
  WatchRealmJoins("acme");
  LookForRealmJoins(*acme_->person, acme_->root(), base::NowUnixMillis());
  EXPECT_EQ(reads(), 1u);  // the settling's own
  EXPECT_EQ(Doc().doc.people.at(bea.invite).user, "u-bea");
  EXPECT_FALSE(RealmJoinsAwaited("acme").second);
  LookForRealmJoins(*acme_->person, acme_->root(), base::NowUnixMillis() + kJoinLookOlder);
  EXPECT_EQ(reads(), 1u);
}

// An admin who joined is protected and granted; the grant is renewed only near its end; once
// demoted it is unmade, unprotected and the people re-keyed past its grant.
TEST_F(RealmSettleTest, AdminsAreProtectedGrantedRenewedAndUnmade) {
  Joiner bea = Invited("admin");
  TestPerson bea_person;
  const base::Key32 root = *RootSecret(bea_person.root());
  vsync::Membership mine;
  mine.list = acme_->realm.ListID();
  mine.home = acme_->membership.home;
  bea.key = MemberKeyOf(root, mine);
  {
    vsync::ListTag tag;
    tag.invite = bea.invite;
    tag.member = bea.member;
    tag.box = vsync::MemberBoxKey(root, mine.list).pub;
    auto sealed = vsync::SealListTag(acme_->realm.TagKey().pub, tag);
    ASSERT_TRUE(sealed.ok());
    ASSERT_TRUE(node_->lists().Join(mine.list, bea.key.pub, *sealed).ok());
  }
  auto m = RealmManager::Of(*acme_->person, acme_->root(), "acme");
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(m->EditDoc([&](RealmDocument& doc) {
                 vsync::RealmPerson p = doc.Person(bea.invite);
                 p.role = "admin";
                 doc.Put(p);
                 return true;
               }).ok());
  ASSERT_TRUE(Settle().ok());
  EXPECT_TRUE(node_->lists().IsProtected(mine.list, bea.key.pub));
  auto grant = FetchGrant(root, mine);
  ASSERT_TRUE(grant.ok()) << grant.error().Text();
  ASSERT_TRUE(grant->has_value());
  EXPECT_EQ((*grant)->gen, 1u);
  EXPECT_EQ((*grant)->doc_key, acme_->realm.DocKey(1));
  const int64_t until = (*grant)->manager_until;
  EXPECT_GE(until, base::NowUnixMillis() + kGrantLife - 60'000);

  // Bea's own manager reads the people with her grant's document key, and only that generation.
  ASSERT_TRUE(
      identity::UpdatePersonSet(*bea_person.person, bea_person.root(), [&](vsync::PersonSet& set) {
        vsync::Membership held = mine;
        held.hub = hub_.URL();
        held.org = "acme";
        held.role = "admin";
        held.credential = "c";
        held.tag_key = acme_->membership.tag_key;
        held.grant = **grant;
        held.tagged = {mine.home};
        held.updated_at = reconcile::StampAfter(0);
        set.PutMembership(held);
        return true;
      }).ok());
  auto admin = RealmManager::Of(*bea_person.person, bea_person.root(), "acme");
  ASSERT_TRUE(admin.ok()) << admin.error().Text();
  EXPECT_FALSE(admin->owner());
  EXPECT_TRUE(admin->ReadDoc().ok());
  EXPECT_EQ(admin->DocKey(1), acme_->realm.DocKey(1));
  EXPECT_EQ(admin->DocKey(2), std::nullopt);

  // 25 days left: kept; 15 days left: renewed.
  for (auto [days, renewed] : {std::pair{25, false}, std::pair{15, true}}) {
    const int64_t left_days = days;
    ASSERT_TRUE(m->EditDoc([&](RealmDocument& doc) {
                   auto part = OpenOwners(*m, doc.doc.owners);
                   EXPECT_TRUE(part.ok());
                   part->granted[bea.invite].manager_until =
                       base::NowUnixMillis() + int64_t(left_days) * 86'400'000;
                   doc.doc.owners = *vsync::SealOwnersPart(acme_->realm, *part);
                   return true;
                 }).ok());
    const uint64_t grants = node_->counters().BucketRequests("list-grant");
    ASSERT_TRUE(Settle().ok());
    EXPECT_EQ(node_->counters().BucketRequests("list-grant") - grants, renewed ? 1u : 0u)
        << left_days;
  }

  ASSERT_TRUE(m->EditDoc([&](RealmDocument& doc) {
                 doc.gen += 1;  // as a re-keying does
                 return true;
               }).ok());
  auto rekeyed = admin->ReadDoc();
  EXPECT_EQ(rekeyed.ok() ? "" : rekeyed.error().Text(), kReKeyedText);

  ASSERT_TRUE(m->EditDoc([&](RealmDocument& doc) {
                 vsync::RealmPerson p = doc.Person(bea.invite);
                 p.role = "member";
                 doc.Put(p);
                 return true;
               }).ok());
  ASSERT_TRUE(Settle().ok());
  EXPECT_FALSE(node_->lists().IsProtected(mine.list, bea.key.pub));
  EXPECT_TRUE(node_->lists().IsUnmanaged(mine.list, bea.key.pub));
  // The upkeep of Bea's own folder takes the grant's withdrawal in: she is a member again.
  EXPECT_TRUE(SettleMemberships(*bea_person.person, bea_person.root(), 0));
  EXPECT_FALSE(SettleMemberships(*bea_person.person, bea_person.root(), 1));  // 3 h
  auto held = identity::PeekPersonSetLocked(*bea_person.person, bea_person.root());
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(vsync::MembershipOf((*held)->memberships, "acme")->role, "member");
  auto none = FetchGrant(root, mine);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  RealmDocument doc = Doc();
  EXPECT_EQ(doc.gen, 3u);
  EXPECT_TRUE(OpenOwners(*m, doc.doc.owners)->granted.empty());
}

// Two admins leave in one settling, one removed from the organisation and one made a member:
// the people are re-keyed past each grant, and only the one still on the list is unprotected.
TEST_F(RealmSettleTest, TwoDeparturesReKeyTwiceAndTheRemovedAdminIsNotUnprotected) {
  Joiner bea = Invited("admin"), cy = Invited("admin");
  Tag(bea.key, bea.invite, bea.member, "u-bea");
  Tag(cy.key, cy.invite, cy.member, "u-cy");
  auto m = RealmManager::Of(*acme_->person, acme_->root(), "acme");
  ASSERT_TRUE(m.ok());
  auto set_role = [&](const Joiner& j, const char* role) {
    ASSERT_TRUE(m->EditDoc([&](RealmDocument& doc) {
                   vsync::RealmPerson p = doc.Person(j.invite);
                   p.role = role;
                   doc.Put(p);
                   return true;
                 }).ok());
  };
  ASSERT_TRUE(Settle().ok());
  set_role(bea, "admin");
  set_role(cy, "admin");
  ASSERT_TRUE(Settle().ok());
  const vsync::PubKey list = acme_->realm.ListID();
  ASSERT_TRUE(node_->lists().IsProtected(list, bea.key.pub));
  ASSERT_TRUE(node_->lists().IsProtected(list, cy.key.pub));
  ASSERT_EQ(OpenOwners(*m, Doc().doc.owners)->granted.size(), 2u);
  const uint32_t gen = Doc().gen;

  ASSERT_TRUE(Owner().MemberRemove(bea.member).ok());
  set_role(cy, "member");
  auto unprotects = [&] { return node_->counters().BucketRequests("list-unprotect"); };
  const uint64_t before = unprotects();
  ASSERT_TRUE(Settle().ok());
  RealmDocument doc = Doc();
  EXPECT_EQ(doc.gen, gen + 2);
  EXPECT_NE(doc.doc.people.at(bea.invite).removed_at, 0);
  EXPECT_EQ(unprotects() - before, 1u);  // Cy's, at the one node
  EXPECT_FALSE(node_->lists().IsProtected(list, cy.key.pub));
  EXPECT_TRUE(node_->lists().IsUnmanaged(list, bea.key.pub));
  EXPECT_TRUE(node_->lists().IsUnmanaged(list, cy.key.pub));
  EXPECT_TRUE(OpenOwners(*m, doc.doc.owners)->granted.empty());
}

// The owners' part an owner left under the organisation's previous generation opens with that
// generation's keys and is sealed again under the current one when it changes.
TEST_F(RealmSettleTest, AnOwnersPartOfThePreviousGenerationIsResealedUnderTheCurrentOne) {
  const vsync::Realm old = acme_->realm;
  auto next = old.NextGeneration();
  ASSERT_TRUE(next.ok());
  ASSERT_TRUE(identity::UpdatePersonSet(*acme_->person, acme_->root(), [&](vsync::PersonSet& set) {
                vsync::RealmEntry e = acme_->entry;
                e.seed = next->seed;
                e.gen = next->gen;
                e.names = next->names;
                e.root = next->root;
                e.prev_seed = old.seed;
                e.prev_gen = old.gen;
                e.gen_at = base::NowUnixMillis();
                return set.PutRealm(e);
              }).ok());
  auto m = RealmManager::Of(*acme_->person, acme_->root(), "acme");
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(m->prev().has_value());
  ASSERT_EQ(m->realm()->gen, next->gen);

  vsync::OwnersPart part;
  part.granted["gone"] = vsync::GrantState{1, base::NowUnixMillis() + kGrantLife};
  auto sealed = vsync::SealOwnersPart(old, part);
  ASSERT_TRUE(sealed.ok());
  ASSERT_FALSE(vsync::OpenOwnersPart(*next, *sealed).ok());
  auto opened = OpenOwners(*m, *sealed);
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_EQ(opened->granted.count("gone"), 1u);

  // An admin the document no longer holds: unmade without a node to ask, the part changed.
  RealmDocument doc;
  doc.doc.owners = *sealed;
  ASSERT_TRUE(SettleAdmins(*m, doc));
  EXPECT_EQ(doc.gen, 2u);
  auto resealed = vsync::OpenOwnersPart(*next, doc.doc.owners);
  ASSERT_TRUE(resealed.ok()) << resealed.error().Text();
  EXPECT_TRUE(resealed->granted.empty());
  EXPECT_FALSE(vsync::OpenOwnersPart(old, doc.doc.owners).ok());
}

// An owner's settling hands every other owner the service lists the current generation once;
// generation 0 leaves the register's claims as its founding made them. A record the document
// alone calls an owner's (admins write the document) gets nothing.
TEST_F(RealmSettleTest, OtherOwnersGetTheGenerationOnceAndGeneration0SignsNoClaim) {
  Joiner cy = Invited("owner");
  TestPerson cy_person;
  const base::X25519Pair box =
      vsync::MemberBoxKey(*RootSecret(cy_person.root()), acme_->realm.ListID());
  {
    vsync::ListTag tag;
    tag.invite = cy.invite;
    tag.member = cy.member;
    tag.user = "u-cy";
    tag.box = box.pub;
    auto sealed = vsync::SealListTag(acme_->realm.TagKey().pub, tag);
    ASSERT_TRUE(sealed.ok());
    ASSERT_TRUE(node_->lists().Join(acme_->realm.ListID(), cy.key.pub, *sealed).ok());
  }
  const std::string kept(32, 'a'), removed(32, 'b'), garbled = "not a vault";
  auto m = RealmManager::Of(*acme_->person, acme_->root(), "acme");
  ASSERT_TRUE(m.ok());
  const base::Ed25519Pair dee = base::Ed25519Random();
  ASSERT_TRUE(m->EditDoc([&](RealmDocument& doc) {
                 vsync::RealmPerson self_made = doc.Person("dee");
                 self_made.role = "owner";
                 self_made.member_key = dee.pub;
                 self_made.box = box.pub;
                 doc.Put(self_made);
                 for (const std::string& id : {kept, removed, garbled}) {
                   doc.doc.vaults[id].vault = id;
                 }
                 doc.doc.vaults[removed].removed = 1;
                 return true;
               }).ok());

  ASSERT_TRUE(Settle().ok());
  auto envelope = vsync::OpenOwnerEnvelope(
      node_->lists().Mine(acme_->realm.ListID(), cy.key.pub).grant, box.pub, box.priv);
  ASSERT_TRUE(envelope.ok()) << envelope.error().Text();
  EXPECT_EQ(envelope->seed, acme_->realm.seed);
  EXPECT_EQ(envelope->gen, acme_->realm.gen);
  EXPECT_TRUE(node_->lists().Mine(acme_->realm.ListID(), dee.pub).grant.empty());
  RealmDocument doc = Doc();
  EXPECT_EQ(OpenOwners(*m, doc.doc.owners)->enveloped.at(cy.invite), acme_->realm.gen);
  ASSERT_TRUE(acme_->realm.Generation0());
  for (const std::string& v : {kept, removed, garbled}) {
    EXPECT_TRUE(doc.doc.vaults.at(v).claim.empty()) << v;
  }

  const uint64_t grants = node_->counters().BucketRequests("list-grant"), puts = Puts();
  ASSERT_TRUE(Settle().ok());
  EXPECT_EQ(node_->counters().BucketRequests("list-grant"), grants);
  EXPECT_EQ(Puts(), puts);
}

// A second owner who holds the organisation's keys settles on their own device: their own tag
// makes their record an owner's, whatever the document said.
TEST_F(RealmSettleTest, AnOwnersOwnTagMakesTheirRecordAnOwners) {
  auto made = Owner().MemberInviteAs(0, "owner");
  ASSERT_TRUE(made.ok());
  auto redeemed = HubClient(hub_.URL(), "").MemberRedeem(made->secret);
  ASSERT_TRUE(redeemed.ok());
  TestPerson cy;
  vsync::Membership mine = acme_->membership;
  mine.invite = made->id;
  mine.member = redeemed->member;
  mine.credential = redeemed->credential;
  ASSERT_TRUE(identity::UpdatePersonSet(*cy.person, cy.root(), [&](vsync::PersonSet& set) {
                set.PutRealm(acme_->entry);
                set.PutMembership(mine);
                return true;
              }).ok());
  const base::Ed25519Pair key = MemberKeyOf(*RootSecret(cy.root()), mine);
  Tag(key, made->id, redeemed->member, "u-cy");
  ASSERT_TRUE(SettleRealmPeople(*cy.person, cy.root(), mine).ok());
  EXPECT_EQ(Doc().doc.people.at(made->id).role, "owner");
}

}  // namespace
}  // namespace tavry::orgs
