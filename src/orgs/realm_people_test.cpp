#include "orgs/realm_people.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "base/clock.h"
#include "orgs/invite_to_realm.h"
#include "orgs/join_watch.h"
#include "orgs/joining.h"
#include "orgs/member_tag.h"
#include "orgs/org_people_test_util.h"
#include "orgs/realm_removal.h"
#include "vsync/realm/realm_invite.h"

namespace tavry::orgs {
namespace {

const std::string kVault = "00112233445566778899aabbccddeeff";

const RealmPersonView* RowOf(const RealmPeopleView& view, const std::string& invite) {
  for (const RealmPersonView& row : view.people) {
    if (row.invite == invite) return &row;
  }
  return nullptr;
}

RealmPeopleView View(ManagedOrg& org) {
  auto view = RealmPeople(*org.acme.person, org.acme.root(), "acme");
  EXPECT_TRUE(view.ok()) << view.error().Text();
  return view.ok() ? *view : RealmPeopleView{};
}

// One organisation in every state a person passes through, as the owner's view shows it.
TEST(RealmPeopleTest, TheViewMergesTheServiceTheDocumentAndTheList) {
  ManagedOrg org;
  RealmInviteRequest for_bea;
  for_bea.name = "Bea";
  for_bea.grants = {{kVault, "writer"}};
  auto bea_made = InviteToRealm(*org.acme.person, org.acme.root(), "acme", for_bea);
  ASSERT_TRUE(bea_made.ok()) << bea_made.error().Text();
  RealmInviteRequest for_cy;
  for_cy.name = "Cy";
  auto cy_made = InviteToRealm(*org.acme.person, org.acme.root(), "acme", for_cy);
  ASSERT_TRUE(cy_made.ok());
  auto bea_invite = vsync::OpenRealmInvite(bea_made->link, "");
  ASSERT_TRUE(bea_invite.ok());
  Joined bea = Redeem(org, bea_made->invite, bea_invite->secret);
  PutTagAt(org, *org.node, bea.key, TagFor(bea));
  Settle(org);
  org.hub.AddMember("acme", "dee", "admin");  // known to the service only
  org.hub.AddMember("acme", "eve", "");       // the same, with no role given
  // Fay is being removed: a second node of hers refuses to let her key go.
  std::unique_ptr<devnode::Node> other = devnode::Node::Start(devnode::Options{}).value();
  const vsync::NodeRef other_ref{"tcp://" + other->Addresses().front().second, 0};
  Joined fay = JoinAt(org, "member");
  vsync::ListTag fay_tag = TagFor(fay);
  fay_tag.nodes = {other_ref};
  PutTagAt(org, *org.node, fay.key, fay_tag);
  PutTagAt(org, *other, fay.key, fay_tag);
  Settle(org);
  other->lists().RefuseRemoves("not today");
  ASSERT_TRUE(RemoveFromRealm(*org.acme.person, org.acme.root(), "acme", fay.member).ok());

  RealmPeopleView view = View(org);
  EXPECT_EQ(view.realm, (ManagedRealm{"acme", org.hub.URL(), "Owner of acme", "owner"}));
  EXPECT_EQ(view.nodes, 2);  // the home node and Fay's
  EXPECT_EQ(view.generation, org.acme.entry.gen);
  EXPECT_FALSE(view.rotating);
  ASSERT_EQ(view.people.size(), 6u);

  const RealmPersonView& me = view.people.front();
  EXPECT_TRUE(me.you);
  EXPECT_FALSE(me.unknown);  // the document has no record of the owner
  EXPECT_EQ(me.member, org.acme.membership.member);
  EXPECT_EQ(me.role, "owner");
  EXPECT_EQ(me.state, "active");

  const RealmPersonView* b = RowOf(view, bea.invite);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->state, "active");
  EXPECT_TRUE(b->listed);
  EXPECT_EQ(b->name, "Bea");
  EXPECT_EQ(b->nodes, 1);
  EXPECT_EQ(b->vaults, (std::map<std::string, std::string>{{kVault, "writer"}}));
  EXPECT_FALSE(b->unknown);
  EXPECT_TRUE(b->link.empty());  // a member's row carries no link

  const RealmPersonView* c = RowOf(view, cy_made->invite);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->state, "invited");
  EXPECT_EQ(c->link, cy_made->link);
  EXPECT_GT(c->expires_at, c->since);
  EXPECT_TRUE(c->vaults.empty());
  EXPECT_FALSE(c->listed);

  std::map<std::string, std::string> unknown_roles;
  for (const RealmPersonView& row : view.people) {
    if (row.unknown) unknown_roles[row.member] = row.role;
  }
  EXPECT_EQ(unknown_roles,
            (std::map<std::string, std::string>{{"dee", "admin"}, {"eve", "member"}}));

  const RealmPersonView& removing = view.people.back();
  EXPECT_EQ(removing.invite, fay.invite);
  EXPECT_EQ(removing.state, "removing");
  EXPECT_EQ(removing.pending, 1);
  EXPECT_EQ(removing.nodes, 2);
  EXPECT_TRUE(removing.vaults.empty());

  // Active rows before the invited one, each state earliest first.
  std::vector<std::string> states;
  for (size_t i = 1; i < view.people.size(); ++i) {
    states.push_back(view.people[i].state);
    if (view.people[i].state == view.people[i - 1].state) {
      EXPECT_LE(view.people[i - 1].since, view.people[i].since);
    }
  }
  EXPECT_EQ(states,
            (std::vector<std::string>{"active", "active", "active", "invited", "removing"}));

