#include "sharing/folder_plans.h"

#include <gtest/gtest.h>

#include "membership/scopes/scope_ids.h"
#include "membership/vault/folder_permissions.h"
#include "membership/vault/home_rights.h"
#include "notedoc/manifest/members.h"
#include "notedoc/manifest/note_keys.h"
#include "notedoc/manifest/scope_links.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/scope_folders.h"
#include "sharing/sharing_vault_test_util.h"

namespace tavry::sharing {
namespace {

using membership::HexScope;

// The owner's device with notes in /hr and /hr/2024 and two more people in the vault.
class FolderPlansTest : public ::testing::Test {
 protected:
  FolderPlansTest()
      : reader(d.AddHomeMember("reader")),
        writer(d.AddHomeMember("writer")),
        a(d.Note("hr/a.md", "# A\n")),
        b(d.Note("hr/2024/b.md", "# B\n")) {}

  membership::VaultPermissions Permissions() {
    membership::HomeRights& home = *membership::HomeRights::Of(*d.vault);
    return membership::VaultPermissions(*d.vault, home, home.Identity());
  }
  void KeepOut(const HomeMember& m) {
    auto set = Permissions().SetFolderPermission("hr", m.id, false, "");
    ASSERT_TRUE(set.ok()) << set.error().Text();
  }
  membership::rights::FolderAction Apply() {
    auto applied = FolderPlans(*d.vault).ApplyFolderPlan("hr");
    EXPECT_TRUE(applied.ok()) << applied.error().Text();
    return applied.ok() ? *applied : membership::rights::FolderAction{};
  }
  std::shared_ptr<const crdt::Doc> Doc(const vsync::ScopeID& s) {
    return d.vault->records().PeekScopeManifest(s).value();
  }
  bool ActiveIn(const vsync::ScopeID& s, const HomeMember& m) {
    const notedoc::MemberMap all = notedoc::Members(*Doc(s));
    auto it = all.find(m.id);
    return it != all.end() && it->second.Active();
  }

  SharingDevice d;
  const HomeMember reader, writer;
  const vsync::NoteID a, b;
};

TEST_F(FolderPlansTest, NarrowingMovesTheSubtreeAndKeepsThePeopleKeptOutOut) {
  EXPECT_EQ(FolderPlans(*d.vault).ApplyFolderPlan("hr").error().Text(),
            "hr already says what its rules say; there is nothing to apply");
  KeepOut(reader);
  const membership::rights::FolderAction done = Apply();
  EXPECT_EQ(done.kind, "narrow");
  const std::optional<vsync::ScopeID> scope = membership::ParseScope(done.under);
  ASSERT_TRUE(scope.has_value());
  EXPECT_EQ(notedoc::ScopeParent(*Doc(*scope)), HexScope(vsync::kMasterScope));
  EXPECT_TRUE(ActiveIn(*scope, writer));
  EXPECT_FALSE(ActiveIn(*scope, reader));
  EXPECT_FALSE(notedoc::ScopeKeyWraps(*Doc(*scope)).empty()) << "the key is offered";
  EXPECT_EQ(d.Ring()->ScopeOf(a), *scope);
  EXPECT_EQ(d.Ring()->ScopeOf(b), *scope) << "a subfolder's note moves too";

  // A note made there later is moved at the founder's next reconciliation.
  const vsync::NoteID later = d.Note("hr/2024/c.md", "# C\n");
  ScopeFolders::Of(*d.vault)->ReconcileScopeFolders();
  EXPECT_EQ(d.Ring()->ScopeOf(later), *scope);

  // Applying again after the audience changed finds the same scope and removes who left it.
  KeepOut(writer);
  const membership::rights::FolderAction again = Apply();
  EXPECT_EQ(again.under, done.under);
  EXPECT_FALSE(ActiveIn(*scope, writer));
}

TEST_F(FolderPlansTest, ParentScopes) {
  const FolderPlans plans(*d.vault);
  struct Row {
    std::string kind, under, want;
  } rows[] = {
      {"narrow", "", HexScope(vsync::kMasterScope)},
      {"share", "", HexScope(d.vault->VaultId())},
      {"share", "0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
      {"share", "not a scope", std::string(kNoScopeToHangUnder)},
  };
  for (const Row& r : rows) {
    membership::rights::FolderAction action;
    action.kind = r.kind;
    action.under = r.under;
    auto got = plans.ParentScopeFor(action);
    EXPECT_EQ(got.ok() ? HexScope(*got) : got.error().Text(), r.want) << r.kind << " " << r.under;
  }
}

// A member record nobody certified, with a box key of its own, is not offered the scope's key.
TEST_F(FolderPlansTest, FakeMemberGetsScopeKey) {
  KeepOut(reader);
  const std::optional<vsync::ScopeID> scope = membership::ParseScope(Apply().under);
  ASSERT_TRUE(scope.has_value());
  const HomeMember fake = NewPerson();
  ASSERT_TRUE(d.registry
                  ->EditScope(*scope,
                              [&](crdt::Doc& doc) {
                                return notedoc::PutMember(
                                    doc, {.id = fake.id,
                                          .sign_pub = {fake.key.pub.begin(), fake.key.pub.end()},
                                          .box_pub = notedoc::ByteString(32, 9),
                                          .role = "owner",
                                          .added_by = fake.id,
                                          .added_at = 5000});
                              })
                  .ok());
  ASSERT_TRUE(FolderPlans(*d.vault).OfferScopeKeyTo(*scope).ok());
  for (const auto& [gen, wraps] : notedoc::ScopeKeyWraps(*Doc(*scope))) {
    for (const notedoc::ScopeKeyWrap& w : wraps) {
      EXPECT_FALSE(w.to.contains(fake.id));
      EXPECT_TRUE(w.to.contains(writer.id)) << "a carried member is";
    }
  }
}

}  // namespace
}  // namespace tavry::sharing
