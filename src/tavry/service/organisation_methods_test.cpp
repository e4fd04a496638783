// The page's organisation methods over a real vault, with the organisation's membership service
// and home node on this machine.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "base/crypto.h"
#include "devhub/devhub.h"
#include "devnode/node.h"
#include "hubaccount/members.h"
#include "identity/person_lock.h"
#include "membership/vault/home_rights.h"
#include "orgs/directory_connector.h"
#include "orgs/directory_pass.h"
#include "orgs/directory_setup.h"
#include "orgs/invite_to_realm.h"
#include "orgs/member_key.h"
#include "orgs/owned_org_test_util.h"
#include "orgs/realm_invitations.h"
#include "orgs/realm_manager.h"
#include "orgs/realm_removal.h"
#include "orgs/realm_roles.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "tavry/service/host_methods.h"
#include "tavry/service/method_table_test_util.h"
#include "vident/identity.h"
#include "vsync/realm/list_tag.h"
#include "vsync/realm/realm_claim.h"
#include "vsync/realm/realm_invite.h"

namespace tavry {
namespace {

using appshell::Json;
using namespace std::chrono_literals;

// Each test gets its own membership service, home node and an organisation "acme" owned by Ada,
// who is not the person of the service under test. That is why the page is refused as a manager of
// "acme", and why tests that need a managed organisation first call OwnOrg to found "globex" for
// Svc().person() at the same home.
class OrganisationMethodsTest : public testing::MethodTableTest {
 protected:
  // The node has to be running before Ada's organisation is made, because the organisation's home
  // reference is built from the node's first address.
  void SetUp() override {
    MethodTableTest::SetUp();
    auto node = devnode::Node::Start(devnode::Options{});
    ASSERT_TRUE(node.ok());
    node_ = std::move(*node);
    ada_ = std::make_unique<orgs::OwnedOrg>(
        hub_, "acme", vsync::NodeRef{"tcp://" + node_->Addresses().front().second, 0});
  }
  // ASSERT_NO_FATAL_FAILURE here returns from Open alone, so each caller wraps Open in it again to
  // stop the test itself. The tests write the identity before they call this.
  void Open() {
    ASSERT_NO_FATAL_FAILURE(OpenWith({}));
    BindHostMethods(b_, Svc());
  }
  // Ada's invitation link for `role`, and its id.
  std::pair<std::string, std::string> Invitation(const std::string& role) {
    // The invitation is made with Ada's credential, so the service sees it as coming from the
    // organisation's owner and not from the person who will join.
    auto made =
        hubaccount::HubClient(hub_.URL(), ada_->membership.credential).MemberInviteAs(0, role);
    EXPECT_TRUE(made.ok());
    // The values are positional, so they must keep the order RealmInvite expects. Secret and id
    // come from the service's answer; the list id, tag key and home come from Ada's side and let
    // the joiner find and write the member list.
    vsync::RealmInvite invite{hub_.URL(),
                              made->secret,
                              made->id,
                              ada_->realm.ListID(),
                              ada_->membership.tag_key,
                              "acme",
                              0,
                              ada_->membership.home,
                              ada_->realm.ID(),
                              role,
                              "Ada"};
    return {invite.Link("tavry.example", "").value(), made->id};
  }
  // The set is read anew on each call, so a test sees what a page method has just stored. Without
  // an "acme" membership a default one comes back, and the caller's comparisons then fail instead
  // of this helper.
  vsync::Membership Mine() {
    auto set = identity::PeekPersonSetLocked(*Svc().person(), identity_->IdentityDir().value());
    EXPECT_TRUE(set.ok());
    return vsync::MembershipOf((*set)->memberships, "acme").value_or(vsync::Membership{});
  }