  other->lists().RefuseRemoves("");
  ASSERT_TRUE(
      org.manager.EditDoc([&](RealmDocument& doc) { return org.manager.CarryRemovals(doc); }).ok());
  EXPECT_EQ(RowOf(View(org), fay.invite), nullptr);
}

// The merge alone, where the inputs are easier to shape than at the service: the viewer's own
// invitation, a viewer listed after others, a service's operator and rows equal in every key.
TEST(RealmPeopleTest, TheViewerComesFirstAndTheirOwnInvitationIsHidden) {
  hubaccount::MemberList members;
  members.members = {{"m-1", "i-1", 10, true, "member"},
                     {"m-bot", "i-bot", 10, true, "admin"},
                     {"m-me", "i-me", 30, true, "member"}};
  members.invites = {{"i-me-again", "member", 5, 99}, {"i-2", "member", 5, 99}};
  vsync::RealmDoc doc;
  auto put = [&](const std::string& invite, const std::string& name) -> vsync::RealmPerson& {
    vsync::RealmPerson& p = doc.people[invite];
    p.invite = invite;
    p.name = name;
    p.role = "member";
    return p;
  };
  put("i-1", "Ann");
  vsync::RealmPerson& bot = put("i-bot", "Sync");
  bot.kind = "service";
  bot.op = "i-1";
  put("i-me", "Me");
  // Withdrawn, or removed everywhere, or no longer listed but not removed: no row.
  put("i-old", "Old").removed_at = 3;
  put("i-gone", "Gone");

  const auto rows = MergePeople(members, doc, {"m-1"}, {"m-me", "i-me-again", "owner"});
  std::vector<std::string> order;
  for (const RealmPersonView& r : rows) order.push_back(r.invite);
  EXPECT_EQ(order, (std::vector<std::string>{"i-me", "i-1", "i-bot", "i-2"}));
  EXPECT_TRUE(rows[0].you);
  EXPECT_EQ(rows[0].role, "owner");  // the viewer's membership, over the record
  EXPECT_TRUE(rows[1].listed);
  EXPECT_FALSE(rows[2].listed);
  EXPECT_TRUE(rows[2].service);
  EXPECT_EQ(rows[2].op, "Ann");
  EXPECT_TRUE(rows[3].unknown);
}

// Two people as they meet the operations: A invites B with a vault grant, B joins on their own
// device and tags itself at the home node and at a node of their own, A's next look settles the
// join, and A's removal of B reaches both nodes, the second one late.
TEST(RealmPeopleTest, APersonInvitedJoinsIsSettledAndIsRemovedFromBothNodes) {
  ManagedOrg org;
  std::unique_ptr<devnode::Node> other = devnode::Node::Start(devnode::Options{}).value();
  const vsync::NodeRef other_ref{"tcp://" + other->Addresses().front().second, 0};
  RealmInviteRequest req;
  req.name = "Bea";
  req.grants = {{kVault, "reader"}};
  auto made = InviteToRealm(*org.acme.person, org.acme.root(), "acme", req);
  ASSERT_TRUE(made.ok()) << made.error().Text();

  TestPerson bea;
  auto invite = vsync::OpenRealmInvite(made->link, "");
  ASSERT_TRUE(invite.ok());
  auto joined = RedeemRealmInvite(*bea.person, bea.root(), *invite);
  ASSERT_TRUE(joined.ok()) << joined.error().Text();
  vsync::Membership mine = *joined;
  mine.nodes = {mine.home, other_ref};
  ASSERT_TRUE(PutMembership(*bea.person, bea.root(), mine).ok());
  auto placed = PlaceTag(*bea.person, bea.root(), "acme", "u-bea");
  ASSERT_TRUE(placed.ok() && *placed) << (placed.ok() ? "" : placed.error().Text());
  const base::Ed25519Pair key = MemberKeyOf(*RootSecret(bea.root()), mine);
  PutTagAt(org, *other, key, TagOf(*RootSecret(bea.root()), mine, "u-bea"));

  LookForRealmJoins(*org.acme.person, org.acme.root(), base::NowUnixMillis());
  const RealmPeopleView joined_view = View(org);
  const RealmPersonView* row = RowOf(joined_view, made->invite);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->state, "active");
  EXPECT_TRUE(row->listed);
  EXPECT_EQ(row->member, mine.member);
  EXPECT_EQ(row->nodes, 2);
  EXPECT_EQ(row->vaults, (std::map<std::string, std::string>{{kVault, "reader"}}));

  other->lists().RefuseRemoves("busy");
  ASSERT_TRUE(RemoveFromRealm(*org.acme.person, org.acme.root(), "acme", mine.member).ok());
  auto listed = [&](devnode::Node& node) {
    return node.lists().Read(org.acme.realm.ListID()).keys.size();
  };
  EXPECT_EQ(listed(*org.node), 0u);
  EXPECT_EQ(listed(*other), 1u);
  const RealmPeopleView removing_view = View(org);
  row = RowOf(removing_view, made->invite);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->state, "removing");
  EXPECT_EQ(row->pending, 1);

  other->lists().RefuseRemoves("");
  Settle(org);  // the upkeep carries what is pending
  EXPECT_EQ(listed(*other), 0u);
  EXPECT_EQ(RowOf(View(org), made->invite), nullptr);
}

}  // namespace
}  // namespace tavry::orgs
