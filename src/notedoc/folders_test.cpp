/*
 * Exercises the folder registry and the event log on in-memory documents, checking both the
 * records read back and the commit messages left behind. The first two tests run on a single
 * document and mix in calls that should write nothing. The last one lets two forks edit the same
 * folder, merges them, and requires the resulting documents to read alike.
 */
#include "notedoc/folders.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "notedoc/merge_test_util.h"

namespace tavry::notedoc {
namespace {

using ::testing::ElementsAre;
using testing::Messages;

const std::string kF = "0123456789abcdef0123456789abcdef";
// No test registers this id, so it serves as the unknown folder.
const std::string kG = "fedcba9876543210fedcba9876543210";

TEST(FoldersTest, Lifecycle) {
  Doc doc = Doc::New();
  ASSERT_TRUE(PutFolder(doc, kF, "Projects", 100).ok());
  ASSERT_TRUE(PutFolder(doc, kF, "Projects", 150).ok());  // nothing to write
  ASSERT_TRUE(TombstoneFolders(doc, {kF, kF, kG}, 200).ok());
  ASSERT_TRUE(TombstoneFolders(doc, {kF, kG}, 300).ok());  // deleted or unknown: nothing
  EXPECT_EQ(Folders(doc).at(kF), (FolderEntry{"Projects", 200, 100}));
  ASSERT_TRUE(PutFolder(doc, kF, "Work", 400).ok());
  EXPECT_EQ(Folders(doc).at(kF), (FolderEntry{"Work", 0, 100}));
  // One path is already current and the other id is unknown, so the whole call must write nothing;
  // the count check below confirms that the unknown id was not created.
  ASSERT_TRUE(SetFolderPaths(doc, {{kF, "Work"}, {kG, "Nowhere"}}).ok());
  ASSERT_TRUE(SetFolderPaths(doc, {{kF, "Work/2026"}}).ok());
  EXPECT_EQ(Folders(doc).at(kF).path, "Work/2026");
  EXPECT_EQ(Folders(doc).count(kG), 0u);
  // Seven writer calls leave four commits: the repeated put, the second tombstone call and the
  // first path update changed nothing.
  EXPECT_THAT(Messages(doc),
              ElementsAre("folder.create", "folder.delete", "folder.restore", "folder.path"));
}

TEST(FoldersTest, Events) {
  Doc doc = Doc::New();
  EXPECT_TRUE(Events(doc).empty());
  ASSERT_TRUE(AppendEvents(doc, {}).ok());
  // Given out of id order on purpose, so that the comparisons below prove the result is sorted by
  // id and not by insertion or "ts".
  std::vector<Event> events = {{"b", 50, "note.add", kF, "P/a.md", ""},
                               {"a", 0, "folder.create", kF, "P", ""},
                               {"c", 100, "folder.rename", kF, "Q", "P"}};
  ASSERT_TRUE(AppendEvents(doc, events).ok());
  // Id "b" is already stored, so this different content must be ignored; the comparison with
  // `events[0]` would fail if it replaced the original.
  ASSERT_TRUE(AppendEvents(doc, {{"b", 999, "changed", "", "", ""}}).ok());
  std::vector<Event> got = Events(doc);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], events[1]);
  EXPECT_EQ(got[1], events[0]);
  EXPECT_EQ(got[2], events[2]);
  EXPECT_EQ(PruneEventsBefore(doc, 100).value(), 2);  // "ts" 0 and 50; 100 stays
  EXPECT_EQ(PruneEventsBefore(doc, 100).value(), 0);
  EXPECT_THAT(Events(doc), ElementsAre(events[2]));
  EXPECT_THAT(Messages(doc), ElementsAre("folder.events", "folder.events.prune"));
}

// Devices that register, rename and delete one folder at once: every copy reads the same record.
TEST(FoldersTest, ConflictingCopiesFold) {
  struct Case {
    std::string name;
    bool registered;  // the folder exists before the devices part
    testing::Edit a, b;
    std::function<void(const FolderEntry&)> check;
  } cases[] = {
      {"registered twice", false, [](Doc& d) { (void)PutFolder(d, kF, "A", 300); },
       [](Doc& d) { (void)PutFolder(d, kF, "B", 200); },
       [](const FolderEntry& f) {
         // The earlier creation wins whichever copy comes first. The path is not checked, because
         // with both copies live it is the winner's, and either may win.
         EXPECT_EQ(f.created_at, 200);
         EXPECT_EQ(f.deleted_at, 0);
       }},
      {"deleted copy against live copy", false,
       [](Doc& d) {
         (void)PutFolder(d, kF, "A", 300);
         (void)TombstoneFolders(d, {kF}, 600);
       },
       [](Doc& d) { (void)PutFolder(d, kF, "B", 0); },
       [](const FolderEntry& f) {
         // Using `f.path` on both sides takes the path out of the comparison. The creation time is
         // 300 in either order, since the other copy's 0 counts as unknown.
         EXPECT_EQ(f, (FolderEntry{f.path, 600, 300}));
         EXPECT_FALSE(f.path.empty());
       }},
      {"deleted against renamed", true, [](Doc& d) { (void)TombstoneFolders(d, {kF}, 500); },
       [](Doc& d) {
         (void)SetFolderPaths(d, {{kF, "B"}});
       },
       [](const FolderEntry& f) {
         // The folder existed before the fork, so both devices write into one shared map under
         // different keys. The merge keeps the new path and the deletion together, without a
         // second copy to fold.
         EXPECT_EQ(f, (FolderEntry{"B", 500, 100}));
       }},
  };
  for (const Case& c : cases) {
    Doc base = Doc::New();
    if (c.registered) {
      ASSERT_TRUE(PutFolder(base, kF, "Start", 100).ok());
    }
    std::vector<Doc> copies = testing::MergedForks(base, c.a, c.b);
    ASSERT_EQ(copies.size(), 3u) << c.name;
    SCOPED_TRACE(c.name);
    c.check(Folders(copies[0]).at(kF));
    for (const Doc& d : copies) EXPECT_EQ(Folders(d), Folders(copies[0]));
  }
}

}  // namespace
}  // namespace tavry::notedoc
