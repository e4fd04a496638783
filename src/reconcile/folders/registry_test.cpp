/*
 * Runs FolderRegistry and FolderHistory together over one test store and one FolderState. The
 * tests change folders through the registry, then check the in-memory map, the number of commits
 * and the events read back through the history. Both objects take their time from now_, which
 * stands still until a test moves it, so event times and their order are exact.
 */
#include "reconcile/folders/registry.h"

#include <gtest/gtest.h>

#include "vsync/docstore/docstore_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

class RegistryTest : public ::testing::Test {
 protected:
  RegistryTest() {
    history_.now = [this] { return now_; };
    registry_.now = [this] { return now_; };
    registry_.on_committed = [this] { ++commits_; };
    registry_.Load();
  }
  std::vector<FolderEvent> Events(const std::string& path = "") {
    return history_.For(path).value();
  }
  std::string Kinds(const std::string& path = "") {
    std::string out;
    for (const FolderEvent& e : Events(path)) out += (out.empty() ? "" : " ") + e.kind;
    return out;
  }

  // Declaration order matters: the store and the state must exist before the history and the
  // registry, which bind references to them, and the registry also takes the history's address.
  vsync::testing::Vault vault_;
  FolderState folders_;
  vsync::VaultID id_{7};
  FolderHistory history_{*vault_.store, folders_};
  FolderRegistry registry_{*vault_.store, folders_, id_, &history_};
  int64_t now_ = 1'700'000'000'000;
  int commits_ = 0;
};

// The mixed-case endings show that a note's extension is recognised in any case. The second
// Register of "a" returns before Edit, so it adds neither a commit nor an event.
TEST_F(RegistryTest, RegisteringSkipsTheRootNotePathsAndKnownFolders) {
  for (const char* path : {"", "a.md", "b.SVG", "c/Plan.Md"}) {
    ASSERT_TRUE(registry_.Register(path, true).ok()) << path;
  }
  EXPECT_EQ(commits_, 0);
  ASSERT_TRUE(registry_.Register("a", true).ok());
  ASSERT_TRUE(registry_.Register("a", true).ok());
  EXPECT_EQ(commits_, 1);
  EXPECT_EQ(folders_.IdAt("a"), FolderIDFor("a", id_));
  EXPECT_EQ(Kinds(), "folder.create");
}

TEST_F(RegistryTest, AFolderMadeAgainWhereItsOldSelfMovedAwayGetsAFreshId) {
  ASSERT_TRUE(registry_.Register("a", true).ok());
  ASSERT_TRUE(registry_.MovedInRegistry("a", "b").ok());
  ASSERT_TRUE(registry_.Register("a", true).ok());
  EXPECT_EQ(folders_.IdAt("b"), FolderIDFor("a", id_));
  EXPECT_NE(folders_.IdAt("a"), FolderIDFor("a", id_));
  EXPECT_TRUE(IsFolderID(folders_.IdAt("a")));

  // Deleted and made again: the derived id is revived with its first creation time.
  ASSERT_TRUE(registry_.Register("c", false).ok());
  const std::string c = folders_.IdAt("c");
  now_ += 1000;
  ASSERT_TRUE(registry_.Trashed("c").ok());
  EXPECT_TRUE(folders_.IdAt("c").empty());
  EXPECT_EQ(folders_.PathOf(c), "c");  // a deleted folder keeps its path
  now_ += 1000;
  ASSERT_TRUE(registry_.Register("c", false).ok());
  EXPECT_EQ(folders_.IdAt("c"), c);
  // With T the first registration, "c" is deleted at T + 1000 and made again at T + 2000, so now_
  // - 2000 is T.
  EXPECT_EQ(folders_.Snapshot().at(c).created_at, now_ - 2000);
}

TEST_F(RegistryTest, MovesCarryTheSubtreeInOneCommit) {
  // "projectsish" begins with the moved path but does not lie below it; a bare prefix test would
  // carry it along.
  for (const char* path : {"projects", "projects/x", "projects/x/y", "projectsish"}) {
    ASSERT_TRUE(registry_.Register(path, false).ok());
  }
  const std::string x = folders_.IdAt("projects/x");
  commits_ = 0;
  ASSERT_TRUE(registry_.MovedInRegistry("projects", "archive/projects").ok());
  EXPECT_EQ(commits_, 1);
  EXPECT_EQ(folders_.PathOf(x), "archive/projects/x");
  EXPECT_FALSE(folders_.IdAt("archive/projects/x/y").empty());
  EXPECT_FALSE(folders_.IdAt("projectsish").empty());
  // Maps a moved folder's id to its former path. Taking the map empties it, so the second call
  // finds nothing.
  EXPECT_EQ(folders_.TakeMovedFrom().at(x), "projects/x");
  EXPECT_TRUE(folders_.TakeMovedFrom().empty());
  // The clock moves between events because equal times are sorted by path, which would hide the
  // order in which they happened.
  now_ += 1;
  ASSERT_TRUE(registry_.MovedInRegistry("archive/projects", "archive/work").ok());
  now_ += 1;
  ASSERT_TRUE(registry_.MovedInRegistry("nowhere", "somewhere").ok());
  EXPECT_FALSE(folders_.IdAt("somewhere").empty());
  EXPECT_EQ(Kinds(), "folder.create folder.rename folder.move");  // newest first
  const auto events = Events();
  EXPECT_EQ(events[2].path, "archive/projects");
  EXPECT_EQ(events[2].from, "projects");
}

