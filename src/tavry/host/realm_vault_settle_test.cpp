// An organisation vault kept in line with its organisation, for a person who owns the
// organisation at a dev node and a dev hub on this machine: the admitted groups' people invited
// through their inboxes, group invitations undone when the group goes, hand deliveries to either
// inbox, and the pace of unforced runs.
#include "tavry/host/realm_vault_settle.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/crypto.h"
#include "devhub/devhub.h"
#include "devnode/node.h"
#include "hubaccount/members.h"
#include "identity/person_lock.h"
#include "membership/rights/roles.h"
#include "membership/vault/home_rights.h"
#include "membership/vault/vault_groups.h"
#include "notedoc/manifest/invites.h"
#include "orgs/front_entries.h"
#include "orgs/list_call.h"
#include "orgs/member_key.h"
#include "orgs/owned_org_test_util.h"
#include "orgs/person_cache.h"
#include "orgs/realm_manager.h"
#include "orgs/realm_settle.h"
#include "people/people_reads.h"
#include "people/vault_people.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/person_set.h"
#include "tavry/host/realm_access.h"
#include "tavry/host/realm_deliveries.h"
#include "tavry/host/realm_register.h"
#include "tavry/host/realm_vault_people.h"
#include "tavry/host/realm_vault_test_util.h"
#include "tavry/host/realm_vaults_follow.h"
#include "tavry/host/vault_host_test_util.h"
#include "tavry/host/vault_ops.h"
#include "vsync/realm/list_tag.h"
#include "vsync/realm/realm_grant.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
namespace rights = membership::rights;

// The rows of the group step's state table, in one vault: a person held by a reader and a writer
// group, the owner who is live already, a person who has not synced, a hand invitation, and a
// group deleted by the organisation.
TEST_F(RealmVaultTest, AdmittedGroupsInviteTheirPeopleOnceAndADeletedGroupUndoesItsInvitations) {
  const std::string readers = std::string(32, 'a'), writers = std::string(32, 'b'),
                    doomed = std::string(32, 'c');
  Someone two{.invite = "inv-2", .name = "Pat Two", .user = RandomHex()};
  Someone one{.invite = "inv-1", .name = "Pat One", .user = ""};
  Someone four{.invite = "inv-4", .name = "Pat Four", .user = RandomHex()};
  Someone five{.invite = "inv-5", .name = "Pat Five", .user = RandomHex()};
  Someone self{.invite = "inv-o", .name = "Owner", .user = SelfUser()};
  ASSERT_FALSE(self.user.empty());
  EditPlan([&](orgs::RealmDocument& d) {
    d.Put(PersonOf(two, true));
    d.Put(PersonOf(one, false));
    d.Put(PersonOf(four, true));
    d.Put(PersonOf(five, true));
    d.Put(PersonOf(self, true));
    PutGroup(d, readers, {two.invite});
    PutGroup(d, writers, {five.invite, two.invite, one.invite, self.invite});
    PutGroup(d, doomed, {four.invite});
  });
  const RealmSent by_hand{.at = 7, .user = five.user, .link = "hand", .role = "reader", .via = {}};
  ASSERT_TRUE(EditRealmAccess(*c_, [&](RealmAccess& a) {
                a.groups = {{readers, "reader"}, {writers, "writer"}, {doomed, "commenter"}};
                a.sent[five.invite] = by_hand;
                return true;
              }).ok());

  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  RealmAccess now = RealmAccessNow(*c_);
  ASSERT_EQ(now.sent.size(), 3u);
  EXPECT_EQ(now.sent[two.invite].role, "writer");
  EXPECT_EQ(now.sent[two.invite].via, (std::vector<std::string>{readers, writers}));
  EXPECT_EQ(now.sent[two.invite].user, two.user);
  EXPECT_FALSE(now.sent[two.invite].link.empty());
  EXPECT_EQ(now.sent[four.invite].via, std::vector<std::string>{doomed});
  EXPECT_EQ(now.sent[five.invite], by_hand);  // no second invitation, the record untouched
  EXPECT_FALSE(now.sent.contains(self.invite));
  EXPECT_FALSE(now.sent.contains(one.invite));
  std::vector<vsync::RealmDelivery> got = Inbox(two.member, two.box);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].role, "writer");
  EXPECT_EQ(got[0].vault, base::Hex(c_->VaultId()));
  EXPECT_EQ(got[0].vault_name, "Team");
  EXPECT_EQ(Requests("list-deliver"), 2u);

  // Settled: a second run delivers nothing and writes nothing.
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  EXPECT_EQ(Requests("list-deliver"), 2u);
  EXPECT_TRUE(SameSent(RealmAccessNow(*c_).sent, now.sent));

  // The organisation deletes one group and drops the person from the reader group.
  EditPlan([&](orgs::RealmDocument& d) {
    PutGroup(d, doomed, {}, /*deleted=*/true);
    PutGroup(d, readers, {});
  });
  const std::string four_link = now.sent[four.invite].link;
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  now = RealmAccessNow(*c_);
  EXPECT_GT(Invites().at(four_link).revoked_at, 0);
  EXPECT_EQ(now.groups,
            (std::map<std::string, std::string>{{readers, "reader"}, {writers, "writer"}}));
  EXPECT_FALSE(now.sent.contains(four.invite));
  EXPECT_EQ(now.sent[two.invite].via, std::vector<std::string>{writers});
  EXPECT_EQ(now.sent[five.invite], by_hand);
  EXPECT_EQ(Requests("list-deliver"), 2u);
}

