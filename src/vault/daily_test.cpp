/*
 * Checks daily note paths and the search for earlier open tasks, then the making and renaming of
 * folders and the move to the trash. Each test works on a vault on disk and looks at both the
 * returned value and what became of the files, pins or links. Several steps build on the ones
 * before them, such as a folder name being taken by an earlier call, so their order matters.
 */
#include <gmock/gmock.h>

#include "base/os_error.h"
#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

using ::testing::ElementsAre;

class DailyTest : public VaultTest {};

TEST_F(DailyTest, DailyNotePathsAndEarlierOpenTasks) {
  EXPECT_EQ(v_->daily().DailyNotePath("2024-03-09"), "Daily Notes/2024-03-09.md");
  Put("Daily Notes/2024-03-09.md", "- [ ] today\n");
  Put("Daily Notes/2024-03-07.md", "- [ ] open\n");
  Put("Daily Notes/2024-03-01.md", "- [x] done\n- [ ] open\n");
  Put("Daily Notes/2024-03-02.md", "- [x] all done\n");
  // This note and the next two have open tasks but are not daily notes: one lies in a subfolder,
  // one lacks the zero padding, and one names a day that does not exist.
  Put("Daily Notes/sub/2024-03-03.md", "- [ ] nested\n");
  Put("Daily Notes/2024-3-4.md", "- [ ] loose\n");
  Put("Daily Notes/2024-02-30.md", "- [ ] no such day\n");
  EXPECT_THAT(v_->daily().EarlierDailyNotesWithOpenTasks("2024-03-09"),
              ElementsAre("Daily Notes/2024-03-01.md", "Daily Notes/2024-03-07.md"));
  ASSERT_TRUE(
      v_->settings().UpdateSettings([](Settings& s) { s.daily_notes_folder = "Journal"; }).ok());
  EXPECT_EQ(v_->daily().DailyNotePath("2024-03-09"), "Journal/2024-03-09.md");
  // The new setting takes effect at once, and the notes in the old folder no longer count.
  EXPECT_TRUE(v_->daily().EarlierDailyNotesWithOpenTasks("2024-03-09").empty());
}

TEST_F(DailyTest, FoldersGetFreeNames) {
  EXPECT_EQ(*v_->folders().CreateFolder("p", ""), "p/New folder");
  EXPECT_EQ(*v_->folders().CreateFolder("p", ""), "p/New folder 2");
  // Blanks are not the same as no name: they clean up to "Untitled", while an empty name gives
  // "New folder".
  EXPECT_EQ(*v_->folders().CreateFolder("p", "  "), "p/Untitled");
  EXPECT_EQ(*v_->folders().CreateFolder("", "Plans"), "Plans");
  // Cleaning drops the slash and the question mark, which leaves "Plans", already taken by the
  // line above.
  EXPECT_EQ(*v_->folders().CreateFolder("", "Pl/ans?"), "Plans 2");
  EXPECT_TRUE(v_->IsDir("p/New folder 2"));
  EXPECT_EQ(v_->folders().CreateFolder("../..", "x").error().Text(), "path escapes vault: ../..");
  EXPECT_FALSE(Exists("x"));
}

TEST_F(DailyTest, FolderRenamesAreChecked) {
  ASSERT_TRUE(v_->folders().CreateFolder("", "A").ok());
  ASSERT_TRUE(v_->folders().CreateFolder("", "B").ok());
  Put("A/n.md", "");
  Put("C", "a file");
  ASSERT_TRUE(v_->settings().Pin("A/n.md").ok());
  ASSERT_TRUE(v_->settings().Pin("Other.md").ok());
  // A row with an error text expects that error; the others expect the path in `want`.
  struct Case {
    std::string rel, name, want, error;
  } cases[] = {
      {"/", "X", "", "cannot rename the vault root"},
      {"A", "  A ", "A", ""},
      {"A", "B", "", "a folder named \"B\" already exists"},
      {"A", "C", "", "a folder named \"C\" already exists"},
      {"C", "D", "", "\"C\" is not a folder"},
      {"A", "x/y", "xy", ""},
  };
  for (const auto& c : cases) {
    // Planning moves nothing, so A is still there for each row that renames it.
    auto planned = v_->folders().PlanFolderRename(c.rel, c.name);
    EXPECT_EQ(planned.ok() ? *planned : planned.error().Text(), c.error.empty() ? c.want : c.error)
        << c.rel;
  }
  EXPECT_TRUE(base::Is(v_->folders().PlanFolderRename("Missing", "X").error(), base::ErrNotExist));
  EXPECT_EQ(*v_->folders().RenameFolder("A", "Z"), "Z");
  EXPECT_TRUE(Exists("Z/n.md"));
  EXPECT_FALSE(Exists("A"));
  // The pin inside the folder follows the rename and keeps its place; the other is untouched.
  EXPECT_THAT(v_->settings().CurrentSettings().pinned, ElementsAre("Z/n.md", "Other.md"));
  EXPECT_EQ(v_->links().ResolveLink("", "n").first, "Z/n.md");
}

TEST_F(DailyTest, MoveToTrashUnpinsAndRefusesUnknownPaths) {
  Put("n.md", "x");
  ASSERT_TRUE(v_->settings().Pin("n.md").ok());
  ASSERT_TRUE(v_->moves().MoveToTrash("n.md").ok());
  EXPECT_TRUE(Exists(".tavry/trash/n.md"));
  EXPECT_TRUE(v_->settings().CurrentSettings().pinned.empty());
  EXPECT_TRUE(base::Is(v_->moves().MoveToTrash("gone.md").error(), base::ErrNotExist));
  EXPECT_EQ(v_->moves().MoveToTrash("../../etc").error().Text(), "path escapes vault: ../../etc");
}

}  // namespace
}  // namespace tavry::vault
