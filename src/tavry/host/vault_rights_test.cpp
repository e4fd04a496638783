// The vault host opens every vault with its home membership's rights, as the person whose
// identity file this device keeps.
#include <gtest/gtest.h>

#include "base/fs.h"
#include "membership/manifest_read.h"
#include "membership/members_list.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "reconcile/coordinator/ring_door.h"
#include "tavry/host/vault_host_test_util.h"
#include "tavry/service/method_table.h"
#include "vident/roots.h"
#include "vsync/realm/realm_claim.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
using testing::HostTest;

class VaultRightsTest : public HostTest {
 protected:
  // The person of `root` in the vault's identity space, which its organisation's claim decides.
  static vident::User In(const vident::Root& root, reconcile::Coordinator& c) {
    vsync::KeyringPtr ring = reconcile::RingDoor::Current(c);
    return vident::DeriveUser(root, vsync::IdentitySpaceOf(ring->RealmClaim(), c.VaultId()), 0);
  }
  std::shared_ptr<reconcile::Coordinator> Opened(const std::string& root) {
    EXPECT_TRUE(Svc().opening().OpenVault({}, root).ok());
    return Svc().CoordinatorWait({}, 30s).coord;
  }
  // Records `id` in the home document as a member nobody certified.
  static void RecordUncertified(membership::HomeRights& rights, const std::string& id) {
    ASSERT_TRUE(rights
                    .EditManifest([&](membership::rights::Membership& m) -> base::Result<bool> {
                      membership::rights::Member self;
                      self.id = id;
                      self.role = "owner";
                      self.added_at = 5;
                      self.provisional = true;
                      m.members[id] = self;
                      return true;
                    })
                    .value());
  }
};

// A vault made by this program with an identity is founded by it, and its rights are that
// identity's as the home membership records them.
TEST_F(VaultRightsTest, RightsComeFromTheHomeMembershipAsThisIdentity) {
  const vident::Root person = WriteIdentity();
  const std::string root = MadeVault("Shared");
  auto c = Opened(root);
  ASSERT_NE(c, nullptr);
  membership::HomeRights* rights = membership::HomeRights::Of(*c);
  ASSERT_NE(rights, nullptr);
  const std::string me = In(person, *c).id.Hex();
  const std::vector<membership::MemberInfo> rows = rights->Members();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, me);
  EXPECT_TRUE(rows[0].is_self);
  EXPECT_EQ(rows[0].role, "owner");
  EXPECT_FALSE(rows[0].provisional);
  EXPECT_EQ(rows[0].devices, 1);
  EXPECT_TRUE(c->MayWriteFolder(""));
  // Its record marked provisional again holds no rights.
  RecordUncertified(*rights, me);
  EXPECT_EQ(rights->RoleAt(""), "");
  EXPECT_FALSE(c->MayWriteFolder(""));
}

// A vault made before memberships (no identity, so no membership document) opened by a device
// that holds its master key and now has an identity: that identity founds it, so it stays
// writable, its notes as they were, and its changes are signed as this person.
TEST_F(VaultRightsTest, AVaultMadeBeforeMembershipsStaysItsOwners) {
  const std::string root = Folder("Old");
  {  // Made and written by a program from before identities, so no membership is recorded.
    auto before = reconcile::Coordinator::Open(root, {});
    ASSERT_TRUE(before.ok());
    ASSERT_TRUE((*before)->edits().CreateNote("Plan.md", "# Plan\n\nkept as it was\n").ok());
    EXPECT_TRUE(membership::HeadsKey(**(*before)->records().PeekManifest()).empty());
    ASSERT_TRUE((*before)->Close().ok());
  }
  Restart();
  const vident::Root person = WriteIdentity();
  auto c = Opened(root);
  ASSERT_NE(c, nullptr);
  membership::HomeRights* rights = membership::HomeRights::Of(*c);
  ASSERT_NE(rights, nullptr);
  const vident::User me = In(person, *c);
  const auto table = rights->HomeRules();
  ASSERT_NE(table, nullptr);
  const std::string heads = membership::HeadsKey(**c->records().PeekManifest());
  EXPECT_EQ(membership::ReadMembership(**c->records().PeekManifest()).founder,
            membership::rights::Bytes(me.sign_pub.begin(), me.sign_pub.end()));
  EXPECT_TRUE(table->certified.count(me.id.Hex()));
  EXPECT_EQ(rights->PinnedFounder(),
            membership::rights::Bytes(me.sign_pub.begin(), me.sign_pub.end()));
  EXPECT_EQ(rights->RoleAt(""), "owner");
  EXPECT_TRUE(c->MayWriteFolder(""));
  ASSERT_TRUE(c->WaitSettled());
  EXPECT_EQ(c->notes().NoteText("Plan.md").value(), "# Plan\n\nkept as it was\n");
  ASSERT_TRUE(c->edits().CreateNote("Next.md", "# Next\n").ok());
  auto versions = c->history().History("Next.md");
  ASSERT_TRUE(versions.ok());
  ASSERT_FALSE(versions->empty());
  EXPECT_EQ(versions->back().user, me.id.bytes);

  // Opened again, it records nothing more and stays its owner's.
  c.reset();
  Restart();
  c = Opened(root);
  ASSERT_NE(c, nullptr);
  rights = membership::HomeRights::Of(*c);
  ASSERT_NE(rights, nullptr);
  EXPECT_EQ(membership::HeadsKey(**c->records().PeekManifest()), heads);
  EXPECT_EQ(rights->RoleAt(""), "owner");
}

