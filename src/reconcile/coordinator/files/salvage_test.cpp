/*
 * Runs the salvage area against a vault on disk: each test starts from two saved notes, calls the
 * salvage facet or its free functions, and checks both the results and the files left behind. A
 * note's path through the tests is SetAside, which empties its chunks from the store, then a
 * listing, then recovery or discard. The other tests cover the stored share time and the copies
 * written before a wipe, which depend on that time.
 */
#include "reconcile/coordinator/files/salvage.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>

#include "base/fs.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

class SalvageVault : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can use c_ unchecked.
  void SetUp() override {
    auto opened = Coordinator::Open(dir_.root(), Fast());
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    c_ = *std::move(opened);
    ASSERT_TRUE(c_->edits().CreateNote("Plan.md", "the plan\n").ok());
    ASSERT_TRUE(c_->edits().CreateNote("Other.md", "other\n").ok());
  }
  // The path must be in the index: the optional is dereferenced without a check.
  vsync::NoteID ID(const std::string& rel) { return *Inside(*c_).index().IDForPath(rel); }

  // Declared before c_ so that it is destroyed after it: the vault closes while its folder still
  // exists.
  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
};

TEST_F(SalvageVault, NotesSetAsideAreListedRecoveredAndDiscarded) {
  EXPECT_TRUE(c_->salvage().SalvagedNotes().empty());
  const vsync::NoteID plan = ID("Plan.md");
  const std::string hex = vsync::NoteHex(plan);
  ASSERT_TRUE(c_->salvage().SetAside("purged elsewhere", plan).ok());
  EXPECT_TRUE(Inside(*c_).docs().ChunkKeysOf(plan)->empty());
  // A folder named by a note id whose record is missing is still listed, by its folder.
  const std::string bare = std::string(32, 'a');
  ASSERT_TRUE(base::MakeDirs(dir_.hidden() + "/salvage/" + bare, 0700).ok());
  // These five bytes are the size expected below; with no record to read, it has to come from the
  // folder itself.
  Save(dir_, ".tavry/salvage/" + bare + "/chunks/x.chunk", "12345");

  std::vector<Salvaged> listed = c_->salvage().SalvagedNotes();
  ASSERT_EQ(listed.size(), 2u);
  // Picks the entries by id, so the test does not depend on which one the listing puts first.
  const Salvaged& set = listed[0].note == hex ? listed[0] : listed[1];
  const Salvaged& other = listed[0].note == hex ? listed[1] : listed[0];
  EXPECT_EQ(set.why, "purged elsewhere");
  EXPECT_EQ(set.path, "Plan.md");
  EXPECT_GT(set.bytes, 0);
  EXPECT_GT(set.at, 0);
  EXPECT_EQ(other.note, bare);
  EXPECT_EQ(other.why, "");
  EXPECT_EQ(other.bytes, 5);
  // Listing works even while c_ holds the vault; RecoverIn would return ErrVaultBusy here.
  EXPECT_EQ(SalvagedIn(dir_.root()).size(), 2u);  // as the doctor lists them, no vault open

  // An id names a folder under salvage, so text that is not 32 hex digits, a relative path
  // included, must be refused by both calls.
  for (const char* bad : {"xyz", "../../etc", ""}) {
    auto err = c_->salvage().RecoverSalvaged(bad);
    ASSERT_FALSE(err.ok());
    EXPECT_EQ(err.error().Text(), std::string("not a note id: \"") + bad + "\"");
    EXPECT_FALSE(c_->salvage().DiscardSalvaged(bad).ok());
  }
  ASSERT_TRUE(c_->salvage().RecoverSalvaged(hex).ok());
  // The whole folder goes because it held no "file".
  EXPECT_FALSE(base::Lstat(dir_.hidden() + "/salvage/" + hex).ok());
  EXPECT_EQ(BodyAt(*c_, "Plan.md"), "the plan\n");
  ASSERT_TRUE(c_->salvage().DiscardSalvaged(bare).ok());
  EXPECT_TRUE(c_->salvage().SalvagedNotes().empty());
}

