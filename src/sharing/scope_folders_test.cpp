/*
 * Runs real grants, moves and withdrawals on one owner's device and checks what the scope's
 * document says afterwards. The tests call the reconciliation themselves instead of waiting for
 * background tasks, then read a note's reasons and recorded folder back from the document. Where
 * nothing should be written, they compare the document's heads before and after. Edits made
 * straight to the document stand in for grants and withdrawals that did not come through
 * ScopeFolders.
 */
#include "sharing/scope_folders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "base/fs.h"
#include "base/path.h"
#include "membership/rights/bindings.h"
#include "membership/scopes/scope_ids.h"
#include "notedoc/manifest/folder_tree.h"
#include "notedoc/manifest/scope_note_writers.h"
#include "notedoc/manifest/scope_notes.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/records/vault_records.h"
#include "sharing/scope_founding.h"
#include "sharing/sharing_vault_test_util.h"

namespace tavry::sharing {
namespace {

// One owner's device with a scope and notes in /hr, /hr/2024, a sibling /hrx and the root.
class ScopeFoldersTest : public ::testing::Test {
 protected:
  // The notes are created before the folder ids are looked up, because the lookups need hr,
  // hr/2024 and hrx to be in place.
  ScopeFoldersTest()
      : scope(*ScopeFounding(*d.vault).CreateScope("HR")),
        a(d.Note("hr/a.md", "# A\n")),
        b(d.Note("hr/2024/b.md", "# B\n")),
        c(d.Note("hrx/c.md", "# C\n")),
        top(d.Note("top.md", "# Top\n")),
        hr(d.vault->folders().FolderIDAt("hr")),
        hr2024(d.vault->folders().FolderIDAt("hr/2024")),
        hrx(d.vault->folders().FolderIDAt("hrx")) {}

  ScopeFolders& folders() { return *ScopeFolders::Of(*d.vault); }
  std::shared_ptr<const crdt::Doc> Doc() {
    return d.vault->records().PeekScopeManifest(scope).value();
  }
  // The reasons that hold the note in the scope; "-" alone for no record.
  std::vector<std::string> Reasons(const vsync::NoteID& note) {
    const auto notes = notedoc::ScopeNotes(*Doc());
    auto it = notes.find(base::Hex(note));
    // An empty list means something else: the note has a record, but its reasons have been
    // withdrawn.
    if (it == notes.end()) return {"-"};
    return it->second.Reasons();
  }
  std::string RecordedFolder(const vsync::NoteID& note) {
    // Throws when the note has no record, so it suits only notes the scope already holds.
    return notedoc::ScopeNotes(*Doc()).at(base::Hex(note)).folder;
  }
  void Share(const std::string& path) {
    auto shared = folders().ShareFolder(path, scope);
    // A failed ASSERT leaves only this helper; the calling test goes on.
    ASSERT_TRUE(shared.ok()) << shared.error().Text();
    folders().ReconcileScopeFolders();  // the task's pass may come later; this one is ours
  }
  // Writes straight into the scope's document, as another device could.
  void Edit(const std::function<base::Result<bool>(crdt::Doc&)>& edit) {
    ASSERT_TRUE(d.registry->EditScope(scope, edit).ok());
  }
  void Move(const std::string& from, const std::string& to) {
    ASSERT_TRUE(d.vault->edits()
                    .MoveSubtree(from, to,
                                 [&]() -> base::Result<void> {
                                   // Notes may live only in the store here.
                                   if (!std::filesystem::exists(d.vault_dir / from))
                                     return base::Ok();
                                   (void)base::MakeDirs(base::DirPath(d.vault_dir / to), 0755);
                                   // EXPECT rather than ASSERT, since ASSERT returns without a
                                   // value and this lambda has to return a Result.
                                   EXPECT_EQ(::rename((d.vault_dir / from).c_str(),
                                                      (d.vault_dir / to).c_str()),
                                             0);
                                   return base::Ok();
                                 })
                    .ok());
  }