TEST_F(RealmVaultTest, SettingAGroupsRoleChecksTheRoleAndTheUpkeepDropsAGroupThePlanLacks) {
  const std::string group = std::string(32, 'd');
  EditPlan([&](orgs::RealmDocument& d) { PutGroup(d, group, {}); });
  for (const char* bad : {"owner", "Writer", "editor"}) {
    EXPECT_EQ(SetRealmGroupAccess(*c_, Svc().person(), group, bad).error().Text(),
              kGroupRoleBelowOwner)
        << bad;
  }
  EXPECT_TRUE(SetRealmGroupAccess(*c_, Svc().person(), group, "").ok());
  EXPECT_TRUE(RealmAccessNow(*c_).groups.empty());
  ASSERT_TRUE(SetRealmGroupAccess(*c_, Svc().person(), group, "maintainer").ok());
  EXPECT_EQ(RealmAccessNow(*c_).groups.at(group), "maintainer");

  EditPlan([&](orgs::RealmDocument& d) { PutGroup(d, group, {}, /*deleted=*/true); });
  ASSERT_TRUE(SetRealmGroupAccess(*c_, Svc().person(), group, "maintainer").ok());
  EXPECT_TRUE(RealmAccessNow(*c_).groups.empty());
}

// A vault group made from an organisation group takes its name and people here, follows a rename
// and goes when the organisation deletes the group; a vault group of the vault's own is left be.
TEST_F(RealmVaultTest, AUsedGroupFollowsTheOrganisationsGroup) {
  const std::string group = std::string(32, 'e');
  Someone self{.invite = "inv-o", .name = "Owner", .user = SelfUser()};
  Someone later{.invite = "inv-l", .name = "Lee", .user = ""};
  EditPlan([&](orgs::RealmDocument& d) {
    d.Put(PersonOf(self, true));
    d.Put(PersonOf(later, false));
    PutGroup(d, group, {self.invite, later.invite});
  });
  auto vault_groups = [&] {
    std::shared_ptr<const rights::RuleTable> rules = membership::HomeRights::Of(*c_)->HomeRules();
    return rules == nullptr ? decltype(rules->groups){} : rules->groups;
  };
  membership::GroupChange own;
  own.name = "Ours";
  ASSERT_TRUE(VaultOps().ApplyGroup(*c_, own, /*preview=*/false).status.ok());

  ASSERT_TRUE(UseRealmGroup(*c_, Svc().person(), group, "writer").ok());
  ASSERT_TRUE(reconcile::Eventually([&] { return vault_groups().contains(group); }));
  EXPECT_EQ(vault_groups().at(group).name, "Group eeee");
  EXPECT_EQ(vault_groups().at(group).people.size(), 1u);  // Lee has not synced
  EXPECT_TRUE(vault_groups().at(group).people.contains(self.user));
  EXPECT_EQ(RealmAccessNow(*c_).groups.at(group), "writer");
  EXPECT_TRUE(RealmAccessNow(*c_).sent.empty());  // the owner is in the vault already
  auto offers = RealmGroupOffers(*c_, *Svc().person());
  ASSERT_TRUE(offers.ok());
  ASSERT_EQ(offers->size(), 1u);
  EXPECT_TRUE((*offers)[0].used);
  EXPECT_EQ((*offers)[0].role, "writer");

  EditPlan([&](orgs::RealmDocument& d) {
    d.doc.groups[group].name = "Design";
    d.doc.groups[group].updated_at += 1;
  });
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  EXPECT_EQ(vault_groups().at(group).name, "Design");

  EditPlan([&](orgs::RealmDocument& d) { PutGroup(d, group, {}, /*deleted=*/true); });
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  EXPECT_FALSE(vault_groups().contains(group));
  EXPECT_EQ(vault_groups().size(), 1u);  // the vault's own group
  EXPECT_TRUE(RealmAccessNow(*c_).groups.empty());
}

