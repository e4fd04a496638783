/*
 * Plays another device's changes into an open vault and checks the files, index, graveyard,
 * editors and notices that follow. Peer commits straight to the store, so the engine learns of a
 * change only when a test hands the note's id to ApplyChanged or ApplyNotesEarly. Both place notes
 * through the engine's ApplyIncoming; what the early call cannot finish waits in the facet until
 * the next ApplyChanged, even one given no ids. The eviction test calls the engine directly.
 */
#include "reconcile/coordinator/notes/incoming_changes.h"

#include <gtest/gtest.h>

#include "base/fs.h"
#include "base/log.h"
#include "notedoc/absorb.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notices/notifier.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

// A vault with plain files on and a.md; `Peer` makes a change to a note as another device would
// and lands it in the store behind the engine's back, as ingest does.
class IncomingVault : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainFilesOn(dir_);
    OpenOptions o = Fast();
    o.on_change = [this](const vsync::NoteID&, const std::string& rel) { told_.push_back(rel); };
    auto opened = Coordinator::Open(dir_.root(), o);
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    c_ = *std::move(opened);
    ASSERT_TRUE(c_->edits().CreateNote("a.md", "first\n").ok());
    a_ = *Inside(*c_).index().IDForPath("a.md");
    // Drops whatever creating a.md reported, so that tests see only the changes they bring in.
    told_.clear();
  }
  // The fork gets a new actor id, so its changes merge as those of a separate device and do not
  // continue this device's own sequence. The note is loaded afresh on each call, so a second edit
  // builds on the first.
  void Peer(const std::function<void(crdt::Doc&)>& edit) {
    crdt::Doc doc = Inside(*c_).docs().Load(a_)->ForkWithActorId(crdt::NewActorId());
    edit(doc);
    ASSERT_TRUE(Inside(*c_).docs().Commit(doc, a_).ok());
  }

  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
  vsync::NoteID a_{};
  std::vector<std::string> told_;
};

TEST_F(IncomingVault, APeersEditIsWrittenOutAndTold) {
  Peer([](crdt::Doc& d) { ASSERT_TRUE(notedoc::Absorb(d, "first\nfrom the peer\n").ok()); });
  // Read after Peer has committed, so the rise below is due to ApplyChanged alone.
  const uint64_t gen = c_->incoming().ChangeGen();
  ASSERT_TRUE(c_->incoming().ApplyChanged({a_}).ok());
  EXPECT_GT(c_->incoming().ChangeGen(), gen);
  // Searched and not compared whole, since a file can carry a head besides the body.
  EXPECT_NE(Disk(dir_, "a.md").find("from the peer"), std::string::npos);
  EXPECT_EQ(told_, std::vector<std::string>{"a.md"});
}

// The typed line exists only in the old file when the move arrives. It has to be taken into the
// note before a.md goes away, or it would be lost with the file.
TEST_F(IncomingVault, APeersMoveKeepsWhatWasTypedInTheOldFile) {
  Save(dir_, "a.md", Disk(dir_, "a.md") + "typed here\n");  // not taken in yet
  Peer([](crdt::Doc& d) { ASSERT_TRUE(notedoc::Place(d, "", "b.md").ok()); });
  ASSERT_TRUE(c_->incoming().ApplyChanged({a_}).ok());
  EXPECT_FALSE(base::Lstat(dir_ / "a.md").ok());
  EXPECT_EQ(Inside(*c_).index().PathForID(a_), std::optional<std::string>("b.md"));
  EXPECT_NE(Disk(dir_, "b.md").find("typed here"), std::string::npos);
  // The body is compared exactly: the typed line follows the stored one once, with nothing doubled
  // by the move.
  EXPECT_EQ(BodyAt(*c_, "b.md"), "first\ntyped here\n");
}

TEST_F(IncomingVault, APeersDeletionTrashesTheNoteAndItsReturnRevivesIt) {
  Peer([](crdt::Doc& d) { notedoc::Tombstone(d, 1700000000000); });
  ASSERT_TRUE(c_->incoming().ApplyChanged({a_}).ok());
  EXPECT_FALSE(base::Lstat(dir_ / "a.md").ok());
  EXPECT_FALSE(Inside(*c_).index().PathForID(a_));
  auto grave = Inside(*c_).graveyard().Get(a_);
  ASSERT_TRUE(grave);
  EXPECT_EQ(grave->path, "a.md");
  // The time is the one the peer wrote into the tombstone, not the moment the deletion was applied
  // here.
  EXPECT_EQ(grave->deleted_at, 1700000000000);
  EXPECT_TRUE(base::Lstat(dir_.hidden() + "/trash/a.md").ok());

  // The return and the new text land in one commit. The note must come back at its old path with
  // the new body, and its copy in the trash must go.
  Peer([](crdt::Doc& d) {
    notedoc::Restore(d);
    ASSERT_TRUE(notedoc::Absorb(d, "back again\n").ok());
  });
  ASSERT_TRUE(c_->incoming().ApplyChanged({a_}).ok());
  EXPECT_FALSE(Inside(*c_).graveyard().Get(a_));
  EXPECT_FALSE(base::Lstat(dir_.hidden() + "/trash/a.md").ok());
  EXPECT_EQ(BodyAt(*c_, "a.md"), "back again\n");
  EXPECT_NE(Disk(dir_, "a.md").find("back again"), std::string::npos);
}

