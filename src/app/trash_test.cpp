// Moving notes and folders to the trash in a real vault folder watched for changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/app.h"
#include "app/shell_test_util.h"
#include "base/fs.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::app {
namespace {

using reconcile::Disk;
using reconcile::Save;
using reconcile::TestDir;

// Trashing a folder of many notes is the user's own act: however long the tombstones take, the
// removals the watcher reports are never held as a mass deletion.
TEST(Trash, AFolderOfManyNotesIsTrashedAndNothingIsHeld) {
  const int kNotes = reconcile::kUnderAddressSanitizer ? 120 : 500;
  TestDir dir;
  for (int i = 0; i < kNotes; ++i) Save(dir, "Big/n" + std::to_string(i) + ".md", "# n\n");
  Save(dir, "Keep.md", "# Keep\n");
  reconcile::OpenOptions options;
  options.removal_commit = std::chrono::milliseconds(20);
  options.dir_quiet = std::chrono::milliseconds(20);
  OpenVault vault(dir.root(), true, options);
  std::atomic<size_t> held{0};
  vault.c()->trash().SetMissingFilesHandler([&](size_t n) { held = n; });
  vault.Watch();
  App app(vault.shell());
  auto trashed = app.MoveToTrash("Big", UICaller());
  ASSERT_TRUE(trashed.ok()) << trashed.error().Text();
  // Time for the watcher's events and the removal commit they would arm.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Inside(*vault.c()).engine().Drain();
  EXPECT_EQ(held, 0u);
  EXPECT_TRUE(vault.c()->trash().MissingNoteFiles().empty());
  EXPECT_EQ(Inside(*vault.c()).graveyard().List().size(), static_cast<size_t>(kNotes));
  EXPECT_FALSE(vault.c()->notes().NoteIDForPath("Big/n0.md").has_value());
  EXPECT_TRUE(vault.c()->notes().NoteIDForPath("Keep.md").has_value());
  EXPECT_TRUE(vault.c()->folders().FolderIDAt("Big").empty());
  EXPECT_FALSE(base::Lstat(dir / "Big").ok());
}

// The picture only a trashed note showed follows it into the trash, and comes back with it: the
// restored note's embed shows the picture again, from where it was.
TEST(Trash, ARestoredNoteBringsBackThePictureTrashedWithIt) {
  TestDir dir;
  const std::string picture = "\x89PNG\r\n\x1a\n the only picture";
  Save(dir, "assets/only.png", picture);
  Save(dir, "Trip.md", "# Trip\n\n![the view](assets/only.png)\n");
  OpenVault vault(dir.root());
  App app(vault.shell());
  const auto note = vault.c()->notes().NoteIDForPath("Trip.md");
  ASSERT_TRUE(note.has_value());
  ASSERT_TRUE(app.MoveToTrash("Trip.md", UICaller()).ok());
  ASSERT_TRUE(reconcile::Eventually([&] { return Disk(dir, "assets/only.png") == "<missing>"; }));

  auto restored = vault.c()->trash().RestoreNote(*note);
  ASSERT_TRUE(restored.ok()) << restored.error().Text();
  EXPECT_EQ(*restored, "Trip.md");
  EXPECT_EQ(Disk(dir, "assets/only.png"), picture);
  EXPECT_NE(Disk(dir, "Trip.md").find("![the view](assets/only.png)"), std::string::npos)
      << Disk(dir, "Trip.md");
  EXPECT_EQ(Disk(dir, ".tavry/trash/assets/only.png"), "<missing>");
}

// A note comes back from the trash as the file it was, byte for byte: no line added, none lost.
TEST(Trash, ARestoredNoteIsTheFileItWas) {
  const std::string texts[] = {
      "# Plan\n\nsteps\n",
      "---\ntags: [a]\n---\n# Plan\n",
      "---\ntags: [a]\n---\n\n# Plan\n",
      "# Plan\r\n\r\nsteps\r\n",
      "no line end",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    TestDir dir;
    Save(dir, "Plan.md", text);
    OpenVault vault(dir.root());
    App app(vault.shell());
    const std::string before = Disk(dir, "Plan.md");
    const auto note = vault.c()->notes().NoteIDForPath("Plan.md");
    ASSERT_TRUE(note.has_value());
    ASSERT_TRUE(app.MoveToTrash("Plan.md", UICaller()).ok());
    auto restored = vault.c()->trash().RestoreNote(*note);
    ASSERT_TRUE(restored.ok()) << restored.error().Text();
    EXPECT_EQ(Disk(dir, "Plan.md"), before);
  }
}

TEST(Trash, RightsAndAVaultWithoutHistory) {
  TestDir dir;
  Save(dir, "a.md", "# a\n");
  Save(dir, "b.md", "# b\n");
  {
    OpenVault vault(dir.root());
    App app(vault.shell());
    Caller writer;
    writer.kind = "mcp";
    writer.grant.folders[kWholeVault] = "writer";
    auto refused = app.MoveToTrash("a.md", writer);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), ErrNotPermitted);
    EXPECT_NE(Disk(dir, "a.md"), "<missing>");
    writer.grant.trash = true;
    ASSERT_TRUE(app.MoveToTrash("a.md", writer).ok());
    EXPECT_EQ(Disk(dir, "a.md"), "<missing>");
    EXPECT_EQ(Inside(*vault.c()).graveyard().List().size(), 1u);
  }
  OpenVault plain(dir.root(), /*history=*/false);
  App app(plain.shell());
  ASSERT_TRUE(app.MoveToTrash("b.md", UICaller()).ok());
  EXPECT_EQ(Disk(dir, "b.md"), "<missing>");
  auto gone = app.MoveToTrash("nothing.md", UICaller());
  EXPECT_FALSE(gone.ok());
}

// Bringing a note back from the trash writes it into its folder: a caller who may only read there
// is refused and the note stays in the trash; an id the trash does not hold is named so.
TEST(Trash, RestoringANoteTakesTheRightToEditItsFolder) {
  TestDir dir;
  Save(dir, "Work/a.md", "# a\n");
  OpenVault vault(dir.root());
  App app(vault.shell());
  const auto note = vault.c()->notes().NoteIDForPath("Work/a.md");
  ASSERT_TRUE(note.has_value());
  ASSERT_TRUE(app.MoveToTrash("Work/a.md", UICaller()).ok());
  Caller reader;
  reader.kind = "mcp";
  reader.grant.folders[kWholeVault] = "reader";
  auto refused = app.RestoreNote(*note, reader);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), ErrNotPermitted);
  EXPECT_EQ(Disk(dir, "Work/a.md"), "<missing>");
  EXPECT_TRUE(vault.c()->trash().FindTrashed(*note).has_value());

  auto restored = app.RestoreNote(*note, UICaller());
  ASSERT_TRUE(restored.ok()) << restored.error().Text();
  EXPECT_EQ(*restored, "Work/a.md");
  EXPECT_TRUE(base::Is(app.RestoreNote(*note, UICaller()).error(), reconcile::ErrNotTrashed));
}

}  // namespace
}  // namespace tavry::app
