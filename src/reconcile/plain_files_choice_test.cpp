/*
 * Exercises the plain-files choice on real temporary folders: each test lays out files, then asks
 * the folder questions and the recording calls what they make of them. The cases settle which
 * trees count as holding notes, how many of those notes lack an id, and that choosing for a
 * waiting folder works once. The last test feeds in settings that do not parse and expects the
 * same bytes on disk afterwards.
 */
#include "reconcile/plain_files_choice.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/fs.h"
#include "base/path.h"
#include "reconcile/test_dir_test_util.h"
#include "reconcile/vaultdir/state_seal.h"

namespace tavry::reconcile {
namespace {

void Put(const std::string& root, const std::string& rel) {
  (void)base::MakeDirs(base::DirPath(root + "/" + rel), 0755);
  // The stream creates no directories, so the parent is made first; without it the open would fail
  // silently and the case would test an empty folder.
  std::ofstream(root + "/" + rel) << "text\n";
}

TEST(PlainFilesChoice, WhichFoldersWaitForTheChoice) {
  struct Case {
    std::vector<std::string> files;
    bool holds;
  };
  const std::vector<Case> cases = {
      {{}, false},
      {{"notes.txt", "image.png"}, false},
      {{".hidden/a.md", "assets/b.svg"}, false},
      {{"Projects/assets/a.md"}, true},  // only the top-level attachments folder is skipped
      {{"Plan.MD"}, true},
      {{"Drawing.Svg"}, true},
      {{".dotted.md"}, true},
  };
  for (const Case& c : cases) {
    TestDir dir;
    for (const std::string& f : c.files) Put(dir.root(), f);
    EXPECT_EQ(FolderHoldsNotes(dir.root()), c.holds) << ::testing::PrintToString(c.files);
    // The two answers agree here because no case records a choice or holds a vault's marker files,
    // which leaves the notes as the deciding condition.
    EXPECT_EQ(NeedsPlainFilesChoice(dir.root()), c.holds) << ::testing::PrintToString(c.files);
  }
}

// The first-open question counts the notes that will get an "id:" line.
TEST(PlainFilesChoice, CountsTheNotesWithoutAnID) {
  TestDir dir;
  auto write = [&](const std::string& rel, const std::string& text) {
    (void)base::MakeDirs(base::DirPath(dir.root() + "/" + rel), 0755);
    std::ofstream(dir.root() + "/" + rel) << text;
  };
  write("Plain.md", "# Plain\n");
  write("Deep/Tagged.MD", "---\ntags: [a]\n---\nbody\n");
  write("Deep/Stamped.md", "---\nid: 0123456789abcdef0123456789abcdef\ntags: [a]\n---\n");
  write("Board.svg", "<svg/>");
  write(".obsidian/Hidden.md", "# not a note\n");
  write("assets/Skipped.md", "# not a note\n");
  write("notes.txt", "text\n");
  // The two are Plain.md, which has no front matter, and Tagged.MD, whose front matter holds only
  // tags. Board.svg is a note file to FolderHoldsNotes but is not Markdown, so it is not counted.
  EXPECT_EQ(NotesWithoutID(dir.root()), 2);
  EXPECT_EQ(NotesWithoutID(dir.root() + "/missing"), 0);
}

TEST(PlainFilesChoice, AFolderOfNotesIsChosenOnOnce) {
  TestDir dir;
  Put(dir.root(), "Plan.md");
  // Undecided loads as off, and loading records nothing: the folder still counts as waiting on the
  // next line.
  EXPECT_FALSE(LoadPlainFiles(dir.root()));
  ASSERT_TRUE(ChoosePlainFilesForFolder(dir.root()).ok());
  EXPECT_TRUE(LoadPlainFiles(dir.root()));
  EXPECT_FALSE(NeedsPlainFilesChoice(dir.root()));
  auto again = ChoosePlainFilesForFolder(dir.root());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().Text(),
            "reconcile: that folder is not a folder of notes waiting to become a vault");

  TestDir vault;  // a vault folder never waits, whatever it holds
  Put(vault.root(), "Plan.md");
  // The "sync" entry in the hidden directory is what makes this a vault folder; Plan.md alone
  // would make it a waiting one.
  Put(vault.root(), ".tavry/sync/x");
  EXPECT_FALSE(NeedsPlainFilesChoice(vault.root()));
  EXPECT_TRUE(base::Is(ChoosePlainFilesForFolder(vault.root()).error(), ErrNotAWaitingFolder));
}

TEST(PlainFilesChoice, UnreadableSettingsAreNeitherOverwrittenNorAWaitingFolder) {
  TestDir dir;
  Put(dir.root(), "Plan.md");
  std::ofstream(dir.hidden() + "/localsettings.json") << "{not json";
  StateSeal seal(dir.hidden());
  EXPECT_FALSE(DecidePlainFiles(dir.root(), &seal));
  EXPECT_TRUE(RecordUndecidedPlainFiles(dir.root(), &seal).ok());
  EXPECT_FALSE(NeedsPlainFilesChoice(dir.root()));
  EXPECT_EQ(*base::ReadFile(dir.hidden() + "/localsettings.json"), "{not json");
}

}  // namespace
}  // namespace tavry::reconcile
