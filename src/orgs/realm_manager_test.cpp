/*
 * Runs RealmManager against a devnode node and a devhub hub started anew for each test, with an
 * owner of "acme" whose home is that node. Tests change the stored membership through Change and
 * then build a manager, which sees only what was stored by then. Results are checked both in the
 * returned values and at the node, through its request counters and its lists. Refusals are
 * switched on at the node to drive the retry and pending paths.
 */
#include "orgs/realm_manager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/clock.h"
#include "devhub/devhub.h"
#include "devnode/node.h"
#include "identity/person_lock.h"
#include "orgs/member_key.h"
#include "orgs/member_tag.h"
#include "orgs/owned_org_test_util.h"
#include "orgs/person_cache.h"
#include "reconcile/coordinator/person_set.h"
#include "vsync/realm/member_keys.h"

namespace tavry::orgs {
namespace {

using ::testing::HasSubstr;

// ASSERT macros need a function returning void, so a failed start is reported with EXPECT and
// answered with null.
std::unique_ptr<devnode::Node> StartNode() {
  auto node = devnode::Node::Start(devnode::Options{});
  EXPECT_TRUE(node.ok());
  return node.ok() ? std::move(*node) : nullptr;
}

vsync::NodeRef RefOf(const devnode::Node& node) {
  return {"tcp://" + node.Addresses().front().second, 0};
}

devnode::ListKey KeyOf(const vsync::PubKey& key) { return key; }

class RealmManagerTest : public ::testing::Test {
 protected:
  // Builds a manager on each call, so it reflects the membership as the last Change left it.
  RealmManager Manager() {
    auto m = RealmManager::Of(*acme_.person, acme_.root(), "acme");
    EXPECT_TRUE(m.ok()) << m.error().Text();
    return *m;
  }
  // Changes the membership as the person set holds it.
  void Change(const std::function<void(vsync::Membership&)>& change) {
    auto set = identity::PeekPersonSetLocked(*acme_.person, acme_.root());
    ASSERT_TRUE(set.ok());
    vsync::Membership m = *vsync::MembershipOf((*set)->memberships, "acme");
    // Read before the change runs, because a change may replace the whole record, stamp included.
    // The new stamp must lie past the stored one for the write to win.
    const int64_t held = m.updated_at;
    change(m);
    m.updated_at = reconcile::StampAfter(held);
    // The fixture's copy is kept in step, since tests derive the expected member key and tag from
    // it.
    acme_.membership = m;
    auto put = identity::UpdatePersonSet(*acme_.person, acme_.root(), [&](vsync::PersonSet& set) {
      set.PutMembership(m);
      return true;
    });
    ASSERT_TRUE(put.ok());
  }
  // Tells an edit that sent a write from one that answered "unchanged".
  uint64_t Puts() const { return node_->counters().BucketRequests("list-doc-put"); }