  // Members are destroyed in reverse order, so ada_ goes first, then the node and the hub it was
  // built on. Keep this order when adding fields.
  devhub::DevHub hub_;
  std::unique_ptr<devnode::Node> node_;
  std::unique_ptr<orgs::OwnedOrg> ada_;
};

// Joining places this device's tag at the home node: its member key, its invitation and member
// id, and the user id its vaults of the organisation know it by.
TEST_F(OrganisationMethodsTest, JoiningPlacesTheTagAtTheHomeNode) {
  // The root is kept because the expected member key and user id are derived from it below,
  // independently of what joining wrote.
  const vident::Root root = WriteIdentity();
  ASSERT_NO_FATAL_FAILURE(Open());
  auto [link, invite] = Invitation("member");
  ASSERT_TRUE(Call("JoinRealm", Json::array({link, ""})).ok());

  const vsync::Membership mine = Mine();
  // The list is read straight from the node in this process, not through the page, so it shows
  // what really arrived there.
  const devnode::OrgLists::Members listed = node_->lists().Read(ada_->realm.ListID());
  // One key means that the joining device is the sole entry, which makes index 0 unambiguous for
  // both the keys and the tags.
  ASSERT_EQ(listed.keys.size(), 1u);
  const vsync::PubKey key = orgs::MemberKeyOf(root, mine).pub;
  EXPECT_EQ(listed.keys[0], std::vector<uint8_t>(key.begin(), key.end()));
  // The tag is opened with Ada's realm, which shows that the organisation's side can read what the
  // joining device sealed.
  auto tag = vsync::OpenListTag(ada_->realm, listed.tags[0]);
  ASSERT_TRUE(tag.ok());
  EXPECT_EQ(tag->invite, invite);
  EXPECT_EQ(tag->member, mine.member);
  // The number is arbitrary, and no such vault is founded. Joining knew nothing of it, so the user
  // id can match only if the identity space follows from the organisation's claim and not from the
  // single vault.
  const vsync::VaultID vault{7};
  const auto space = vsync::IdentitySpaceOf(ada_->realm.ClaimVault(vault), vault);
  EXPECT_EQ(tag->user, vident::DeriveUser(root, space, 0).id.Hex());
  // The membership also remembers which user id was placed and at which homes, and both must agree
  // with the tag and with the home in the link.
  EXPECT_EQ(mine.tagged_user, tag->user);
  EXPECT_EQ(mine.tagged, std::vector<vsync::NodeRef>{ada_->membership.home});
}

// The page's forwarders of the organisations this person manages: listed, their groups made
// and read, and the invitations left for them (none here).
TEST_F(OrganisationMethodsTest, TheManagersMethodsAnswerThePage) {
  WriteIdentity();
  ASSERT_NO_FATAL_FAILURE(Open());
  (void)orgs::OwnOrg(*Svc().person(), identity_->IdentityDir().value(), hub_, "globex",
                     ada_->membership.home);
  // The whole list is compared, so this also proves that "acme", which Ada owns, is not offered as
  // managed.
  EXPECT_EQ(Call("ManagedRealms", Json::array()).value(),
            Json::parse(R"([{"customer":"globex","hub":")" + hub_.URL() +
                        R"(","name":"Owner of globex","role":"owner"}])"));
  // An empty id asks for a new group, and the call answers with the id it was given. The spaces
  // around the name are there to show that it is stored trimmed, as "Team".
  auto id = Call("ApplyRealmGroup", Json::array({"globex", "", " Team ", Json::array(), false}));
  ASSERT_TRUE(id.ok()) << id.error().Text();
  auto groups = Call("RealmGroups", Json::array({"globex"}));
  ASSERT_TRUE(groups.ok());
  ASSERT_EQ(groups->size(), 1u);
  EXPECT_EQ((*groups)[0]["id"], *id);
  EXPECT_EQ((*groups)[0]["name"], "Team");
  // Reading groups needs management as well: "acme" exists, but belongs to Ada.
  EXPECT_EQ(Call("RealmGroups", Json::array({"acme"})).error().Text(), orgs::kNotManagerText);
  EXPECT_EQ(Call("RealmInvitations", Json::array()).value(), Json::array());
  EXPECT_EQ(Call("DismissRealmInvitation", Json::array({"globex", "zz"})).error().Text(),
            orgs::kNoSuchInvitationText);
}