TEST_F(SalvageVault, RecoveringWithNoVaultOpenKeepsTheNotesLastFileText) {
  const vsync::NoteID plan = ID("Plan.md");
  const std::string hex = vsync::NoteHex(plan);
  const std::string dir = dir_.hidden() + "/salvage/" + hex;
  ASSERT_TRUE(c_->salvage().SetAside("withdrawn", plan).ok());
  Save(dir_, ".tavry/salvage/" + hex + "/file", "typed on disk\n");
  // RecoverIn needs the vault closed.
  c_.reset();

  // A well-formed id with no folder gets a different error from malformed text.
  EXPECT_EQ(RecoverIn(dir_.root(), std::string(32, 'b')).error().Text(),
            "nothing set aside under " + std::string(32, 'b'));
  ASSERT_TRUE(RecoverIn(dir_.root(), hex).ok());
  EXPECT_EQ(*base::ReadFile(dir + "/file"), "typed on disk\n");
  // The chunks went back to the store, while the kept text and its record keep the folder listed.
  EXPECT_FALSE(base::Lstat(dir + "/chunks").ok());
  std::vector<Salvaged> listed = SalvagedIn(dir_.root());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].why, "withdrawn");

  auto opened = Coordinator::Open(dir_.root(), Fast());
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  c_ = *std::move(opened);
  EXPECT_FALSE(Inside(*c_).docs().ChunkKeysOf(plan)->empty());
  EXPECT_EQ(BodyAt(*c_, "Plan.md"), "the plan\n");
  // The kept text goes only when the user lets it go.
  ASSERT_TRUE(c_->salvage().DiscardSalvaged(hex).ok());
  EXPECT_FALSE(base::Lstat(dir).ok());
}

TEST_F(SalvageVault, TheSharedTimeIsWrittenAtMostOnceAMinute) {
  const std::string file = dir_.hidden() + "/state/shared-at";
  EXPECT_EQ(c_->salvage().LastSharedAt(), 0);
  c_->salvage().NoteShared(1700000000000);
  // 59,999 ms after the first call, one short of a minute, so the file keeps the first time; the
  // next call, at exactly 60,000 ms, is written.
  c_->salvage().NoteShared(1700000059999);
  EXPECT_EQ(*base::ReadFile(file), "1700000000000");
  c_->salvage().NoteShared(1700000060000);
  EXPECT_EQ(*base::ReadFile(file), "1700000060000");
  EXPECT_EQ(c_->salvage().LastSharedAt(), 1700000060000);
}

TEST_F(SalvageVault, BeforeAWipeTheNotesNotSharedSinceAreKeptInTheVaultFolder) {
  // No share has been recorded, so the last share time is 0 and both notes count as unshared.
  auto kept = c_->salvage().SalvageBeforeWipe();
  ASSERT_TRUE(kept.ok()) << kept.error().Text();
  EXPECT_EQ(*kept, 2);
  const std::string unsynced = dir_.root() + "/Unsynced notes";
  std::set<std::string> texts;
  std::vector<std::string> names = *base::ReadDirNames(unsynced);
  for (const std::string& name : names) {
    texts.insert(*base::ReadFile(unsynced + "/" + name));
  }
  EXPECT_EQ(texts, (std::set<std::string>{"the plan\n", "other\n"}));
  // Shared after the last edit: nothing is owed.
  ASSERT_TRUE(base::RemoveAll(unsynced).ok());
  // Later than any edit time, and halved to leave room for arithmetic on it.
  c_->salvage().NoteShared(std::numeric_limits<int64_t>::max() / 2);
  EXPECT_EQ(*c_->salvage().SalvageBeforeWipe(), 0);
  // With nothing to write, the visible folder is not created either.
  EXPECT_FALSE(base::Lstat(unsynced).ok());

  // Two notes of one title get numbered names.
  ASSERT_TRUE(base::MakeDirs(unsynced, 0700).ok());
  NoteRecord rec;
  rec.title = "Plan";
  EXPECT_EQ(UnsyncedFileName(unsynced, rec), "Plan.md");
  Save(dir_, "Unsynced notes/Plan.md", "x");
  EXPECT_EQ(UnsyncedFileName(unsynced, rec), "Plan (2).md");
  rec.title = "";
  rec.canvas = true;
  EXPECT_EQ(UnsyncedFileName(unsynced, rec), "Untitled.svg");
}

}  // namespace
}  // namespace tavry::reconcile