// A change of the organisation's group made on this device reaches the open vault at once: the
// forced run is not held back by the pace of the run just before it.
TEST_F(RealmVaultTest, AnOrganisationsChangeHereSettlesItsOpenVaultsAtOnce) {
  const std::string group = std::string(32, 'f');
  Someone self{.invite = "inv-o", .name = "Owner", .user = SelfUser()};
  EditPlan([&](orgs::RealmDocument& d) {
    d.Put(PersonOf(self, true));
    PutGroup(d, group, {self.invite});
  });
  ASSERT_TRUE(UseRealmGroup(*c_, Svc().person(), group, "reader").ok());
  // The vault's rules are read again a moment after a change: the group may not be there yet.
  auto name_here = [&]() -> std::string {
    std::shared_ptr<const rights::RuleTable> rules = membership::HomeRights::Of(*c_)->HomeRules();
    if (rules == nullptr) return "";
    auto it = rules->groups.find(group);
    return it == rules->groups.end() ? "" : it->second.name;
  };
  ASSERT_TRUE(reconcile::Eventually([&] { return name_here() == "Group ffff"; })) << name_here();

  auto renamed = orgs::ApplyRealmGroupOf(*Svc().person(), org_name_, group, "Design", {self.invite},
                                         /*remove=*/false);
  ASSERT_TRUE(renamed.ok()) << renamed.error().Text();
  SettleVaultsOfRealm(Svc(), org_name_);
  EXPECT_TRUE(reconcile::Eventually([&] { return name_here() == "Design"; }));
}

// People live in the vault leave it when the organisation removes them, or when no admitted group
// holds them any more after a group invitation; a removed person no longer here is left be.
TEST_F(RealmVaultTest, PeopleTheOrganisationNoLongerHoldsLeaveTheVault) {
  membership::People people(*c_);
  const std::string removed_id = people.AddPendingPerson("Rae", "writer").value();
  const std::string grouped_id = people.AddPendingPerson("Gus", "reader").value();
  auto live = [&](const std::string& id) {
    return PersonLiveHere(*membership::HomeRights::Of(*c_)->HomeReading()->doc, id);
  };
  ASSERT_TRUE(live(removed_id) && live(grouped_id));
  Someone rae{.invite = "inv-r", .name = "Rae", .user = removed_id};
  Someone gus{.invite = "inv-g", .name = "Gus", .user = grouped_id};
  const std::string gone_group = std::string(32, 'f');
  EditPlan([&](orgs::RealmDocument& d) {
    vsync::RealmPerson r = PersonOf(rae, true);
    r.removed_at = base::NowUnixMillis();
    d.Put(r);
    d.Put(PersonOf(gus, true));
  });
  ASSERT_TRUE(EditRealmAccess(*c_, [&](RealmAccess& a) {
                a.sent[gus.invite] = RealmSent{
                    .at = 1, .user = gus.user, .link = "", .role = "reader", .via = {gone_group}};
                return true;
              }).ok());

  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  EXPECT_FALSE(live(removed_id));
  EXPECT_FALSE(live(grouped_id));
  EXPECT_TRUE(RealmAccessNow(*c_).sent.empty());
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);  // nothing left to do, nothing fails
  EXPECT_FALSE(live(removed_id));
}