// The page offers the organisation's tab over a vault founded in an organisation this person
// owns, and not over one that only the person's own organisation claims; a change of the
// organisation's group made from the page reaches that vault's group without waiting for the
// paced upkeep.
TEST_F(OrganisationMethodsTest, TheVaultsPlanIsNamedWhereThisPersonManagesIt) {
  WriteIdentity();
  ASSERT_NO_FATAL_FAILURE(Open());
  // The vault opened by the fixture was not founded in a managed organisation, so the answer is
  // null and not an error.
  EXPECT_EQ(Ok("VaultRealm", Json::array()), Json());
  (void)orgs::OwnOrg(*Svc().person(), identity_->IdentityDir().value(), hub_, "globex",
                     ada_->membership.home);
  // This applies to the next vault created, so it must come before CreateVault; otherwise vault 3
  // would not belong to "globex".
  Svc().folders().FoundNextVaultIn(hub_.URL(), "globex");
  ASSERT_TRUE(Svc().folders().CreateVault({3}, Folder("Team")).ok());
  // The vault's coordinator starts on its own time, so the test waits for it before asking
  // anything of vault 3.
  ASSERT_NE(Svc().CoordinatorWait({3}, 30s).coord, nullptr);
  // The last argument picks the vault that the call is made for. With 3 it is the new vault; the
  // same call without it, below, still answers null for the first one.
  EXPECT_EQ(Ok("VaultRealm", Json::array(), 3),
            (Json{{"org", "globex"}, {"plan", "Owner of globex"}}));
  EXPECT_EQ(Ok("VaultRealm", Json::array()), Json());

  auto id = Call("ApplyRealmGroup", Json::array({"globex", "", "Design", Json::array(), false}));
  ASSERT_TRUE(id.ok()) << id.error().Text();
  // This brings the organisation's group into vault 3, and name_there depends on it: the lookup by
  // id expects the group to be in the vault's rules already.
  Ok("UseRealmGroup", Json::array({*id, "reader"}), 3);
  std::shared_ptr<reconcile::Coordinator> team = Svc().CoordinatorWait({3}, 30s).coord;
  auto name_there = [&] {
    return membership::HomeRights::Of(*team)->HomeRules()->groups.at(id->get<std::string>()).name;
  };
  // The name is checked at once, without polling, so UseRealmGroup must have written the group by
  // the time it returns.
  ASSERT_EQ(name_there(), "Design");
  // Passing the existing id changes that group instead of making another. The new name reaches the
  // vault in the background, hence the polling below.
  ASSERT_TRUE(
      Call("ApplyRealmGroup", Json::array({"globex", *id, "Studio", Json::array(), false})).ok());
  EXPECT_TRUE(reconcile::Eventually([&] { return name_there() == "Studio"; }));
}

