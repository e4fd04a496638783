// Setting and clearing folder rules in a real vault: the refusals in their order, what a rule
// does once recorded, and the records a hostile or careless member can leave behind.
#include "membership/vault/folder_permissions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/clock.h"
#include "membership/members_list.h"
#include "membership/rights/bindings.h"
#include "membership/vault/permissions_test_util.h"
#include "reconcile/coordinator/files/folder_tree.h"

namespace tavry::membership {
namespace {

using rights::LabPerson;

// Empty on success, so comparing with a refusal text also shows that the call failed.
std::string ErrorOf(const base::Result<void>& r) { return r.ok() ? "" : r.error().Text(); }

// Compares the exact text of each refusal. Some inputs would fail two checks, which makes the
// order visible: NoIdentity also names a missing folder, and OwnAccessAsOwner also names a key
// holder. Rules that must be accepted come after the loop and are checked both by the role they
// give and by the stored record.
TEST(FolderPermissionsTest, SetRefusalsInOrder) {
  PermissionsVault v;
  v.Folder("F");
  v.Folder("F/Sub");
  rights::RightsLab& lab = v.lab;
  // A writer who manages F through a rule there, and a writer made maintainer of F.
  const LabPerson folder_admin = v.WriterWith("admin", "F");
  const LabPerson high = v.WriterWith("maintainer", "F");
  v.Record();
  // Created and then trashed, so the path was once a folder but must no longer resolve to a live
  // one.
  ASSERT_TRUE(v.vault->folders().FolderCreated("Gone").ok());
  ASSERT_TRUE(v.vault->folders().FolderTrashed("Gone").ok());

  struct Case {
    const char* name;
    // Who acts; unset stands for a device without an identity.
    std::optional<LabPerson> as;
    std::string path, person;
    bool allow;
    std::optional<base::Role> role;
    std::string error;
  };
  const std::string not_above =
      "only an owner or an admin of this vault can invite people to it, and not to a role above "
      "their own";
  // In ReaderAboveSetter, `high` is maintainer at F and carries that into F/Sub, above
  // folder_admin's admin. RoleAboveSetter fails on the requested owner role instead, since the
  // reader stands below the setter.
  const std::vector<Case> cases = {
      {"NoIdentity", std::nullopt, "Nope", lab.reader.id, true, base::Role::kReader,
       "this device's key file could not be read, so it has no signing key"},
      {"NoFolder", lab.admin, "Nope", lab.reader.id, true, base::Role::kReader,
       "no such folder in this vault"},
      {"DeletedFolder", lab.admin, "Gone", lab.reader.id, true, base::Role::kReader,
       "no such folder in this vault"},
      {"MayNotManage", lab.forger, "F", lab.reader.id, false, std::nullopt,
       "only an administrator of this vault, or somebody who manages this folder, can change who "
       "may read it"},
      {"OwnAccess", lab.admin, "F", lab.admin.id, false, std::nullopt,
       "you cannot change your own access; another administrator has to"},
      {"OwnAccessAsOwner", lab.owner, "F", lab.owner.id, true, base::Role::kOwner,
       "you cannot change your own access; another administrator has to"},
      {"KeyHolder", lab.admin, "F", v.maintainer.id, false, std::nullopt,
       Fingerprint(v.maintainer.id) +
           " holds the vault's key and reads everything in it; owners are managed in Vault "
           "properties"},
      {"ReaderAboveSetter", folder_admin, "F/Sub", high.id, false, std::nullopt, not_above},
      {"RoleAboveSetter", folder_admin, "F/Sub", lab.reader.id, true, base::Role::kOwner,
       not_above},
      // Managing F through a rule at F itself gives no say over F's own rules.
      {"ManagesOnlyBelow", folder_admin, "F", lab.reader.id, false, std::nullopt,
       "only an administrator of this vault, or somebody who manages this folder, can change who "
       "may read it"},
  };
  // Taken before the loop; finding the same heads afterwards shows that no refused call left an
  // edit behind.
  const std::string heads = v.Heads();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ErrorOf(v.As(c.as).SetFolderPermission(c.path, c.person, c.allow, c.role)), c.error);
  }
  EXPECT_EQ(v.Heads(), heads);
  EXPECT_EQ(Fingerprint(v.maintainer.id).size(), 9u);