  // Declaration order matters: acme_ is built from hub_ and *node_, so both must exist first, and
  // they are destroyed after it.
  std::unique_ptr<devnode::Node> node_ = StartNode();
  devhub::DevHub hub_;
  OwnedOrg acme_{hub_, "acme", RefOf(*node_)};
};

TEST_F(RealmManagerTest, OnlyACurrentOwnerOrAdminWithAHomeNodeGetsAManager) {
  // An empty err means that a manager is expected.
  struct Case {
    const char* name;
    std::function<void(vsync::Membership&)> change;
    std::string err;
  } cases[] = {
      {"a member", [](vsync::Membership& m) { m.role = "member"; }, kNotManagerText},
      {"no credential", [](vsync::Membership& m) { m.credential.clear(); }, kNotManagerText},
      {"an admin without a grant", [](vsync::Membership& m) { m.role = "admin"; }, kNotManagerText},
      {"an admin past its grant",
       [](vsync::Membership& m) {
         // Role and grant are both in place, so only the time check in TakeAdmin can refuse: 1 is
         // a millisecond after the epoch.
         m.role = "admin";
         m.grant = vsync::RealmGrant{};
         m.grant->manager_until = 1;
       },
       kNotManagerText},
      {"another list", [](vsync::Membership& m) { m.list[0] ^= 1; },
       "this device's realm and the membership's list disagree"},
      {"the entry's home", [](vsync::Membership& m) { m.home = {}; }, ""},
      // Last: an ended record stays ended.
      {"an ended owner", [](vsync::Membership& m) { m.ended_at = 5; }, kNotManagerText},
  };
  const vsync::Membership held = acme_.membership;
  for (const Case& c : cases) {
    Change([&](vsync::Membership& m) {
      // Every case starts from the same membership, so the changes do not add up.
      m = held;
      c.change(m);
    });
    auto m = RealmManager::Of(*acme_.person, acme_.root(), "acme");
    EXPECT_EQ(m.ok() ? "" : m.error().Text(), c.err) << c.name;
    if (m.ok()) {
      // Also holds for the case with the membership's home cleared, where TakeOwner takes the
      // entry's home instead.
      EXPECT_EQ(m->home(), acme_.entry.home) << c.name;
    }
  }
  // An organisation the person has no membership of is refused with the same text as a plain
  // member.
  EXPECT_EQ(RealmManager::Of(*acme_.person, acme_.root(), "other").error().Text(), kNotManagerText);
}

TEST_F(RealmManagerTest, TheDocumentIsReadAndWrittenByRevisionWithAtMostFiveWrites) {
  RealmManager m = Manager();
  auto empty = m.ReadDoc();
  ASSERT_TRUE(empty.ok()) << empty.error().Text();
  EXPECT_TRUE(empty->doc.people.empty());
  EXPECT_EQ(empty->gen, 1u);
  EXPECT_EQ(empty->rev, 0u);

  int runs = 0;
  auto add = [&](RealmDocument& doc) {
    // Counts the rounds of EditDoc, as each one that reaches the edit goes on to a write.
    ++runs;
    doc.Put(doc.Person("bea"));
    return true;
  };
  struct Case {
    const char* name;
    uint64_t refused;  // writes refused as moved on before this edit
    int runs;
    std::string err;
  } cases[] = {
      {"one write", 0, 1, ""},
      {"four refusals", 4, 5, ""},
      {"the fifth refusal is returned", 5, 5,
       "writing the plan's people: devnode: the document moved on"},
  };
  for (const Case& c : cases) {
    runs = 0;
    // With 4 refusals the edit runs five times and the fifth write is stored. With 5 the last
    // permitted write is refused as well, and its text comes back behind EditDoc's prefix.
    node_->lists().RefuseDocPuts(c.refused);
    auto edited = m.EditDoc(add);
    EXPECT_EQ(edited.ok() ? "" : edited.error().Text(), c.err) << c.name;
    EXPECT_EQ(runs, c.runs) << c.name;
  }
  const uint64_t puts = Puts();
  auto same = m.EditDoc([](RealmDocument&) { return false; });
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(Puts(), puts);  // unchanged: nothing sent
  // Three edits ran above but only two were stored, each moving the revision by one from 0.
  EXPECT_EQ(same->rev, 2u);
  EXPECT_EQ(same->doc.people.at("bea").role, "member");

  // Before the first rotation generation 0 seals every document generation, its own label each.
  EXPECT_EQ(m.DocKey(7 << 16 | 3), acme_.realm.DocKey(7 << 16 | 3));
  EXPECT_NE(m.DocKey(2), m.DocKey(3));
}

TEST_F(RealmManagerTest, PeopleAreStampedPastTheClockAndNodesGatheredOnce) {
  RealmManager m = Manager();
  RealmDocument doc;
  vsync::RealmPerson ahead = doc.Person("bea");
  ahead.updated_at = base::NowUnixMillis() + 3'600'000;
  // Stored directly, because Put would give it a new stamp.
  doc.doc.people["bea"] = ahead;
  vsync::RealmPerson again = doc.Person("bea");
  again.updated_at = 1;
  doc.Put(again);
  // Put takes the larger of 1 and the stored stamp. That one is 3,600,000 ms ahead of the clock,
  // so the next stamp is exactly one past it.
  EXPECT_EQ(doc.doc.people["bea"].updated_at, ahead.updated_at + 1);

  doc.doc.nodes = {{"b.example", 1}, {"zz.example", 0}};
  // b.example comes with another port here. The document's nodes are added before the lists, so
  // port 1 is kept.
  std::vector<vsync::NodeRef> more = {{"b.example", 2}, {"a.example", 3}};
  std::vector<vsync::NodeRef> every = m.EveryNode(doc.doc, {&more});
  std::vector<vsync::NodeRef> want = {
      {"a.example", 3}, {"b.example", 1}, m.home(), {"zz.example", 0}};
  // The home node's address is known only at run time, so the expected list is sorted instead of
  // written in order.
  std::sort(want.begin(), want.end(),
            [](const vsync::NodeRef& a, const vsync::NodeRef& b) { return a.addr < b.addr; });
  EXPECT_EQ(every, want);

  // A person without a member key, already removed: the first removal time has to survive, and
  // pending must not grow to the home and document nodes.
  vsync::RealmPerson keyless = doc.Person("cy");
  keyless.removed_at = 42;
  keyless.pending = {{"p.example", 0}};
  vsync::RealmPerson marked = m.MarkRemoved(doc, keyless);
  EXPECT_EQ(marked.removed_at, 42);
  EXPECT_EQ(marked.pending, keyless.pending);
}

TEST_F(RealmManagerTest, RemovalsStayPendingAtANodeThatRefusesThem) {
  RealmManager m = Manager();
  std::unique_ptr<devnode::Node> other = StartNode();
  const vsync::PubKey key = base::Ed25519Random().pub;
  const devnode::ListKey list = KeyOf(acme_.realm.ListID());
  for (devnode::Node* node : {node_.get(), other.get()}) {
    // The key is put on both nodes, so each has something to take off. The tag's content plays no
    // part here.
    ASSERT_TRUE(node->lists().Join(list, key, {1}).ok());
  }
  other->lists().RefuseRemoves("not today");
  RealmDocument doc;
  vsync::RealmPerson bea = doc.Person("bea");
  bea.member_key = key;
  bea.nodes = {RefOf(*other)};
  doc.Put(m.MarkRemoved(doc, bea));
  // The home node and the other one. The latter arrives through the document's nodes and the
  // person's own, yet counts once.
  ASSERT_EQ(doc.doc.people["bea"].pending.size(), 2u);
  const int64_t stamped = doc.doc.people["bea"].updated_at;

  EXPECT_TRUE(m.CarryRemovals(doc));
  EXPECT_EQ(doc.doc.people["bea"].pending, std::vector<vsync::NodeRef>{RefOf(*other)});
  // The shortened record went through Put, so its stamp moved on even if the clock did not.
  EXPECT_GT(doc.doc.people["bea"].updated_at, stamped);
  EXPECT_TRUE(node_->lists().Read(list).keys.empty());
  EXPECT_FALSE(m.CarryRemovals(doc));  // the one left refuses again: nothing stored

  // An empty text ends the refusals, and the next pass clears the last pending node.
  other->lists().RefuseRemoves("");
  EXPECT_TRUE(m.CarryRemovals(doc));
  EXPECT_TRUE(doc.doc.people["bea"].pending.empty());
}

TEST_F(RealmManagerTest, TheListIsReadWithEachTagOpenedOrEmpty) {
  RealmManager m = Manager();
  const devnode::ListKey list = KeyOf(acme_.realm.ListID());
  vsync::ListTag tag;
  tag.invite = "inv-bea";
  tag.member = "m-bea";
  tag.user = "u1";
  auto sealed = vsync::SealListTag(acme_.realm.TagKey().pub, tag);
  ASSERT_TRUE(sealed.ok());
  devnode::ListKey a{}, b{}, c{};
  // The first bytes rise in the order of joining, so the checks by index below hold whether a node
  // answers by key or by arrival.
  a[0] = 1, b[0] = 2, c[0] = 3;
  ASSERT_TRUE(node_->lists().Join(list, a, *sealed).ok());
  ASSERT_TRUE(node_->lists().Join(list, b, {9, 9}).ok());  // sealed to nobody here
  ASSERT_TRUE(node_->lists().Join(list, c, {}).ok());
  auto read = m.ReadList(m.home());
  ASSERT_TRUE(read.ok()) << read.error().Text();
  ASSERT_EQ(read->size(), 3u);
  EXPECT_EQ((*read)[0].member_key, a);
  EXPECT_EQ((*read)[0].tag, tag);
  EXPECT_EQ((*read)[1].tag, vsync::ListTag{});
  EXPECT_EQ((*read)[2].tag, vsync::ListTag{});
  EXPECT_EQ(m.OpenTag(*sealed), tag);
  // Empty input is answered before any key is tried.
  EXPECT_EQ(m.OpenTag({}), std::nullopt);

  // A node that answers with fewer tags than members, one key short and one too long.
  cloudproto::BlobResp resp;
  resp.list_members = {gob::Bytes(a.begin(), a.end()), gob::Bytes{5, 6}, gob::Bytes(40, 8)};
  // One tag for three members: tags are matched by position, so the second and third get an empty
  // one.
  resp.list_tags = {gob::Bytes(sealed->begin(), sealed->end())};
  const std::vector<ListedMember> listed = m.ListedIn(resp);
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].member_key, a);
  EXPECT_EQ(listed[0].tag, tag);
  vsync::PubKey zero_filled{};
  zero_filled[0] = 5, zero_filled[1] = 6;
  EXPECT_EQ(listed[1].member_key, zero_filled);
  vsync::PubKey cut;
  // The 40-byte key is cut to its first 32 bytes, all of them 8.
  cut.fill(8);
  EXPECT_EQ(listed[2].member_key, cut);
  EXPECT_EQ(listed[1].tag, vsync::ListTag{});
  EXPECT_EQ(listed[2].tag, vsync::ListTag{});
}

