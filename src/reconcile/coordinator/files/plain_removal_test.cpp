/*
 * Checks what the removal of plain files deletes, sets aside or leaves alone. One test runs the
 * suffix rule for trashed names over a table. The other builds a single vault with a file for each
 * outcome, runs the removal once, then compares the counts, the files on disk, the salvaged copies
 * and the log with one another.
 */
#include "reconcile/coordinator/files/plain_removal.h"

#include <gtest/gtest.h>

#include <sstream>

#include "base/fs.h"
#include "reconcile/coordinator/assets/asset_store.h"
#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::reconcile {
namespace {

// The names that stay guard the limits of the rule: "d." has an empty suffix, "x.12a" is not all
// digits, and the dot in "v1.2/e.md.7" that belongs to the folder is left alone.
TEST(PlainRemoval, TrashedNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"Notes/a.md.2", "Notes/a.md"},
      {"b.md.1.3", "b.md"},
      {"summary.old", "summary.old"},
      {"c.md", "c.md"},
      {"d.", "d."},
      {"v1.2/e.md.7", "v1.2/e.md"},
      {"noext", "noext"},
      {"x.12a", "x.12a"},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(TrashedName(name), want) << name;
}

// Plain files on with a.md..e.md, then every kind of file the removal meets.
TEST(PlainRemoval, RemovesWhatTheStoreHoldsAndKeepsTheRest) {
  TestDir dir;
  PlainFilesOn(dir);
  for (const char* rel : {"a.md", "b.md", "c.md", "d.md", "Sub/e.md"}) Save(dir, rel, "text\n");
  auto opened = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  Coordinator& c = **opened;
  const std::string a_before = Disk(dir, "a.md");

  PlainFileRemoval refused = c.plain_files().RemovePlainFiles();
  ASSERT_FALSE(refused.error.ok());
  EXPECT_EQ(refused.error.error().Text(),
            "reconcile: plaintext files are enabled; turn them off first");
  // A refused call must have counted and touched nothing.
  EXPECT_EQ(refused.Total() + refused.set_aside + refused.untouched, 0);
  EXPECT_EQ(Disk(dir, "a.md"), a_before);
  ASSERT_TRUE(c.plain_files().SetPlainFiles(false).ok());

  // Still recorded as written here, but its text is no longer the note's, so it is set aside and
  // then removed.
  Save(dir, "b.md", Disk(dir, "b.md") + "edited elsewhere\n");
  // Without a record the file counts as never written by this device and stays.
  Inside(c).expected().Forget("c.md");
  // d.md as a write ahead of its commit leaves it when the commit fails: this device's own last
  // write, holding text the store never took.
  const std::string d_text = Disk(dir, "d.md") + "only in the file\n";
  Save(dir, "d.md", d_text);
  // Recorded after the save, with the file's real modification time, so only the comparison with
  // the store can tell that d.md holds extra text.
  Inside(c).expected().Record("d.md", d_text, Engine::MtimeOf(*base::Lstat(dir / "d.md")));
  ASSERT_NE(BodyAt(c, "d.md").find("text"), std::string::npos);

  // Listing x.md accounts for its trashed copy, while y.md has no entry and its copy must be
  // salvaged.
  Inside(c).graveyard().Set({vsync::NoteID{7}, "x.md", "", 1700000000000});
  const std::string trash = dir.hidden() + "/trash";
  Save(dir, ".tavry/trash/x.md.2", "a trashed note's copy\n");
  Save(dir, ".tavry/trash/y.md.1", "no trashed note has this\n");
  Save(dir, ".tavry/trash/assets/pic.png", "not in the store");
  ASSERT_TRUE(base::MakeDirs(trash + "/Old/Deeper", 0755).ok());
  // The same bytes go into the store and into the file, so cat.png can be accounted for and
  // dog.png cannot.
  std::string cat(3000, 'c');
  std::istringstream cat_in(cat);
  ASSERT_TRUE(c.assets().ImportAsset(cat_in, MediaTypeOf("assets/cat.png")).ok());
  Save(dir, "assets/cat.png", cat);
  Save(dir, "assets/more/dog.png", "not in the store");

  LogCapture log;
  PlainFileRemoval r = c.plain_files().RemovePlainFiles();
  ASSERT_TRUE(r.error.ok()) << r.error.error().Text();
  // Notes are a.md, b.md, d.md and Sub/e.md. Set aside are b.md, d.md and the trashed y.md.1. With
  // two trash files and one attachment, the total is 4 + 2 + 1 = 7, as files set aside are already
  // counted where they were removed.
  EXPECT_EQ(r.notes, 4);
  EXPECT_EQ(r.set_aside, 3);
  EXPECT_EQ(r.untouched, 1);
  EXPECT_EQ(r.trashed, 2);
  EXPECT_EQ(r.assets, 1);
  EXPECT_EQ(r.kept, 2);
  EXPECT_EQ(r.Total(), 7);

  for (const char* gone : {"a.md", "b.md", "d.md", "Sub/e.md", ".tavry/trash/x.md.2",
                           ".tavry/trash/y.md.1", "assets/cat.png", "Sub"}) {
    EXPECT_FALSE(base::Lstat(dir / gone).ok()) << gone;
  }
  for (const char* kept : {"c.md", ".tavry/trash/assets/pic.png", "assets/more/dog.png"}) {
    EXPECT_TRUE(base::Lstat(dir / kept).ok()) << kept;
  }
  // Emptied and empty folders below the trash go, but the trash folder itself stays.
  EXPECT_FALSE(base::Lstat(trash + "/Old").ok());
  EXPECT_TRUE(base::Lstat(trash).ok());

  StateSeal seal(dir.hidden());
  const std::string files = dir.hidden() + "/salvage/files/";
  // Salvaged copies are read through the seal, each under its path within the hidden folder.
  EXPECT_EQ(*seal.Read(files + "d.md", "salvage/files/d.md"), d_text);
  EXPECT_NE(seal.Read(files + "b.md", "salvage/files/b.md")->find("edited elsewhere"),
            std::string::npos);
  EXPECT_EQ(*seal.Read(files + "trash/y.md.1", "salvage/files/trash/y.md.1"),
            "no trashed note has this\n");
  // Its text matched the store, so no copy was made.
  EXPECT_FALSE(base::Lstat(files + "a.md").ok());
  // The three files set aside are split in the log: two from the vault folder here, one from the
  // trash below.
  EXPECT_NE(
      log.Text().find("[files] 2 file(s) held text no note had; kept in .tavry/salvage/files"),
      std::string::npos);
  EXPECT_NE(log.Text().find("[files] 1 trashed note(s) had no copy in the store; kept in "
                            ".tavry/salvage/files"),
            std::string::npos);
  EXPECT_NE(log.Text().find("[files] 1 file(s) this device never wrote were left where they are"),
            std::string::npos);
  EXPECT_NE(log.Text().find("[files] 2 embedded file(s) could not be accounted for"),
            std::string::npos);
}

}  // namespace
}  // namespace tavry::reconcile