  // What the folder admin may do below F is recorded, signed and in force.
  ASSERT_TRUE(v.As(folder_admin)
                  .SetFolderPermission("F/Sub", lab.reader.id, true, base::Role::kAdmin)
                  .ok());
  // An admin may hand out admin, as only a role above the setter's is refused. The say over F/Sub
  // comes from the rule at F, one folder up.
  EXPECT_EQ(v.RoleAt(lab.reader.id, "F/Sub"), "admin");
  // A role given with a deny is stored but grants nothing: the reader's role at F turns empty
  // while the record keeps "reader".
  ASSERT_TRUE(
      v.As(lab.admin).SetFolderPermission("F", lab.reader.id, false, base::Role::kReader).ok());
  EXPECT_EQ(v.RoleAt(lab.reader.id, "F"), "");
  // Held in a local because `at_f` and `deny` refer into it.
  const rights::Membership reading = v.Reading();
  const std::vector<rights::FolderRule>& at_f = reading.rules.at(lab.FolderID("F"));
  // The list of F also holds the rules that made folder_admin and `high`, so the deny is looked up
  // by its member.
  auto found = std::find_if(at_f.begin(), at_f.end(),
                            [&](const rights::FolderRule& r) { return r.member == lab.reader.id; });
  ASSERT_NE(found, at_f.end());
  const rights::FolderRule& deny = *found;
  EXPECT_EQ(deny.role, "reader");
  EXPECT_FALSE(deny.allow);
  EXPECT_EQ(deny.set_by, lab.admin.id);
  EXPECT_TRUE(rights::VerifyFolderRule(rights::kFolderRuleLabel, lab.doc.scope_hex,
                                       lab.doc.members.at(lab.admin.id).sign_pub, deny));
}

// The writer's group never enters the rule table while the owner's does, so SetRule answers the
// first just as it answers an id that nobody created.
TEST(FolderPermissionsTest, GroupRulesNeedAVerifiedGroup) {
  PermissionsVault v;
  v.Folder("F");
  v.lab.Group(v.lab.forger, "f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0", "By a writer");
  v.lab.Group(v.lab.owner, "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a", "Team");
  v.lab.GroupMember(v.lab.owner, "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a", v.lab.reader.id);
  v.Record();
  VaultPermissions admin = v.As(v.lab.admin);
  for (const char* group : {"f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0f0", "nothing"}) {
    EXPECT_EQ(ErrorOf(admin.SetFolderGroupPermission("F", group, true, base::Role::kReader)),
              "this vault has no such group");
  }
  // The deny reaches the reader through their membership in the group; no rule names them.
  ASSERT_TRUE(
      admin.SetFolderGroupPermission("F", "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a", false, std::nullopt)
          .ok());
  EXPECT_EQ(v.RoleAt(v.lab.reader.id, "F"), "");
  ASSERT_TRUE(admin.ClearFolderGroupPermission("F", "0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a0a").ok());
  // With the group's deny retired, the reader is back at their home role.
  EXPECT_EQ(v.RoleAt(v.lab.reader.id, "F"), "reader");
  const rights::Membership reading = v.Reading();
  // Clearing keeps the rule in the list and marks it with who retired it and when; that time may
  // not lie before the rule's own.
  const rights::FolderRule& cleared = reading.group_rules.at(v.lab.FolderID("F")).back();
  EXPECT_EQ(cleared.removed.by, v.lab.admin.id);
  EXPECT_GE(cleared.removed.at, cleared.at);
}

// Having nothing to clear is a success that leaves the heads equal. The folder and the right to
// manage are still checked first, so a missing path or a plain reader is refused even though no
// rule exists.
TEST(FolderPermissionsTest, ClearWithoutRuleWritesNothing) {
  PermissionsVault v;
  v.Folder("F");
  const std::string heads = v.Heads();
  EXPECT_TRUE(v.As(v.lab.admin).ClearFolderPermission("F", v.lab.reader.id).ok());
  EXPECT_EQ(v.Heads(), heads);
  EXPECT_EQ(ErrorOf(v.As(v.lab.admin).ClearFolderPermission("Nope", v.lab.reader.id)),
            "no such folder in this vault");
  EXPECT_EQ(ErrorOf(v.As(v.lab.reader).ClearFolderPermission("F", v.lab.reader.id)),
            "only an administrator of this vault, or somebody who manages this folder, can "
            "change who may read it");
}

// The owner keeps somebody out of a folder whose manager is a folder admin; the admin can neither
// clear the deny nor lift it with a retirement of their own.
TEST(FolderPermissionsAdversaryTest, FolderAdminClearsOwnersDeny) {
  PermissionsVault v;
  v.Folder("F");
  v.Folder("F/Sub");
  rights::RightsLab& lab = v.lab;
  const LabPerson folder_admin = v.WriterWith("admin", "F");
  // A writer in the vault who is owner at F by a rule, and whom the next rule denies at F/Sub.
  const LabPerson kept_out = v.WriterWith("owner", "F");
  lab.Rule(lab.owner, "F/Sub", kept_out.id, false, "");
  v.Record();
  // The folder admin manages F/Sub through F and so passes MaySetRulesOn; the refusal comes from
  // ClearRule's check of the single rule, hence the text about roles.
  EXPECT_EQ(ErrorOf(v.As(folder_admin).ClearFolderPermission("F/Sub", kept_out.id)),
            "only an owner or an admin of this vault can invite people to it, and not to a role "
            "above their own");
  // Puts a retirement into the document without going through ClearRule. The table must pass over
  // it, so the role at F/Sub stays empty.
  lab.RetireRule(folder_admin, "F/Sub", kept_out.id);
  v.Record();
  EXPECT_EQ(v.RoleAt(kept_out.id, "F/Sub"), "");
  // The admin's retirement does not make ClearRule skip the deny: the owner's clear still retires
  // it, and the owner role from F shows again.
  ASSERT_TRUE(v.As(lab.owner).ClearFolderPermission("F/Sub", kept_out.id).ok());
  EXPECT_EQ(v.RoleAt(kept_out.id, "F/Sub"), "owner");
}