// Admins can write the people document: on a device that runs for an admin, the mark an admin put
// on an owner takes nobody of rank admin or above out of the vault, while a lower one leaves.
TEST_F(RealmVaultTest, AnAdminsDeviceTakesNoOwnerOut) {
  const std::string rae_id = membership::People(*c_).AddPendingPerson("Rae", "writer").value();
  const std::string ada_id = membership::People(*c_).AddPendingPerson("Ada", "admin").value();
  Someone rae{.invite = "inv-r", .name = "Rae", .user = rae_id};
  Someone ada{.invite = "inv-a", .name = "Ada", .user = ada_id};
  Someone self{.invite = "inv-o", .name = "Owner", .user = SelfUser()};
  EditPlan([&](orgs::RealmDocument& d) {
    for (const Someone* p : {&rae, &ada, &self}) {
      vsync::RealmPerson r = PersonOf(*p, true);
      r.removed_at = base::NowUnixMillis();
      d.Put(r);
    }
  });
  BecomeAdmin();
  std::optional<VaultRealm> as_admin = VaultRealmManager(*c_, *Svc().person());
  ASSERT_TRUE(as_admin.has_value());
  ASSERT_FALSE(as_admin->manager.owner());

  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  const auto home = membership::HomeRights::Of(*c_)->HomeReading();
  ASSERT_TRUE(home.ok());
  EXPECT_FALSE(PersonLiveHere(*home->doc, rae_id));
  EXPECT_TRUE(PersonLiveHere(*home->doc, ada_id));
  EXPECT_TRUE(PersonLiveHere(*home->doc, self.user));

  // The admin's device registered the vault; an admin lists the register but strikes nothing.
  auto rows = RealmVaults(*Svc().person(), dir_, org_name_);
  ASSERT_TRUE(rows.ok()) << rows.error().Text();
  ASSERT_EQ(rows->size(), 1u);
  base::Result<void> struck =
      StrikeRealmVault(*Svc().person(), dir_, org_name_, base::Hex(c_->VaultId()));
  ASSERT_FALSE(struck.ok());
  EXPECT_EQ(struck.error().Text(), orgs::kOwnerOnlyText);
}

TEST_F(RealmVaultTest, DeliveriesGoToTheInboxThePersonCanRead) {
  Someone joined{.invite = "inv-j", .name = "Jo", .user = ""};
  Someone synced{.invite = "inv-s", .name = "Sam", .user = RandomHex()};
  Someone neither{.invite = "inv-n", .name = "Nel", .user = ""};
  const vsync::RealmPerson j = PersonOf(joined, false);
  const int64_t box_until = j.invite_until;
  EditPlan([&](orgs::RealmDocument& d) {
    d.Put(j);
    d.Put(PersonOf(synced, true));
    vsync::RealmPerson n = PersonOf(neither, false);
    n.invite_box = {};
    d.Put(n);
  });

  auto seen = VaultRealmPeople(*c_, *Svc().person());
  ASSERT_TRUE(seen.ok());
  ASSERT_EQ(seen->size(), 3u);
  EXPECT_EQ((*seen)[0].name + (*seen)[1].name + (*seen)[2].name, "JoNelSam");
  EXPECT_FALSE((*seen)[0].ready || (*seen)[1].ready || (*seen)[0].in_vault);
  EXPECT_TRUE((*seen)[2].ready);
  EXPECT_EQ((*seen)[2].user, synced.user);

  ASSERT_TRUE(AddRealmPersonToVault(*c_, Svc().person(), joined.invite, "commenter").ok());
  std::vector<vsync::RealmDelivery> got = Inbox(joined.invite_box, joined.invite_seal);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].role, "commenter");
  RealmAccess now = RealmAccessNow(*c_);
  EXPECT_EQ(now.sent[joined.invite].role, "commenter");
  EXPECT_TRUE(now.sent[joined.invite].user.empty());
  EXPECT_TRUE(now.sent[joined.invite].via.empty());
  EXPECT_EQ(Invites().at(now.sent[joined.invite].link).redeem_by, box_until);

  EXPECT_EQ(AddRealmPersonToVault(*c_, Svc().person(), neither.invite, "reader").error().Text(),
            kNotSyncedYet);
  EXPECT_EQ(AddRealmPersonToVault(*c_, Svc().person(), "inv-x", "reader").error().Text(),
            kNotOnPlan);
  EXPECT_EQ(Requests("list-deliver"), 1u);

  node_->lists().RefuseDeliveries("no room here");
  EXPECT_EQ(AddRealmPersonToVault(*c_, Svc().person(), synced.invite, "reader").error().Text(),
            "delivering the invitation: devnode: no room here");
  EXPECT_FALSE(RealmAccessNow(*c_).sent.contains(synced.invite));
  EXPECT_EQ(OpenInvites(), 1u);  // the refused one withdrawn
  node_->lists().RefuseDeliveries("");
  EXPECT_TRUE(Inbox(synced.member, synced.box).empty());
}