  // Members are initialised in this order, whatever the constructor's list says: the device first,
  // then the scope, the notes and the folder ids, each needing those before it.
  SharingDevice d;
  const vsync::ScopeID scope;
  const vsync::NoteID a, b, c, top;
  const std::string hr, hr2024, hrx;
};

TEST_F(ScopeFoldersTest, AGrantCarriesTheSubtreeAndRecordsItsShape) {
  Share("hr");
  const std::vector<std::string> via_hr = {"folder:" + hr};
  EXPECT_EQ(Reasons(a), via_hr);
  EXPECT_EQ(Reasons(b), via_hr) << "a subfolder's note is carried for the granted folder";
  // This would fail if NotesUnder matched on "hr" without the slash.
  EXPECT_EQ(Reasons(c), std::vector<std::string>{"-"}) << "a sibling sharing the first letters";
  EXPECT_EQ(Reasons(top), std::vector<std::string>{"-"});
  EXPECT_EQ(RecordedFolder(a), hr);
  EXPECT_EQ(RecordedFolder(b), hr2024) << "its own folder is recorded";

  const auto tree = notedoc::ScopeTree(*Doc());
  ASSERT_EQ(tree.size(), 2u);
  EXPECT_EQ(tree.at(hr), (notedoc::TreeFolder{"hr", {}, true}));
  // The chain holds the folders above, outermost first and without the folder itself: {hr} here,
  // and empty for hr.
  EXPECT_EQ(tree.at(hr2024), (notedoc::TreeFolder{"2024", {hr}, true}));

  // Granting again writes nothing; an inner grant adds its own reason beside the outer one.
  const auto heads = Doc()->Heads();
  ASSERT_TRUE(folders().ShareFolder("hr", scope).ok());
  folders().ReconcileScopeFolders();
  // Equal heads show that neither the repeated grant nor the passes after it changed the document.
  EXPECT_EQ(Doc()->Heads(), heads);
  // The trailing slash also tests that the path is trimmed before the folder is looked up.
  Share("hr/2024/");
  std::vector<std::string> both = {"folder:" + hr, "folder:" + hr2024};
  // Folder ids come in no known order, so the expected reasons are sorted before the comparison.
  std::sort(both.begin(), both.end());
  EXPECT_EQ(Reasons(b), both);

  EXPECT_EQ(folders().NotesUnder("hr/").size(), folders().NotesUnder("hr").size());
  EXPECT_EQ(folders().ShareFolder("nowhere", scope).error().Text(), kNoSuchFolder);
}

TEST_F(ScopeFoldersTest, ReasonsFollowMovesWithdrawalsAndDeletedFolders) {
  Share("hr");
  // A reason naming a folder this vault never registered stays.
  const std::string foreign = "0123456789abcdef0123456789abcdef";
  Edit([&](crdt::Doc& doc) {
    return notedoc::AddScopeNoteVia(doc, base::Hex(top), "folder:" + foreign, 5000);
  });

  Move("hr/a.md", "a.md");
  // Settling is enough only if the move raised the mark through the paths_moved hook, so this
  // checks that wiring too.
  folders().SettleScopeFolders();  // the move marked the scopes
  EXPECT_FALSE(folders().Dirty());
  EXPECT_EQ(Reasons(a), std::vector<std::string>{}) << "moved out: the reason is withdrawn";
  EXPECT_EQ(Reasons(top), std::vector<std::string>{"folder:" + foreign});

  Share("hrx");
  ASSERT_EQ(Reasons(c), std::vector<std::string>{"folder:" + hrx});
  ASSERT_TRUE(d.vault->folders().FolderTrashed("hrx").ok());
  // Reconciles outright, so the check does not depend on the deletion having raised the mark. The
  // deleted folder is still known to the registry, which is what allows its reason to be
  // withdrawn.
  folders().ReconcileScopeFolders();
  EXPECT_EQ(Reasons(c), std::vector<std::string>{}) << "the granted folder is deleted";

  const auto heads = Doc()->Heads();
  ASSERT_TRUE(folders().UnshareFolder("hr/2024", scope).ok()) << "never granted: nothing written";
  EXPECT_EQ(Doc()->Heads(), heads);
  Move("a.md", "hr/a.md");
  // The pass inside this call finds the note back under hr but no standing grant for hr, so the
  // note gains no reason.
  ASSERT_TRUE(folders().UnshareFolder("hr", scope).ok());
  EXPECT_EQ(Reasons(a), std::vector<std::string>{});
  EXPECT_EQ(Reasons(top), std::vector<std::string>{"folder:" + foreign});
}

// Grants and withdrawals that somebody short of the folder's managers wrote count for nothing.
TEST_F(ScopeFoldersTest, GuestGrantsFolder) {
  const HomeMember reader = d.AddHomeMember("reader");
  const std::string scope_hex = membership::HexScope(scope);
  Edit([&](crdt::Doc& doc) {
    // The reader signs the proper message with their own key, so a malformed signature is not what
    // turns this grant down.
    return notedoc::AddScopeFolder(doc, hr, 5000, [&](int64_t added_at, int64_t) {
      const auto msg = membership::rights::FolderGrantBinding(scope_hex, hr, added_at, reader.id);
      return notedoc::GrantSignature{reader.id,
                                     membership::rights::SignBinding(reader.key.priv.span(), msg)};
    });
  });
  // No signer is given, so this grant has no signature that could verify.
  Edit([&](crdt::Doc& doc) { return notedoc::AddScopeFolder(doc, hr2024, 5000); });
  folders().ReconcileScopeFolders();
  EXPECT_EQ(Reasons(a), std::vector<std::string>{"-"}) << "a reader's grant";
  EXPECT_EQ(Reasons(b), std::vector<std::string>{"-"}) << "an unsigned grant";

  // The owner's grant stands; an unsigned withdrawal of it does not.
  ASSERT_TRUE(folders().UnshareFolder("hr", scope).ok());
  Share("hr");
  Edit([&](crdt::Doc& doc) { return notedoc::RemoveScopeFolder(doc, hr, 9'000'000'000'000); });
  folders().ReconcileScopeFolders();
  // The removal names no counting member who signed it, so StandingGrants falls back to the
  // owner's signature on the grant, which still verifies.
  EXPECT_EQ(Reasons(a), std::vector<std::string>{"folder:" + hr});
}

}  // namespace
}  // namespace tavry::sharing
