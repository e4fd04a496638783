/*
 * Checks how watches on notes and folders combine, using a real vault with three notes at
 * different depths and a person set held in memory. The fixture links the two by giving the set an
 * entry with the vault's own id. Tests change watches through the vault and then read the
 * resulting state, the stored list or the number of publications.
 */
#include "reconcile/coordinator/records/watch_list.h"

#include <gtest/gtest.h>

#include <fstream>

#include "base/fs.h"
#include "base/path.h"
#include "localsettings/localsettings.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/vault_name.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {
namespace {

class Watches : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before the vault is opened, because the notes below are written as plain files for it to
    // pick up.
    ASSERT_TRUE(localsettings::Update(dir_.root(), nullptr, [](auto& s) {
                  s.plaintext_files = true;
                }).ok());
    for (const char* rel : {"Top.md", "A/m.md", "A/B/n.md"}) {
      (void)base::MakeDirs(base::DirPath(dir_ / rel), 0755);
      std::ofstream(dir_ / rel) << rel << "\n";
    }
    OpenOptions options;
    // The entry needs the vault's id, which isn't known until the vault exists, so the person set
    // is built in this callback during Open.
    options.attach = [this](Coordinator& vault, VaultSeams& seams) {
      VaultEntry entry;
      entry.vault_id = vault.VaultId();
      sets_ = std::make_shared<MemoryPersonSets>(PersonSet{{entry}});
      seams.persons = sets_;
    };
    auto c = Coordinator::Open(dir_.root(), std::move(options));
    ASSERT_TRUE(c.ok()) << c.error().Text();
    c_ = std::move(*c);
  }
  // These two helpers dereference an optional, so the path must belong to the vault.
  vsync::NoteID Note(const std::string& rel) { return *Inside(*c_).index().IDForPath(rel); }
  vsync::NoteID Folder(const std::string& rel) { return *c_->watches().WatchFolderAt(rel); }
  // Reads the first entry and therefore can't be used once a test has cleared the set.
  std::vector<Watch> Stored() { return sets_->Load().value().vaults[0].watches; }

  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
  std::shared_ptr<MemoryPersonSets> sets_;
};

TEST_F(Watches, TheNearestWatchDecides) {
  // Every note here was made on this device: watched as created until a watch says otherwise.
  EXPECT_EQ(c_->watches().WatchStateOf(Note("Top.md")), (WatchState{true, "created", true}));
  // Having created the notes inside doesn't make a folder watched.
  EXPECT_EQ(c_->watches().FolderWatchState(Folder("A")), (WatchState{false, "folder", true}));

  ASSERT_TRUE(c_->watches().SetWatch(true, true, Folder("A")).ok());
  EXPECT_EQ(c_->watches().WatchStateOf(Note("A/m.md")), (WatchState{true, "folder", true}));
  EXPECT_EQ(c_->watches().WatchStateOf(Note("A/B/n.md")), (WatchState{true, "folder", true}));
  EXPECT_TRUE(c_->watches().FolderWatched(Folder("A/B")));

  ASSERT_TRUE(c_->watches().SetWatch(true, false, Folder("A/B")).ok());
  // The nearer off watch on A/B beats the on watch on A, and also keeps authorship from counting.
  EXPECT_EQ(c_->watches().WatchStateOf(Note("A/B/n.md")), (WatchState{false, "", true}));
  ASSERT_TRUE(c_->watches().SetWatch(false, false, Note("A/m.md")).ok());
  EXPECT_EQ(c_->watches().WatchStateOf(Note("A/m.md")), (WatchState{false, "", true}));
  ASSERT_TRUE(c_->watches().SetWatch(false, true, Note("A/B/n.md")).ok());
  // The note's own watch is nearer still and overrides the folder's off.
  EXPECT_EQ(c_->watches().WatchStateOf(Note("A/B/n.md")), (WatchState{true, "note", true}));
}

TEST_F(Watches, SettingKeepsTheListTidy) {
  const vsync::NoteID top = Note("Top.md");
  ASSERT_TRUE(c_->watches().SetWatch(false, true, top).ok());
  ASSERT_TRUE(c_->watches().SetWatch(false, true, top).ok());
  // The second, identical call must not publish again.
  EXPECT_EQ(sets_->Published(), 1);

  const int64_t first = Stored()[0].updated_at;
  ASSERT_TRUE(c_->watches().SetWatch(false, false, top).ok());
  ASSERT_TRUE(c_->watches().SetWatch(false, true, top).ok());
  // Each change takes a stamp after the one it replaces, so off and on again ends later than the
  // start even within one clock tick.
  EXPECT_GT(Stored()[0].updated_at, first);

  // A watch of a note that no longer exists goes with the next change, even an unchanged one.
  ASSERT_TRUE(sets_
                  ->Update([](PersonSet& s) {
                    // No note has this id, so its watch is stale from the start.
                    s.vaults[0].watches.push_back(Watch{vsync::NoteID{9}, false, true, 1});
                    return true;
                  })
                  .ok());
  const int published = sets_->Published();
  ASSERT_TRUE(c_->watches().SetWatch(false, true, top).ok());
  // The choice itself is unchanged; dropping the stale watch is what causes this publication.
  EXPECT_EQ(sets_->Published(), published + 1);
  ASSERT_EQ(Stored().size(), 1u);
  EXPECT_EQ(Stored()[0].id, top);
}

TEST_F(Watches, WithoutAnEntryNothingIsWatched) {
  ASSERT_TRUE(sets_
                  ->Update([](PersonSet& set) {
                    // The set still loads but has no entry for the vault, so setting fails and
                    // reading reports the watches as unavailable.
                    set.vaults.clear();
                    return true;
                  })
                  .ok());
  EXPECT_TRUE(
      base::Is(c_->watches().SetWatch(false, true, Note("Top.md")).error(), ErrWatchesNeedEntry));
  EXPECT_FALSE(c_->watches().WatchStateOf(Note("Top.md")).available);
}

}  // namespace
}  // namespace tavry::reconcile