// An invitation's grants name the vaults it cannot reach from here: not one open here where this
// person may invite, and not one granted no role. The people view then shows the invitation.
TEST_F(OrganisationMethodsTest, AnInvitationNamesTheVaultsItCannotReachFromHere) {
  WriteIdentity();
  ASSERT_NO_FATAL_FAILURE(Open());
  (void)orgs::OwnOrg(*Svc().person(), identity_->IdentityDir().value(), hub_, "globex",
                     ada_->membership.home);
  Svc().folders().FoundNextVaultIn(hub_.URL(), "globex");
  ASSERT_TRUE(Svc().folders().CreateVault({3}, Folder("Team")).ok());
  std::shared_ptr<reconcile::Coordinator> team = Svc().CoordinatorWait({3}, 30s).coord;
  ASSERT_NE(team, nullptr);
  const std::string here = base::Hex(team->VaultId());
  // Neither id belongs to a vault open here. They differ in their grant: the first gets a role,
  // the second an empty one.
  const std::string away(32, 'a'), ungranted(32, 'b');

  // In the first case the open vault is reachable and the empty role grants nothing, so of three
  // ids just the "reader" one is left in "elsewhere". The second case shows that no grants give an
  // empty list, not null.
  struct Case {
    Json grants, elsewhere;
  } cases[] = {
      {Json{{here, "writer"}, {away, "reader"}, {ungranted, ""}}, Json::array({away})},
      {Json::object(), Json::array()},
  };
  for (const Case& c : cases) {
    // Both cases invite under the same padded name, and both invitations stay open, which the
    // count of people below relies on.
    auto made = Call("InviteToRealm", Json::array({"globex", " Bea ", "", "", c.grants, "", 7}), 3);
    ASSERT_TRUE(made.ok()) << made.error().Text();
    EXPECT_EQ((*made)["elsewhere"], c.elsewhere) << c.grants;
    EXPECT_TRUE((*made)["link"].get<std::string>().starts_with("https://")) << *made;
  }

  const Json view = Ok("RealmPeople", Json::array({"globex"}));
  // Three rows: the owner, who comes first, and one for each of the two cases, in the order they
  // were made.
  ASSERT_EQ(view["people"].size(), 3u) << view;
  EXPECT_EQ(view["people"][0]["you"], true);
  EXPECT_EQ(view["people"][1]["state"], "invited");
  EXPECT_EQ(view["people"][1]["name"], "Bea");
  // The view keeps the grants as they were asked for, including the empty role that "elsewhere"
  // left out.
  EXPECT_EQ(view["people"][1]["vaults"],
            (Json{{here, "writer"}, {away, "reader"}, {ungranted, ""}}));
  EXPECT_EQ(view["people"][2]["vaults"], Json::object());
  // A name of nothing but spaces counts as missing, so it is refused with the same text as an
  // empty one would deserve.
  EXPECT_EQ(
      Call("InviteToRealm", Json::array({"globex", " ", "", "", Json(), "", 0})).error().Text(),
      orgs::kInviteNeedsName);
}

// The people calls reach the organisation with their arguments in the page's order: an open
// invitation is withdrawn by its id, and the service's refusals come back as their text.
TEST_F(OrganisationMethodsTest, PeopleChangesFromThePageNameTheirPerson) {
  WriteIdentity();
  ASSERT_NO_FATAL_FAILURE(Open());
  (void)orgs::OwnOrg(*Svc().person(), identity_->IdentityDir().value(), hub_, "globex",
                     ada_->membership.home);
  Ok("InviteToRealm", Json::array({"globex", "Bea", "", "member", Json::object(), "", 7}));
  Json people = Ok("RealmPeople", Json::array({"globex"}))["people"];
  ASSERT_EQ(people.size(), 2u) << people;
  // A row for an open invitation is addressed by its "invite" id, and a joined person's by
  // "member". The calls below take either in the same argument.
  const std::string bea = people[1]["invite"], mine = people[0]["member"];

  // Every case is refused, so none changes the list. The last two use the same open invitation but
  // get different texts: an unknown role word is reported ahead of the person not having joined.
  struct Case {
    const char* method;
    Json args;
    std::string refusal;
  } cases[] = {
      {"RemoveFromRealm", Json::array({"globex", mine}), orgs::kRemoveYourself},
      {"SetRealmRole", Json::array({"globex", bea, "admin"}), orgs::kNotJoinedYet},
      {"SetRealmRole", Json::array({"globex", bea, "service"}), "no such role \"service\""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Call(c.method, c.args).error().Text(), c.refusal) << c.method << c.args;
  }
  // Of the two rows the invitation's disappears at once, leaving the owner.
  Ok("WithdrawRealmInvite", Json::array({"globex", bea}));
  people = Ok("RealmPeople", Json::array({"globex"}))["people"];
  EXPECT_EQ(people.size(), 1u) << people;
}