TEST_F(RealmVaultTest, UnforcedRunsArePacedAndForcedOnesAlwaysRun) {
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  const uint64_t reads = Requests("list-doc-get");
  SettleRealmVault(*c_, Svc().person(), /*force=*/false);
  SettleRealmVault(*c_, Svc().person(), /*force=*/false);
  EXPECT_EQ(Requests("list-doc-get"), reads);
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  EXPECT_EQ(Requests("list-doc-get"), reads + 1);

  // Somebody syncs for the first time since joining: the next unforced run goes at once.
  hubaccount::HubClient owner(hub_.URL(), org_->membership.credential);
  auto made = owner.MemberInviteAs(0, "member");
  ASSERT_TRUE(made.ok());
  auto redeemed = hubaccount::HubClient(hub_.URL(), "").MemberRedeem(made->secret);
  ASSERT_TRUE(redeemed.ok());
  vsync::ListTag tag;
  tag.invite = made->id;
  tag.member = redeemed->member;
  tag.user = RandomHex();
  ASSERT_TRUE(node_->lists()
                  .Join(org_->membership.list, base::Ed25519Random().pub,
                        *vsync::SealListTag(org_->membership.tag_key, tag))
                  .ok());
  const uint64_t joins = orgs::RealmJoins();
  ASSERT_TRUE(orgs::SettleRealmPeople(*Svc().person(), dir_, org_->membership).ok());
  ASSERT_GT(orgs::RealmJoins(), joins);
  const uint64_t before = Requests("list-doc-get");
  SettleRealmVault(*c_, Svc().person(), /*force=*/false);
  EXPECT_EQ(Requests("list-doc-get"), before + 1);
  SettleRealmVault(*c_, Svc().person(), /*force=*/false);
  EXPECT_EQ(Requests("list-doc-get"), before + 1);
}

// Anyone who may write the vault's settings can write the value; it is followed only as an owner
// or admin signed it, and no group comes in above its signer.
TEST(RealmAccessRecord, ItIsFollowedOnlyAsItsSignerMayAdmit) {
  RealmAccess a;
  a.groups = {{"g1", "maintainer"}, {"g2", "reader"}};
  a.sent["inv"] = RealmSent{.at = 5, .user = "u", .link = "l", .role = "writer", .via = {"g1"}};
  a.granted["inv"] = 9;
  const std::string text = EncodeRealmAccess(a);
  EXPECT_EQ(text, R"({"groups":{"g1":"maintainer","g2":"reader"},)"
                  R"("sent":{"inv":{"at":5,"user":"u","link":"l","role":"writer","via":["g1"]}},)"
                  R"("granted":{"inv":9}})");
  struct Case {
    std::string signer;
    std::map<std::string, std::string> groups;
    size_t sent;
  };
  for (const Case& c : std::vector<Case>{
           {"", {}, 0},
           {"writer", {}, 0},
           {"admin", {{"g1", "admin"}, {"g2", "reader"}}, 1},
           {"owner", {{"g1", "maintainer"}, {"g2", "reader"}}, 1},
       }) {
    RealmAccess followed = FollowedRealmAccess(text, rights::Rank(c.signer));
    EXPECT_EQ(followed.groups, c.groups) << c.signer;
    EXPECT_EQ(followed.sent.size(), c.sent) << c.signer;
  }
  for (const char* garbage :
       {"", "[]", "{\"groups\":7}", "{\"groups\":", "[[[[[[[[[[[[]]]]]]]]]]]]"}) {
    RealmAccess read = DecodeRealmAccess(garbage);
    EXPECT_TRUE(read.groups.empty() && read.sent.empty() && read.granted.empty()) << garbage;
  }
}