TEST_F(RegistryTest, TrashingMarksTheSubtreeAtOneTimeAndKeepsTheId) {
  for (const char* path : {"a", "a/b", "a/b/c", "d"}) {
    ASSERT_TRUE(registry_.Register(path, false).ok());
  }
  const std::string a = folders_.IdAt("a");
  auto ancestry = folders_.AncestryOf(folders_.IdAt("a/b/c"));
  ASSERT_TRUE(ancestry);
  // Ancestors are listed outermost first without the folder itself, so a top-level folder has an
  // empty list, while a deleted one has no value at all.
  EXPECT_EQ(*ancestry, (std::vector<std::string>{a, folders_.IdAt("a/b")}));
  EXPECT_EQ(folders_.AncestryOf(a)->size(), 0u);
  commits_ = 0;
  ASSERT_TRUE(registry_.Trashed("a").ok());
  EXPECT_EQ(commits_, 1);
  for (const auto& [id, entry] : folders_.Snapshot()) {
    // A deleted_at of 0 marks a live folder; the whole subtree shares the one time Trashed read.
    EXPECT_EQ(entry.deleted_at, entry.path == "d" ? 0 : now_) << entry.path;
  }
  EXPECT_FALSE(folders_.AncestryOf(FolderIDFor("a/b/c", id_)));
  ASSERT_TRUE(registry_.Trashed("a").ok());  // nothing live there: nothing recorded
  // The event was recorded while the folder was live, so it names the folder.
  history_.Flush();
  // Read from the document itself, since a FolderEvent does not carry the folder's id.
  auto doc = vault_.store->Load(vsync::kFolderEventsID);
  ASSERT_TRUE(doc.ok());
  const auto stored = notedoc::Events(*doc);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].kind, "folder.delete");
  EXPECT_EQ(stored[0].folder, a);
}

TEST_F(RegistryTest, EnsuringFoldersOfANotePath) {
  ASSERT_TRUE(registry_.Register("x", false).ok());
  ASSERT_TRUE(registry_.EnsureFolders("x/y/z/n.md", true).ok());
  EXPECT_FALSE(folders_.IdAt("x/y/z").empty());
  EXPECT_EQ(Kinds(), "folder.create folder.create");
  // Only the flag is set and the map stays filled. So "p/q" needs registering and is refused,
  // while "x/y" is still known and passes.
  folders_.SetUnread(true);
  auto refused = registry_.EnsureFolders("p/q/n.md", true);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(), ErrRegistryUnread.Text());
  EXPECT_TRUE(registry_.EnsureFolders("x/y/n.md", true).ok());  // nothing to register
  registry_.Load();
  EXPECT_FALSE(folders_.IsUnread());
  EXPECT_FALSE(folders_.IdAt("x/y").empty());
}

TEST_F(RegistryTest, KeysThatAreNoFolderIdsAreIgnoredOnLoad) {
  ASSERT_TRUE(registry_
                  .Edit([](notedoc::Doc& doc) -> base::Result<void> {
                    TAVRY_RETURN_IF_ERROR(notedoc::PutFolder(doc, "zz", "bad", 1));
                    return notedoc::PutFolder(doc, std::string(32, 'A'), "upper", 1);
                  })
                  .ok());
  FolderState fresh;
  // A second registry with its own empty state reads the same store, so whatever it shows comes
  // from the document.
  FolderRegistry(*vault_.store, fresh, id_, nullptr).Load();
  EXPECT_EQ(fresh.Paths(), std::vector<std::string>{"upper"});
  EXPECT_EQ(fresh.PathOf(std::string(32, 'a')), "upper");
  EXPECT_FALSE(fresh.PathOf("zz"));
}

