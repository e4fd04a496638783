/*
 * Drives the reconcile from rule changes on a real test vault and reads the outcome back from the
 * scopes' membership documents. The fixture founds one scope, grants it the folder and adds two
 * home members; each test then changes rules or adds a scope, reconciles, and compares roles. One
 * test follows a founded scope through admission, exclusion and a new role, the other sets it
 * beside a scope founded by another person.
 */
#include "sharing/folder_shares.h"

#include <gtest/gtest.h>

#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/members.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/member_inheritance.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"

namespace tavry::sharing {
namespace {

// The owner's device with /hr shared into a scope they founded, and two more people.
class FolderSharesTest : public ::testing::Test {
 protected:
  FolderSharesTest()
      : reader(d.AddHomeMember("reader")),
        writer(d.AddHomeMember("writer")),
        note(d.Note("hr/a.md", "# A\n")),
        scope(*ScopeFounding(*d.vault).CreateScope("HR")) {
    d.Grant("hr", scope);
  }

  // A failed assertion in this helper returns from the helper alone; the calling test runs on with
  // the failure recorded.
  void Rule(const HomeMember& m, bool allow, std::optional<base::Role> role) {
    membership::HomeRights& home = *membership::HomeRights::Of(*d.vault);
    auto set = membership::VaultPermissions(*d.vault, home, home.Identity())
                   .SetFolderPermission("hr", m.id, allow, role);
    ASSERT_TRUE(set.ok()) << set.error().Text();
  }
  void Reconcile() {
    auto done = FolderShares(*d.vault).ReconcileFolderShares("hr");
    ASSERT_TRUE(done.ok()) << done.error().Text();
  }
  std::string RoleIn(const vsync::ScopeID& s, const HomeMember& m) {
    const notedoc::MemberMap all =
        notedoc::Members(*d.vault->records().PeekScopeManifest(s).value());
    auto it = all.find(m.id);
    // No record and an inactive record both read as "", so an expected "" holds for either.
    return it == all.end() || !it->second.Active() ? "" : it->second.role;
  }
  std::vector<std::string> Missing(const vsync::ScopeID& s) {
    // This person's own id goes in on purpose, to show that the check leaves it out. The list is
    // sorted because the check expects sorted readers and answers in their order.
    std::vector<std::string> readers = {reader.id, writer.id, d.Me(s).id};
    std::sort(readers.begin(), readers.end());
    return FolderShares(*d.vault).ReadersMissingFrom(readers, s);
  }

  // Stays the first member: members are initialised in declaration order, and the initialisers of
  // the others call into it.
  SharingDevice d;
  const HomeMember reader, writer;
  const vsync::NoteID note;
  const vsync::ScopeID scope;
};

TEST_F(FolderSharesTest, TheScopesOfAFolderFollowItsReadersAndRoles) {
  std::vector<std::string> both = {reader.id, writer.id};
  std::sort(both.begin(), both.end());
  EXPECT_EQ(Missing(scope), both) << "this person is never missing";
  Reconcile();
  EXPECT_EQ(RoleIn(scope, reader), "reader");
  EXPECT_EQ(RoleIn(scope, writer), "writer");
  EXPECT_TRUE(Missing(scope).empty());

  Rule(reader, false, std::nullopt);
  Rule(writer, true, base::Role::kCommenter);
  Reconcile();
  EXPECT_EQ(RoleIn(scope, reader), "") << "kept out of the folder, so out of its share";
  EXPECT_EQ(RoleIn(scope, writer), "commenter");
  // The reader is still reported, because the check looks at the list it is handed and the home
  // records, not at the folder's rule.
  EXPECT_EQ(Missing(scope), std::vector<std::string>{reader.id});

  // The share is a child of the home, where the writer writes: carrying the home's members
  // into it again leaves the role the folder gives.
  MemberInheritance(*d.vault).InheritIntoChildren(0, d.vault->VaultId());
  EXPECT_EQ(RoleIn(scope, writer), "commenter");
  EXPECT_EQ(RoleIn(scope, reader), "");
}

TEST_F(FolderSharesTest, AShareSomebodyElseFoundedIsLeftAlone) {
  const HomeMember founder = d.AddHomeMember("admin");
  const vsync::ScopeID theirs = d.HoldScopeFoundedBy(founder);
  d.Grant("hr", theirs);
  Reconcile();
  EXPECT_EQ(RoleIn(theirs, reader), "");
  // Shows that the pass did its work; the empty role above would also hold if nothing had run.
  EXPECT_EQ(RoleIn(scope, reader), "reader");
}

}  // namespace
}  // namespace tavry::sharing