// The register as the vault's upkeep keeps it: the first upkeep makes the entry, an unchanged
// vault is not written again the same day, a struck vault comes back and a deleted one stays.
TEST_F(RealmVaultTest, TheUpkeepRegistersTheVaultOnceADayAndBringsBackAStruckOne) {
  const std::string id = base::Hex(c_->VaultId());
  Someone reader{.invite = "inv-r", .name = "Ray", .user = RandomHex()};
  EditPlan([&](orgs::RealmDocument& d) {
    d.Put(PersonOf(reader, true));
    PutGroup(d, std::string(32, 'a'), {reader.invite});
  });
  ASSERT_TRUE(EditRealmAccess(*c_, [&](RealmAccess& a) {
                a.groups[std::string(32, 'a')] = "reader";
                return true;
              }).ok());
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  const orgs::RealmDocument first = Manager().ReadDoc().value();
  ASSERT_TRUE(first.doc.vaults.contains(id));
  const vsync::RealmVaultEntry& e = first.doc.vaults.at(id);
  EXPECT_EQ(e.name, "Team");
  EXPECT_EQ(e.removed, 0);
  EXPECT_EQ(e.node.addr, home_.addr);
  ASSERT_FALSE(e.buckets.empty());
  EXPECT_EQ(e.settled_to, first.doc.ChangedFor(id));
  EXPECT_GT(e.settled_at, 0);
  EXPECT_EQ(e.people.at(reader.invite),
            (vsync::RealmVaultMember{.role = "reader", .invited = true, .group = true}));

  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  EXPECT_EQ(Manager().ReadDoc().value().rev, first.rev);  // settled: nothing written

  auto rows = RealmVaults(*Svc().person(), dir_, org_name_);
  ASSERT_TRUE(rows.ok()) << rows.error().Text();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_TRUE((*rows)[0].here);
  EXPECT_FALSE((*rows)[0].behind);

  ASSERT_TRUE(StrikeRealmVault(*Svc().person(), dir_, org_name_, id).ok());
  EXPECT_TRUE(RealmVaults(*Svc().person(), dir_, org_name_)->empty());
  EXPECT_TRUE(StrikeRealmVault(*Svc().person(), dir_, org_name_, std::string(32, 'f')).ok());
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  EXPECT_EQ(Manager().ReadDoc().value().doc.vaults.at(id).removed, 0);

  EditPlan([&](orgs::RealmDocument& d) { d.doc.vaults.at(id).deleted = 1; });
  const uint64_t deleted = Manager().ReadDoc().value().rev;
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  EXPECT_EQ(Manager().ReadDoc().value().rev, deleted);
}

// The register's keys are filled, and granted by the vault's own device, in the upkeep that first
// registers the vault; from then on it shows as deletable to its managers.
TEST_F(RealmVaultTest, TheUpkeepFillsTheRegistersKeysAndManagersSeeWhatTheyCanDelete) {
  const std::string id = base::Hex(c_->VaultId());
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  const orgs::RealmDocument first = Manager().ReadDoc().value();
  const vsync::RealmVaultEntry& e = first.doc.vaults.at(id);
  ASSERT_FALSE(e.buckets.empty());
  EXPECT_EQ(e.destroy.size(), e.buckets.size());
  EXPECT_EQ(e.managers.size(), e.buckets.size());
  auto deletable = [&] {
    auto rows = RealmVaults(*Svc().person(), dir_, org_name_);
    EXPECT_TRUE(rows.ok()) << rows.error().Text();
    return rows.ok() && rows->size() == 1 && (*rows)[0].deletable;
  };
  EXPECT_TRUE(deletable());

  // An admin holds the managers' keys but not the organisation's: its upkeep leaves the destroy
  // keys as an owner filled them, and it can delete too.
  BecomeAdmin();
  SettleRealmVault(*c_, Svc().person(), /*force=*/true);
  EXPECT_EQ(Manager().ReadDoc().value().doc.vaults.at(id).destroy, e.destroy);
  EXPECT_TRUE(deletable());
}

}  // namespace
}  // namespace tavry