// The directory edits of a manager: a release of held removals only for the set shown, and
// admissions that add nothing write nothing.
TEST_F(OrganisationMethodsTest, DirectoryEditsTakeOnlyWhatIsNew) {
  WriteIdentity();
  ASSERT_NO_FATAL_FAILURE(Open());
  (void)orgs::OwnOrg(*Svc().person(), identity_->IdentityDir().value(), hub_, "globex",
                     ada_->membership.home);
  auto manager =
      orgs::RealmManager::Of(*Svc().person(), identity_->IdentityDir().value(), "globex");
  ASSERT_TRUE(manager.ok()) << manager.error().Text();
  // The state a directory run would leave is written by hand: one removal held under the id "now",
  // while the setup already admits "u1" and carries a release for an earlier set, "before".
  auto held = manager->EditDoc([](orgs::RealmDocument& d) {
    d.doc.directory_run = vsync::RealmDirectoryRun{};
    d.doc.directory_run->held = vsync::HeldRemovals{"now", {"d1"}, {"Ann"}, 1};
    d.doc.directory = vsync::RealmDirectory{};
    d.doc.directory->admit = {"u1"};
    d.doc.directory->release_hold = "before";
    return true;
  });
  ASSERT_TRUE(held.ok()) << held.error().Text();
  // Each call reads the document again, so the checks see what the page's methods stored through a
  // manager of their own.
  auto setup = [&] { return manager->ReadDoc().value(); };

  // The page names a set that is not the one held, so nothing is released and the earlier value
  // must survive the refusal.
  EXPECT_EQ(Call("ApproveHeldRemovals", Json::array({"globex", "shown"})).error().Text(),
            orgs::kHeldRemovalsChanged);
  EXPECT_EQ(setup().doc.directory->release_hold, "before");
  Ok("ApproveHeldRemovals", Json::array({"globex", "now"}));
  EXPECT_EQ(setup().doc.directory->release_hold, "now");

  const uint64_t rev = setup().rev;
  // "u1" is admitted already and the empty id is skipped, so nothing is left to add and the
  // revision must not move.
  Ok("AdmitDirectoryUsers", Json::array({"globex", Json::array({"u1", ""})}));
  EXPECT_EQ(setup().rev, rev);
  // From "u2", "u1", "u3", "u2" the known "u1" and the repeated "u2" drop out, and the rest is
  // appended in the order given: "u1", "u2", "u3".
  Ok("AdmitDirectoryUsers", Json::array({"globex", Json::array({"u2", "u1", "u3", "u2"})}));
  EXPECT_EQ(setup().doc.directory->admit, (std::vector<std::string>{"u1", "u2", "u3"}));
  EXPECT_EQ(Call("AdmitDirectoryUsers", Json::array({"acme", Json::array({"u9"})})).error().Text(),
            orgs::kNotManagerText);
}