TEST_F(VaultRightsTest, WithoutAnIdentityTheDeviceKeepsItsOwnRights) {
  const std::string root = MadeVault("Mine");
  auto c = Opened(root);
  ASSERT_NE(c, nullptr);
  membership::HomeRights* rights = membership::HomeRights::Of(*c);
  ASSERT_NE(rights, nullptr);
  RecordUncertified(*rights,
                    vident::DeriveUser(vident::NewRoot().value(), c->VaultId(), 0).id.Hex());
  EXPECT_EQ(rights->RoleAt(""), "owner");
  EXPECT_TRUE(c->MayWriteFolder(""));
}

// The page's folder-rule and group methods, as the vault's founder: a group made through its
// preview, a rule for it, and the plan that follows.
TEST_F(VaultRightsTest, FolderRulesAndGroupsThroughThePagesMethods) {
  const vident::Root person = WriteIdentity();
  const std::string root = MadeVault("Team");
  auto c = Opened(root);
  ASSERT_NE(c, nullptr);
  ASSERT_TRUE(base::MakeDirs(root + "/Plans", 0755).ok());
  ASSERT_TRUE(c->folders().FolderCreated("Plans").ok());
  appshell::Bindings b;
  BindMethodTable(b, Svc());
  auto call = [&](const std::string& name, appshell::Json args) -> base::Result<appshell::Json> {
    if (const appshell::TextMethod* text = b.FindText(name)) {
      TAVRY_ASSIGN_OR_RETURN(std::string written, (*text)(appshell::CallContext{1}, args));
      return appshell::Json::parse(written);
    }
    return (*b.Find(name))(appshell::CallContext{1}, args);
  };
  const std::string me = In(person, *c).id.Hex();

  const appshell::Json view = *call("VaultGroups", appshell::Json::array());
  EXPECT_EQ(view["groups"], appshell::Json::array());
  EXPECT_EQ(view["mayManage"], true);
  ASSERT_EQ(view["candidates"].size(), 1u);
  EXPECT_EQ(view["candidates"][0]["self"], true);

  auto change = [&](bool preview) {
    return appshell::Json::array({preview, "", " Crew ", {me}, false, false});
  };
  const appshell::Json preview = *call("ApplyGroup", change(true));
  EXPECT_EQ(preview["steps"],
            appshell::Json::array({"Create the group Crew with 1 person.",
                                   membership::Fingerprint(me) + " joins Crew."}));
  const appshell::Json made = *call("ApplyGroup", change(false));
  const std::string id = made["id"];
  EXPECT_NE(id, preview["id"]);
  EXPECT_EQ(made["settled"], 0);

  EXPECT_EQ(
      call("SetFolderPermission", appshell::Json::array({"Plans", me, false, ""})).error().Text(),
      "you cannot change your own access; another administrator has to");
  ASSERT_TRUE(
      call("SetFolderGroupPermission", appshell::Json::array({"Plans", id, true, "reader"})).ok());
  const appshell::Json plan = *call("FolderPermissions", appshell::Json::array());
  ASSERT_EQ(plan["folders"].size(), 1u);
  EXPECT_EQ(plan["folders"][0]["roles"][me], "reader");
  EXPECT_EQ(plan["actions"], appshell::Json::array());
  ASSERT_TRUE(call("ClearFolderGroupPermission", appshell::Json::array({"Plans", id})).ok());
  EXPECT_EQ((*call("FolderPermissions", appshell::Json::array()))["folders"][0]["roles"][me],
            "owner");
  EXPECT_EQ(call("ApplyGroup", appshell::Json::array({false, "", "Crew", "Ann"})).error().Text(),
            "argument 4 is not a list of people");

  // Who reaches the folder, as the page reads it: lists are arrays, people only on group rows.
  const appshell::Json access = *call("Access", appshell::Json::array({"Plans", true}));
  EXPECT_EQ(access["path"], "Plans");
  EXPECT_EQ(access["mayManage"], true);
  EXPECT_EQ(access["linkRoles"], appshell::Json::array({"reader", "commenter", "writer"}));
  ASSERT_EQ(access["rows"].size(), 2u);
  EXPECT_EQ(access["rows"][0]["id"], me);
  EXPECT_EQ(access["rows"][0]["people"], nullptr);
  EXPECT_EQ(access["rows"][1]["kind"], "group");
  EXPECT_EQ(access["rows"][1]["people"], appshell::Json::array({membership::Fingerprint(me)}));
  EXPECT_EQ(call("Access", appshell::Json::array({"Nowhere", true})).error().Text(),
            "no such folder in this vault");
}

}  // namespace
}  // namespace tavry