// The member's own tag, placed once for what it tells and again when that changes.
TEST_F(RealmManagerTest, TheMembersTagIsPlacedWhenItsNodesOrUserChange) {
  // A snapshot from before the changes below. It still serves for reading, since they touch
  // neither the list nor the realm's keys.
  RealmManager m = Manager();
  const devnode::ListKey list = KeyOf(acme_.realm.ListID());
  auto joins = [&] { return node_->counters().BucketRequests("list-join"); };
  struct Step {
    // The steps run in order and each builds on what the one before left placed: "u1" a second
    // time sends nothing only because the first step placed it.
    const char* name;
    std::string user;
    std::vector<vsync::NodeRef> nodes;
    bool sent;
  } steps[] = {
      {"after joining", "u1", {}, true},
      {"nothing new", "u1", {}, false},
      {"another user", "u2", {}, true},
      {"another node", "u2", {{"n.example", 0}}, true},
  };
  // Counted from here, so joins made while the fixture was set up do not matter.
  uint64_t sent = joins();
  for (const Step& step : steps) {
    Change([&](vsync::Membership& mm) { mm.nodes = step.nodes; });
    auto placed = PlaceTag(*acme_.person, acme_.root(), "acme", step.user);
    ASSERT_TRUE(placed.ok()) << step.name << ": " << placed.error().Text();
    EXPECT_EQ(*placed, step.sent) << step.name;
    sent += step.sent ? 1 : 0;
    EXPECT_EQ(joins(), sent) << step.name;
    auto read = m.ReadList(m.home());
    ASSERT_TRUE(read.ok());
    // A tag placed again replaces the earlier one under the same member key; the list does not
    // grow.
    ASSERT_EQ(read->size(), 1u) << step.name;
    const base::Key32 root = *RootSecret(acme_.root());
    EXPECT_EQ((*read)[0].member_key, MemberKeyOf(root, acme_.membership).pub);
    EXPECT_EQ((*read)[0].tag.user, step.user) << step.name;
    EXPECT_EQ((*read)[0].tag.invite, acme_.membership.invite);
    EXPECT_EQ((*read)[0].tag.member, acme_.membership.member);
    EXPECT_EQ((*read)[0].tag.box, vsync::MemberBoxKey(root, acme_.membership.list).pub);
  }
  auto set = identity::PeekPersonSetLocked(*acme_.person, acme_.root());
  ASSERT_TRUE(set.ok());
  vsync::Membership held = *vsync::MembershipOf((*set)->memberships, "acme");
  EXPECT_EQ(held.tagged_user, "u2");
  EXPECT_EQ(held.tagged.size(), 2u);
  EXPECT_EQ(node_->lists().Read(list).keys.size(), 1u);
}

}  // namespace
}  // namespace tavry::orgs