// A directory pass from the page: read, previewed (the review recorded once a connector is named,
// and only the first time), carried out; the connector shown with its defaults and set.
TEST_F(OrganisationMethodsTest, ADirectoryIsReadPreviewedAndCarriedOut) {
  WriteIdentity();
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::string dir = identity_->IdentityDir().value();
  (void)orgs::OwnOrg(*Svc().person(), dir, hub_, "globex", ada_->membership.home);
  auto manager = orgs::RealmManager::Of(*Svc().person(), dir, "globex");
  ASSERT_TRUE(manager.ok()) << manager.error().Text();
  auto doc = [&] { return manager->ReadDoc().value(); };

  // An organisation without a directory still gets every field, with empty defaults and "known"
  // false, so the page needs no special case.
  EXPECT_EQ(Ok("RealmDirectorySetup", Json::array({"globex"})),
            Json::parse(R"({"known":false,"kind":"","url":"","user":"","rules":{"scope":"",)"
                        R"("groups":{},"removals":false},"provider":""})"));
  // Ann is in group "g" and Bo in none, which gives two people and one group with a single member.
  // The token in the answer stands for this reading, and the passes below hand it back instead of
  // the data.
  Json read = Ok("ReadRealmDirectory",
                 Json::array({{{"kind", "csv"}, {"csv", "id,name,groups\nu1,Ann,g\nu2,Bo,\n"}}}));
  ASSERT_EQ(read["people"].size(), 2u);
  EXPECT_EQ(read["groups"][0]["members"], Json::array({"u1"}));
  const Json source = {{"kind", "csv"}};
  // The directory's group "g" is mapped to the organisation's "Team", which is why Ann's row shows
  // "Team" and not "g".
  const Json rules = {{"scope", ""}, {"groups", {{"g", "Team"}}}, {"removals", true}};
  auto pass = [&](bool preview) {
    return Ok("ApplyRealmDirectory", Json::array({"globex", read["token"], source, rules,
                                                  Json::array(), Json::array(), preview}));
  };

  const uint64_t rev = doc().rev;
  Json shown = pass(true);
  EXPECT_EQ(doc().rev, rev);  // no connector: no review to record
  ASSERT_EQ(shown["rows"].size(), 2u);
  EXPECT_EQ(shown["rows"][0]["kind"], "add");
  EXPECT_EQ(shown["rows"][0]["groups"], Json::array({"Team"}));
  EXPECT_EQ(shown["problems"], Json::array());
  // Nobody has been taken in from the directory yet, so there are no removals to hold back, even
  // though the rules allow them.
  EXPECT_FALSE(shown.contains("held"));

  auto link = Call("AddDirectoryConnector", Json::array({"globex", "Sync"}));
  ASSERT_TRUE(link.ok()) << link.error().Text();
  EXPECT_TRUE(link->is_string());
  Json view = Ok("DirectoryConnector", Json::array({"globex"}));
  EXPECT_EQ(view["name"], "Sync");
  // No settings have been given yet, so these are the defaults. The run is null until a connector
  // has made one.
  EXPECT_EQ(view["settings"], Json::parse(R"({"every":15,"admissions":"proposed",)"
                                          R"("holdPeople":5,"holdPercent":10})"));
  EXPECT_EQ(view["run"], Json());
  pass(true);
  // The first preview after the connector was added has set the time of review. The next one must
  // leave it as it is.
  const int64_t reviewed = doc().doc.directory->reviewed;
  EXPECT_GT(reviewed, 0);
  pass(true);
  EXPECT_EQ(doc().doc.directory->reviewed, reviewed);

  Json done = pass(false);
  EXPECT_EQ(done["problems"], Json::array());
  int invited = 0;
  // Each comparison adds 1 or 0, so this counts the invite requests the service received. A total
  // of 3 also shows that the three previews sent none.
  for (const auto& seen : hub_.Requests()) invited += seen.target == "/v1/members/invite";
  EXPECT_EQ(invited, 3);  // the connector and the two people
  // Carrying out the pass stores its rules, so the setup now returns them unchanged in place of
  // the defaults.
  EXPECT_EQ(Ok("RealmDirectorySetup", Json::array({"globex"}))["rules"], rules);

  Ok("SetDirectoryConnector",
     Json::array({"globex", view["invite"], {{"every", 60}, {"admissions", "automatic"}}}));
  EXPECT_EQ(Ok("DirectoryConnector", Json::array({"globex"}))["settings"]["every"], 60);
  // A schedule out of range is refused with its own text, whereas 60 was taken just above.
  EXPECT_EQ(
      Call("SetDirectoryConnector", Json::array({"globex", "", {{"every", 1441}}})).error().Text(),
      orgs::kBadSchedule);
  EXPECT_EQ(Call("ReadPublishedDirectory", Json::array({"globex"})).error().Text(),
            orgs::kNothingPublished);
  // No reading gave out this token. Even a preview needs the snapshot that its token names, so it
  // is refused too.
  EXPECT_EQ(Call("ApplyRealmDirectory", Json::array({"globex", "feedfacefeedface", source, rules,
                                                     Json::array(), Json::array(), true}))
                .error()
                .Text(),
            orgs::kSnapshotGone);
}

// What the page lists never fails, even with no vault open, and the vault's own calls say there
// is none.
TEST_F(OrganisationMethodsTest, ListsAnswerWithoutAVault) {
  // Open is left out on purpose, so both method tables are bound by hand here and no vault is
  // behind them.
  WriteIdentity();
  BindHostMethods(b_, Svc());
  BindMethodTable(b_, Svc());
  for (const char* list : {"Memberships", "ManagedRealms", "RealmInvitations"}) {
    // The page gets an empty list it can walk through, not null and not an error.
    EXPECT_EQ(Call(list, Json::array(), 0).value(), Json::array()) << list;
  }
  // Unlike the lists, a call that acts on a vault has to fail here, and its text tells the person
  // why.
  EXPECT_EQ(Call("UseRealmGroup", Json::array({"g", "reader"}), 0).error().Text(),
            "no vault is open");
}

}  // namespace
}  // namespace tavry