TEST_F(RegistryTest, AFailingEditCommitsNothing) {
  auto failed = registry_.Edit([](notedoc::Doc& doc) -> base::Result<void> {
    // The document is changed before the failure, so the test shows that Edit drops a half-made
    // change and does not just skip an empty one.
    TAVRY_RETURN_IF_ERROR(notedoc::PutFolder(doc, std::string(32, 'b'), "b", 1));
    return base::Error::New("no");
  });
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(commits_, 0);
  EXPECT_TRUE(folders_.Paths().empty());
}

TEST_F(RegistryTest, HistoryOfNotesAndFolders) {
  ASSERT_TRUE(registry_.Register("a", true).ok());
  ASSERT_TRUE(registry_.Register("b", true).ok());
  now_ += 1;
  history_.RecordNote("note.add", "root.md", "");  // the root has no history
  history_.RecordNote("note.add", "a/n.md", "");
  now_ += 1;
  history_.RecordNote("note.move", "a/m.md", "a/n.md");
  now_ += 1;
  history_.RecordNote("note.move", "b/m.md", "a/m.md");
  EXPECT_EQ(Kinds("a"), "note.remove note.move note.add folder.create");
  const auto b = Events("b");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].kind, "note.add");
  EXPECT_EQ(b[0].from, "a/m.md");
  // A folder keeps its history when it moves; events at one time go by path.
  now_ += 1;
  ASSERT_TRUE(registry_.MovedInRegistry("a", "c").ok());
  EXPECT_EQ(Kinds("c"), "folder.rename note.remove note.move note.add folder.create");
  // Two creations, one add, one move inside "a", the remove and the add of the move to "b", and
  // the rename make seven.
  EXPECT_EQ(Events().size(), 7u);
  // Two events of one millisecond: by path.
  history_.Record("note.add", "b", "b/z.md", "");
  history_.Record("note.add", "b", "b/y.md", "");
  const auto tied = Events("b");
  // The event for z was recorded first, so the order seen comes from the path and not from the
  // order of recording.
  EXPECT_EQ(tied[0].path, "b/y.md");
  EXPECT_EQ(tied[1].path, "b/z.md");
}

// Settling a large vault records an event per note at once: the history takes them in changes
// that each stay well under a megabyte, and loses none.
TEST_F(RegistryTest, TenThousandEventsAreWrittenInChangesUnderAMegabyte) {
  ASSERT_TRUE(registry_.Register("a", false).ok());
  const size_t had = Events().size();
  // Events has already flushed, so ChangesSince(before) later returns only what the ten thousand
  // notes add.
  const std::vector<crdt::ChangeHash> before =
      vault_.store->Load(vsync::kFolderEventsID).value().Heads();
  constexpr int kNotes = 10'000;
  // The directory part alone has 123 characters, so 10,000 paths hold at least 1,230,000, more
  // than the 1,048,576 of a megabyte.
  const std::string deep = "a/" + std::string(120, 'd') + "/";
  for (int i = 0; i < kNotes; ++i) {
    history_.RecordNote("note.add", deep + "note " + std::to_string(i) + ".md", "");
  }
  history_.Flush();
  const crdt::Doc doc = vault_.store->Load(vsync::kFolderEventsID).value();
  const std::vector<crdt::Bytes> changes = doc.ChangesSince(before);
  EXPECT_GT(changes.size(), 1u);
  size_t total = 0;
  for (const crdt::Bytes& change : changes) {
    EXPECT_LT(change.size(), 1u << 20);
    total += change.size();
  }
  EXPECT_GT(total, 1u << 20);  // one change would have passed the megabyte
  EXPECT_EQ(Events().size(), had + kNotes);
}

TEST_F(RegistryTest, EventsOlderThanAYearArePrunedAtMostHourly) {
  // The products below need 64 bits: 400 days are 34,560,000,000 ms.
  constexpr int64_t kDay = 24 * 3600 * 1000;
  ASSERT_TRUE(registry_.Register("a", false).ok());
  auto old = [&](const std::string& path) {
    const int64_t keep = now_;
    // The event is stamped when it is recorded, so the clock goes back only for that call and the
    // flush runs at the test's present.
    now_ -= 400 * kDay;
    history_.Record("note.add", "a", path, "");
    now_ = keep;
  };
  old("a/1.md");
  history_.Flush();  // the first write prunes
  EXPECT_TRUE(Events().empty());
  now_ += 10 * 60 * 1000;
  old("a/2.md");
  history_.Flush();
  EXPECT_EQ(Events().size(), 1u);  // not an hour since the last prune
  // Now 70 minutes have passed since the prune of the first flush, so this write prunes again and
  // takes a/2.md and a/3.md together.
  now_ += 60 * 60 * 1000;
  old("a/3.md");
  history_.Flush();
  EXPECT_TRUE(Events().empty());
}

}  // namespace
}  // namespace tavry::reconcile
