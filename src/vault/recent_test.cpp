/*
 * Checks the recent lists against a fake note list, and the counts first against files on disk and
 * then against such a list. Setting the list on the same vault shows which numbers change their
 * source and which still come from the folder.
 */
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>

#include "vault/note_list_test_util.h"
#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

using ::testing::ElementsAre;

std::vector<std::string> PathsOf(const std::vector<NoteRef>& refs) {
  std::vector<std::string> out;
  for (const auto& r : refs) out.push_back(r.rel_path);
  return out;
}

TEST_F(VaultTest, RecentListsFromTheNoteList) {
  auto list = std::make_shared<FakeNoteList>();
  // Three notes share one millisecond, so only their paths can order them. The template is the
  // newest and would lead the list if it were not left out.
  list->notes = {{"c.md", "", "", 1'700'000'000'999, 1},
                 {"a.md", "", "Alpha", 1'700'000'000'999, 1},
                 {"b.md", "", "", 1'700'000'000'999, 1},
                 {"Templates/t.md", "", "", 1'800'000'000'000, 1},
                 {"old.md", "", "", 1'000, 1}};
  v_->providers().SetNoteList(list);
  EXPECT_THAT(PathsOf(v_->recent().RecentNotes(0)),
              ElementsAre("Templates/t.md", "a.md", "b.md", "c.md", "old.md"));
  ASSERT_TRUE(
      v_->settings().UpdateSettings([](Settings& s) { s.templates_folder = "Templates"; }).ok());
  EXPECT_THAT(PathsOf(v_->recent().RecentNotes(-1)), ElementsAre("a.md", "b.md", "c.md", "old.md"));
  auto changes = v_->recent().RecentChanges(4);
  ASSERT_EQ(changes.size(), 4u);
  // 1'000 milliseconds become 1 second, and with no title the name is the file's without its
  // extension.
  EXPECT_EQ(changes.back(), (RecentChange{"old", "old.md", 1}));
  EXPECT_EQ(changes[0].modified, 1'700'000'000);
  EXPECT_EQ(v_->recent().RecentChanges(2).size(), 2u);
  EXPECT_EQ(v_->recent().RecentNotes(0)[0].name, "Alpha");
}

TEST_F(VaultTest, StatsCountNotesFoldersAndAssets) {
  Put("a.md", "12345");
  Put("Sub/b.svg", "123");
  // Not the top-level assets folder, so `c.md` counts as a note.
  Put("Sub/assets/c.md", "1");
  Put(".hidden/d.md", "1234567");
  Put("notes.txt", "x");
  Put("assets/p.png", std::string(10, 'x'));
  Put("assets/deep/q.png", std::string(20, 'x'));
  auto [stats, err] = v_->recent().VaultStats();
  EXPECT_FALSE(err);
  EXPECT_EQ(stats.notes, 3);
  // 5 + 3 + 1 bytes; the hidden note, the text file and the assets add nothing.
  EXPECT_EQ(stats.note_bytes, 9);
  EXPECT_EQ(stats.folders, 2);  // Sub, Sub/assets
  EXPECT_EQ(stats.assets, 2);
  EXPECT_EQ(stats.asset_bytes, 30);
  EXPECT_GT(stats.last_edited, 0);

  auto list = std::make_shared<FakeNoteList>();
  list->notes = {{"x.md", "", "", 5, 7}, {"y.md", "", "", 9, 1}};
  list->folders = {"One"};
  v_->providers().SetNoteList(list);
  stats = v_->recent().VaultStats().first;
  // Notes, bytes (7 + 1), folders and the latest time now come from the list; the 2 assets of 30
  // bytes are still those on disk.
  EXPECT_EQ(stats, (Stats{2, 8, 1, 2, 30, 9}));
}

}  // namespace
}  // namespace tavry::vault