// An administrator dates a rule years ahead; the owner's later rule and clear still decide.
TEST(FolderPermissionsAdversaryTest, FutureDatedRule) {
  PermissionsVault v;
  v.Folder("F");
  // Ten years of 365 days are 315,360,000,000 ms, more than a 32-bit int holds, so the first
  // factor is int64_t to make the whole product 64 bits wide.
  const int64_t ahead = base::NowUnixMillis() + int64_t{10} * 365 * 24 * 3600 * 1000;
  v.lab.Rule(v.lab.admin, "F", v.lab.forger.id, true, "admin", ahead);
  v.Record();
  EXPECT_EQ(v.RoleAt(v.lab.forger.id, "F"), "admin");
  // Stamped by the clock alone, this deny would be older than the admin's rule and lose to it.
  ASSERT_TRUE(
      v.As(v.lab.owner).SetFolderPermission("F", v.lab.forger.id, false, std::nullopt).ok());
  EXPECT_EQ(v.RoleAt(v.lab.forger.id, "F"), "");
  EXPECT_GT(v.Reading().rules.at(v.lab.FolderID("F")).back().at, ahead);
  // Both rules have to be retired: with the admin's earlier one left in force the role would be
  // "admin" again, not the home role "writer".
  ASSERT_TRUE(v.As(v.lab.owner).ClearFolderPermission("F", v.lab.forger.id).ok());
  EXPECT_EQ(v.RoleAt(v.lab.forger.id, "F"), "writer");
}

TEST(FolderPermissionsTest, MaySetRulesOnAndKeyHolders) {
  PermissionsVault v;
  v.Folder("F");
  rights::RightsLab& lab = v.lab;
  const LabPerson folder_admin = v.WriterWith("maintainer", "F");
  v.Record();
  const std::shared_ptr<const rights::RuleTable> table = v.rights->HomeRules();
  EXPECT_EQ(v.As(lab.owner).MaySetRulesOn(*table, "").value(), "owner");
  EXPECT_EQ(v.As(lab.admin).MaySetRulesOn(*table, "F").value(), "admin");
  // Answers with the role held at F itself, although setting a rule at F would be refused to the
  // same person.
  EXPECT_EQ(v.As(folder_admin).MaySetRulesOn(*table, "F").value(), "maintainer");
  // A rule at F has no weight for the vault as a whole; what remains is the writer role, which is
  // below managing rank.
  EXPECT_FALSE(v.As(folder_admin).MaySetRulesOn(*table, "").ok());
  EXPECT_FALSE(v.As(std::nullopt).MaySetRulesOn(*table, "").ok());

  EXPECT_TRUE(HoldsVaultKey(*table, lab.owner.id));
  EXPECT_TRUE(HoldsVaultKey(*table, v.maintainer.id));
  // Managing rules and holding the key are separate: an admin does the first without the second.
  EXPECT_FALSE(HoldsVaultKey(*table, lab.admin.id));
  EXPECT_FALSE(HoldsVaultKey(*table, folder_admin.id));  // a maintainer of one folder only
  EXPECT_FALSE(HoldsVaultKey(*table, lab.outsider.id));
}

TEST(FolderPermissionsTest, PlanOfTheVault) {
  PermissionsVault v;
  v.Folder("F");
  v.Folder("F/Sub");
  ASSERT_TRUE(
      v.As(v.lab.admin).SetFolderPermission("F/Sub", v.lab.reader.id, false, std::nullopt).ok());
  const rights::FolderPlan plan = v.As(v.lab.admin).FolderPermissions().value();
  // Both folders are listed, but F reads like the root, so the deny below it leads to a single
  // action.
  ASSERT_EQ(plan.folders.size(), 2u);
  EXPECT_TRUE(plan.folders[0].same_as_parent);
  ASSERT_EQ(plan.actions.size(), 1u);
  EXPECT_EQ(plan.actions[0].path, "F/Sub");
  EXPECT_EQ(plan.actions[0].kind, "narrow");
  // The plan has only listed the "narrow"; no scope was founded for it, so the lookup falls back
  // to the vault id.
  EXPECT_EQ(v.As(v.lab.admin).ScopeCarrying("F/Sub"), v.lab.doc.scope_hex);
}

}  // namespace
}  // namespace tavry::membership