TEST_F(IncomingVault, ANoteOpenInAnEditorCatchesUp) {
  auto opened = c_->live().OpenDoc("a.md");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  Peer([](crdt::Doc& d) { ASSERT_TRUE(notedoc::Absorb(d, "first\nwhile open\n").ok()); });
  ASSERT_TRUE(c_->incoming().ApplyChanged({a_}).ok());
  // The open document is not reopened: ApplyChanged itself has to bring the peer's text into it.
  EXPECT_EQ(Inside(*c_).engine().live().LiveBody(a_),
            std::optional<std::string>("first\nwhile open\n"));
  EXPECT_NE(Disk(dir_, "a.md").find("while open"), std::string::npos);
}

TEST_F(IncomingVault, AFileWhereTheNotesFolderGoesFailsItsEarlyPlacementAndMovesNothing) {
  ASSERT_TRUE(c_->edits().CreateNote("sub/b.md", "b\n").ok());
  // sub/b.md exists only to get the folder made. Place takes the folder as a note's document names
  // it, so the value is read back from that note before the directory is replaced by a file.
  const std::string sub =
      *notedoc::Folder(*Inside(*c_).docs().Load(*Inside(*c_).index().IDForPath("sub/b.md")));
  ASSERT_TRUE(base::RemoveAll(dir_ / "sub").ok());
  Save(dir_, "sub", "a plain file\n");
  Peer([&](crdt::Doc& d) { ASSERT_TRUE(notedoc::Place(d, sub, "a.md").ok()); });

  // This call returns nothing, so the failure shows only in what stays unchanged: the blocking
  // file, the note's path and its text.
  c_->incoming().ApplyNotesEarly({a_}, false);
  EXPECT_EQ(Disk(dir_, "sub"), "a plain file\n");
  EXPECT_EQ(Inside(*c_).index().PathForID(a_), std::optional<std::string>("a.md"));
  EXPECT_NE(Disk(dir_, "a.md").find("first"), std::string::npos);
  // What failed early is owed to the round's end, which says why.
  auto applied = c_->incoming().ApplyChanged({});
  // The list passed was empty, so the error can only come from the id that the early placement
  // left owed. The cause is still there, so the note fails again.
  ASSERT_FALSE(applied.ok());
  EXPECT_NE(applied.error().Text().find("apply " + vsync::NoteHex(a_)), std::string::npos);
  EXPECT_EQ(Disk(dir_, "sub"), "a plain file\n");
  EXPECT_NE(Disk(dir_, "a.md").find("first"), std::string::npos);
}

// A note a bulk round placed as its batch landed is in the notifier's next batch, as one that
// ApplyChanged placed would be.
TEST_F(IncomingVault, ANotePlacedEarlyIsExaminedForNotices) {
  // ApplyChanged is not called in this test, so the notice can only stem from the early placement.
  Notifier& notifier = Notifier::Of(*c_);
  notifier.Unmute();
  Peer([](crdt::Doc& d) { ASSERT_TRUE(notedoc::Absorb(d, "first\nfrom the peer\n").ok()); });
  c_->incoming().ApplyNotesEarly({a_}, false);
  ASSERT_NE(Disk(dir_, "a.md").find("from the peer"), std::string::npos);
  std::vector<std::string> lines;
  // The sink is set just around Flush, so only its lines are caught, and is reset before `lines`,
  // which it refers to, goes out of scope.
  base::SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  notifier.Flush();
  base::SetLogSink(nullptr);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("examined 1 changed notes"), std::string::npos) << lines[0];
}

TEST_F(IncomingVault, AnEvictedNoteWithoutAPathChangesNothing) {
  // No note has this id, and evicting it must still succeed.
  ASSERT_TRUE(Inside(*c_).engine().incoming().Evict(vsync::NoteID{9}).ok());
  ASSERT_TRUE(Inside(*c_).engine().incoming().Evict(a_).ok());
  EXPECT_FALSE(Inside(*c_).index().PathForID(a_));
  // Unlike a peer's deletion, an eviction leaves no graveyard entry, though the file goes to the
  // trash in both cases.
  EXPECT_FALSE(Inside(*c_).graveyard().Get(a_));
  EXPECT_TRUE(base::Lstat(dir_.hidden() + "/trash/a.md").ok());
}

}  // namespace
}  // namespace tavry::reconcile
