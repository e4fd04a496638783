// The vault host opens every vault with its home membership's rights, as the person whose
// identity file this device keeps.
#include <gtest/gtest.h>

#include "atomicfile/atomicfile.h"
#include "membership/manifest_read.h"
#include "membership/vault/home_rights.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "tavry/host/vault_host_test_util.h"
#include "vident/roots.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
using testing::HostTest;

class VaultRightsTest : public HostTest {
 protected:
  // Writes a fresh identity file; its root.
  vident::Root WriteIdentity() {
    const vident::Root root = vident::NewRoot().value();
    const std::string dir = identity_->IdentityDir().value();
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(atomicfile::WriteFile(dir + "/user.json",
                                      vident::Marshal(vident::NewUserFile(root)).value(), 0600)
                    .ok());
    return root;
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
  const std::string me = vident::DeriveUser(person, c->VaultId(), 0).id.Hex();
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
  const vident::User me = vident::DeriveUser(person, c->VaultId(), 0);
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

}  // namespace
}  // namespace tavry
