// Access the organisation gives its people in one of its vaults, applied at the vault's upkeep on
// an owner's device at a dev node and a dev hub on this machine: every row of the grant outcomes,
// a changed grant, and a grant never brought back once applied.
#include "tavry/host/realm_grants_settle.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/clock.h"
#include "people/home_member_role.h"
#include "tavry/host/realm_access.h"
#include "tavry/host/realm_deliveries.h"
#include "tavry/host/realm_vault_settle.h"
#include "tavry/host/realm_vault_test_util.h"

namespace tavry {
namespace {

class RealmGrantsTest : public RealmVaultTest {
 protected:
  void Settle() { SettleRealmVault(*c_, Svc().person(), /*force=*/true); }
  // Gives `invite` `role` in this vault, newer than any grant before.
  void Grant(orgs::RealmDocument& d, const std::string& invite, const std::string& role) {
    vsync::RealmPerson p = d.doc.people.at(invite);
    p.vaults[base::Hex(c_->VaultId())] = {.role = role, .at = base::NowUnixMillis() + ++stamp_};
    d.Put(p);
  }
  bool Revoked(const std::string& link) { return Invites().at(link).revoked_at > 0; }
  int stamp_ = 0;
};

TEST_F(RealmGrantsTest, EveryGrantRowGoesAsThePlanSays) {
  Someone self{.invite = "inv-o", .name = "Owner", .user = SelfUser()};
  Someone una{.invite = "inv-1", .name = "Una", .user = ""};  // joined, invitation open
  Someone cal{.invite = "inv-2", .name = "Cal", .user = ""};  // joined, invitation closed
  Someone ned{.invite = "inv-3", .name = "Ned", .user = ""};  // joined, invited before
  Someone kay{.invite = "inv-4", .name = "Kay", .user = RandomHex()};
  Someone lee{.invite = "inv-5", .name = "Lee", .user = RandomHex()};  // no box key yet
  Someone sid{.invite = "inv-6", .name = "Sid", .user = RandomHex()};  // invited before
  Someone rory{.invite = "inv-7", .name = "Rory", .user = AddMember("reader")};
  Someone cora{.invite = "inv-8", .name = "Cora", .user = AddMember("commenter")};
  Someone gus{.invite = "inv-9", .name = "Gus", .user = AddMember("writer")};
  Someone otto{.invite = "inv-a", .name = "Otto", .user = AddMember("writer")};
  Someone ada{.invite = "inv-b", .name = "Ada", .user = AddMember("admin")};
  const std::string group = std::string(32, 'a');
  EditPlan([&](orgs::RealmDocument& d) {
    vsync::RealmPerson me = PersonOf(self, true);
    me.member = org_->membership.member;
    d.Put(me);
    for (const Someone* p : {&una, &cal, &ned}) d.Put(PersonOf(*p, false));
    d.doc.people.at(cal.invite).invite_until = base::NowUnixMillis() - 1;
    for (const Someone* p : {&kay, &lee, &sid, &rory, &cora, &gus, &otto, &ada}) {
      d.Put(PersonOf(*p, true));
    }
    d.doc.people.at(lee.invite).box = {};
    PutGroup(d, group, {gus.invite});
  });
  ASSERT_TRUE(EditRealmAccess(*c_, [&](RealmAccess& a) {
                a.groups[group] = "writer";
                return true;
              }).ok());
  ASSERT_TRUE(AddRealmPersonToVault(*c_, Svc().person(), ned.invite, "reader").ok());
  ASSERT_TRUE(AddRealmPersonToVault(*c_, Svc().person(), sid.invite, "reader").ok());
  const std::string ned_link = RealmAccessNow(*c_).sent.at(ned.invite).link;
  const std::string sid_link = RealmAccessNow(*c_).sent.at(sid.invite).link;
  const std::vector<std::pair<const Someone*, std::string>> grants = {
      {&self, "reader"}, {&una, "writer"}, {&cal, "reader"}, {&ned, ""},
      {&kay, "reader"},  {&lee, "writer"}, {&sid, ""},       {&rory, "writer"},
      {&cora, "reader"}, {&gus, ""},       {&otto, ""},      {&ada, "reader"}};
  EditPlan([&](orgs::RealmDocument& d) {
    for (const auto& [who, role] : grants) Grant(d, who->invite, role);
  });
  Settle();

  RealmAccess now = RealmAccessNow(*c_);
  for (const Someone* applied : {&self, &una, &ned, &kay, &sid, &rory, &cora, &gus, &otto, &ada}) {
    EXPECT_TRUE(now.granted.contains(applied->invite)) << applied->name;
  }
  for (const Someone* waits : {&cal, &lee}) {
    EXPECT_FALSE(now.granted.contains(waits->invite)) << waits->name;
    EXPECT_FALSE(now.sent.contains(waits->invite)) << waits->name;
  }
  EXPECT_EQ(RoleHere(self.user), "owner");
  ASSERT_EQ(Inbox(una.invite_box, una.invite_seal).size(), 1u);
  EXPECT_EQ(now.sent.at(una.invite).role, "writer");
  EXPECT_TRUE(now.sent.at(una.invite).user.empty());
  EXPECT_FALSE(now.sent.contains(ned.invite));
  EXPECT_TRUE(Revoked(ned_link));
  ASSERT_EQ(Inbox(kay.member, kay.box).size(), 1u);
  EXPECT_EQ(now.sent.at(kay.invite).role, "reader");
  EXPECT_EQ(now.sent.at(kay.invite).user, kay.user);
  EXPECT_FALSE(now.sent.contains(sid.invite));
  EXPECT_TRUE(Revoked(sid_link));
  EXPECT_EQ(RoleHere(rory.user), "writer");
  EXPECT_EQ(RoleHere(cora.user), "reader");
  EXPECT_EQ(RoleHere(gus.user), "writer");  // the admitted group holds him
  EXPECT_EQ(RoleHere(otto.user), std::nullopt);
  EXPECT_EQ(RoleHere(ada.user), "admin");

  // Applied grants are not applied again; a changed one is.
  const uint64_t delivered = Requests("list-deliver");
  Settle();
  EXPECT_EQ(Requests("list-deliver"), delivered);
  const std::string kay_reader = now.sent.at(kay.invite).link;
  EditPlan([&](orgs::RealmDocument& d) { Grant(d, kay.invite, "writer"); });
  Settle();
  EXPECT_TRUE(Revoked(kay_reader));
  EXPECT_EQ(RealmAccessNow(*c_).sent.at(kay.invite).role, "writer");
  EXPECT_EQ(Inbox(kay.member, kay.box).size(), 2u);

  // The vault lowers its admin; the grant applied while she was admin stays applied.
  ASSERT_TRUE(membership::SetHomeMemberRole(*c_, ada.user, "writer").ok());
  Settle();
  EXPECT_EQ(RoleHere(ada.user), "writer");
}

// Setting a member's role here is an admission again: refused for an unknown role, for one's own
// role and for somebody who is not a member.
TEST_F(RealmGrantsTest, ARoleIsSetOnlyOnSomebodyElsesMemberKey) {
  const std::string pat = AddMember("reader");
  ASSERT_TRUE(membership::SetHomeMemberRole(*c_, pat, "commenter").ok());
  EXPECT_EQ(RoleHere(pat), "commenter");
  EXPECT_EQ(membership::SetHomeMemberRole(*c_, pat, "boss").error().Text(),
            "\"boss\" is not a role");
  EXPECT_EQ(membership::SetHomeMemberRole(*c_, SelfUser(), "reader").error().Text(),
            membership::kNotOwnRole);
  EXPECT_FALSE(membership::SetHomeMemberRole(*c_, std::string(32, 'f'), "reader").ok());
  EXPECT_EQ(RoleHere(SelfUser()), "owner");
}

}  // namespace
}  // namespace tavry
