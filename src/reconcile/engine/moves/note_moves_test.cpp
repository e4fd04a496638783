/*
 * Drives the engine through moves of note files in a real directory and checks that a note keeps
 * its id, while its path, folder, events and trash state come out right. Moves arrive in two ways:
 * as watcher reports, a Remove and an AbsorbPath that the engine has to pair up, or as a
 * MoveSubtree call that runs the disk rename in a callback. Removals take effect in two steps, so
 * the tests call CommitRemovals before they look at the trash. The fixture records structural
 * events as strings, and tests clear them after setup so that just the move's own events are
 * compared.
 */
#include <gtest/gtest.h>

#include "notedoc/note.h"
#include "reconcile/engine/engine_test_util.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using testing::EngineTest;

class MoveTest : public EngineTest {
 protected:
  // Events are flattened to "kind new-path old-path", so moving a.md to b.md reads "note.move b.md
  // a.md"; an empty third part adds no trailing space.
  MoveTest() {
    engine_->on_structural = [this](std::string_view kind, const std::string& rel,
                                    const std::string& other) {
      events_.push_back(std::string(kind) + " " + rel + (other.empty() ? "" : " " + other));
    };
  }
  // A rename as a file manager makes it: the watcher reports the removal, then the new file.
  void OutsideMove(const std::string& from, const std::string& to) {
    (void)base::MakeDirs(base::DirPath(dir_ / to), 0755);
    // A failed ASSERT leaves this helper alone, not the test that called it, and it compiles here
    // because the helper returns void.
    ASSERT_EQ(::rename((dir_ / from).c_str(), (dir_ / to).c_str()), 0);
    ASSERT_TRUE(engine_->removals().Remove(from).ok());
    ASSERT_TRUE(engine_->absorbing().AbsorbPath(to).ok());
  }
  // A note whose document can't be loaded counts as not trashed.
  bool Trashed(const vsync::NoteID& id) {
    auto doc = store_->Load(id);
    return doc.ok() && notedoc::DeletedAt(*doc) > 0;
  }
  std::vector<std::string> events_;
};

TEST_F(MoveTest, AFileMovedOutsideKeepsItsNote) {
  const vsync::NoteID id = Made("a/Plan.md", "the plan\n");
  Made("b/Other.md", "other\n");
  events_.clear();
  OutsideMove("a/Plan.md", "b/Plan.md");
  EXPECT_EQ(IdOf("b/Plan.md"), id);
  EXPECT_EQ(events_, std::vector<std::string>{"note.move b/Plan.md a/Plan.md"});
  // The earlier Remove could still become a deletion here, so the trash is checked only after the
  // commit.
  ASSERT_TRUE(engine_->removals().CommitRemovals().ok());
  EXPECT_FALSE(Trashed(id));
  auto doc = store_->Load(id).value();
  // The document holds the file name alone; the folder is a separate value, compared below with
  // that of a note already in b.
  EXPECT_EQ(notedoc::ScalarStr(doc, "path"), "Plan.md");
  EXPECT_EQ(notedoc::Folder(doc), notedoc::Folder(store_->Load(IdOf("b/Other.md")).value()));
}

TEST_F(MoveTest, AnEditedMoveIsADeletionAndANewNote) {
  const vsync::NoteID id = Made("a.md", "the plan\n");
  Made("b.md", "x\n");
  Made("c.md", "y\n");
  ASSERT_TRUE(base::Remove(dir_ / "a.md").ok());
  ASSERT_TRUE(engine_->removals().Remove("a.md").ok());
  // This text carries no id and differs from the old body, so nothing in it ties d.md to the
  // removed note.
  Save("d.md", "the plan, edited\n");
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("d.md").ok());
  ASSERT_TRUE(engine_->removals().CommitRemovals().ok());
  EXPECT_TRUE(Trashed(id));
  EXPECT_NE(IdOf("d.md"), id);
}

TEST_F(MoveTest, AFileRestoredElsewhereFromAHeldDeletionIsAMove) {
  std::vector<vsync::NoteID> ids;
  std::vector<std::string> gone;
  for (int i = 0; i < 6; ++i) {
    ids.push_back(Made("n" + std::to_string(i) + ".md", "note " + std::to_string(i) + "\n"));
  }
  // Read before the files go, so that the restored copy has exactly the bytes the engine left on
  // disk.
  const std::string kept = Disk("n0.md");
  for (int i = 0; i < 6; ++i) {
    gone.push_back("n" + std::to_string(i) + ".md");
    ASSERT_TRUE(base::Remove(dir_ / gone.back()).ok());
  }
  ASSERT_TRUE(engine_->removals().RemoveAll(gone).ok());
  ASSERT_TRUE(engine_->removals().CommitRemovals().ok());
  // Removing all six notes at once is held back even after a commit, unlike the single removals in
  // the other tests.
  ASSERT_EQ(engine_->removals().HeldRemovals().size(), 6u);
  Save("elsewhere/n0.md", kept);
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("elsewhere/n0.md").ok());
  EXPECT_EQ(IdOf("elsewhere/n0.md"), ids[0]);
  EXPECT_EQ(engine_->removals().HeldRemovals().size(), 5u);
}

TEST_F(MoveTest, AFileMovedOverAnotherNoteTakesItsPathAndTheOtherGoesToTheTrash) {
  const vsync::NoteID a = Made("a.md", "note A\n");
  const vsync::NoteID b = Made("b.md", "note B\n");
  Made("c.md", "note C\n");
  Made("d.md", "note D\n");
  Made("e.md", "note E\n");
  events_.clear();
  OutsideMove("a.md", "b.md");
  EXPECT_EQ(IdOf("b.md"), a);
  EXPECT_EQ(Body(a), "note A\n");
  EXPECT_FALSE(index_.IDForPath("a.md").has_value());
  EXPECT_EQ(events_, std::vector<std::string>{"note.move b.md a.md"});
  ASSERT_TRUE(engine_->removals().CommitRemovals().ok());
  EXPECT_TRUE(Trashed(b));
  EXPECT_FALSE(Trashed(a));
  EXPECT_EQ(engine_->removals().graveyard().Get(b)->path, "b.md");
  // The text is searched rather than compared whole, since a note file can carry an id block ahead
  // of its body.
  EXPECT_NE(Disk("b.md").find("note A"), std::string::npos);
  // B comes back beside the note that took its name, with its history.
  auto back = engine_->removals().Restore(b);
  ASSERT_TRUE(back.ok()) << back.error().Text();
  EXPECT_EQ(*back, "b 2.md");
  EXPECT_EQ(Body(b), "note B\n");
  EXPECT_NE(Disk("b 2.md").find("note B"), std::string::npos);
}

// Here b.md is absorbed while a.md is still indexed, so the late Remove of a.md must not delete
// the note that now lives at b.md.
TEST_F(MoveTest, TheSameMoveWithItsEventsTheOtherWayRound) {
  const vsync::NoteID a = Made("a.md", "note A\n");
  const vsync::NoteID b = Made("b.md", "note B\n");
  for (const char* n : {"c.md", "d.md", "e.md"}) Made(n, n);
  ASSERT_EQ(::rename((dir_ / "a.md").c_str(), (dir_ / "b.md").c_str()), 0);
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("b.md").ok());
  ASSERT_TRUE(engine_->removals().Remove("a.md").ok());
  ASSERT_TRUE(engine_->removals().CommitRemovals().ok());
  EXPECT_EQ(IdOf("b.md"), a);
  EXPECT_TRUE(Trashed(b));
  EXPECT_FALSE(Trashed(a));
}

TEST_F(MoveTest, MoveSubtreeRepointsTheFolderAndNothingBesideIt) {
  const vsync::NoteID one = Made("Plan/one.md", "one\n");
  const vsync::NoteID two = Made("Plan/deep/two.md", "two\n");
  // "Plan2" begins with "Plan", so matching paths by bare prefix, without the slash, would wrongly
  // move this note too.
  const vsync::NoteID other = Made("Plan2/x.md", "x\n");
  const std::string folder_before = notedoc::Folder(store_->Load(one).value()).value();
  events_.clear();
  auto moved = engine_->moves().MoveSubtree("Plan", "B/Plan", [&]() -> base::Result<void> {
    (void)base::MakeDirs(dir_ / "B", 0755);
    if (::rename((dir_ / "Plan").c_str(), (dir_ / "B/Plan").c_str()) != 0) {
      return base::Error::New("rename failed");
    }
    return base::Ok();
  });
  ASSERT_TRUE(moved.ok()) << moved.error().Text();
  EXPECT_EQ(IdOf("B/Plan/one.md"), one);
  EXPECT_EQ(IdOf("B/Plan/deep/two.md"), two);
  EXPECT_EQ(IdOf("Plan2/x.md"), other);
  EXPECT_TRUE(events_.empty());  // a folder's move is the folder's own event
  // The moved notes' documents are as they were: same folder, same name.
  EXPECT_EQ(notedoc::Folder(store_->Load(one).value()).value(), folder_before);
  // The watcher's events of the move find nothing to do.
  const uint64_t commits = engine_->Commits();
  ASSERT_TRUE(engine_->removals().Remove("Plan/one.md").ok());
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("B/Plan/one.md").ok());
  ASSERT_TRUE(engine_->removals().CommitRemovals().ok());
  // An unchanged commit count shows that the late reports wrote nothing, not merely that the end
  // state looks right.
  EXPECT_EQ(engine_->Commits(), commits);
  EXPECT_FALSE(Trashed(one));
}

TEST_F(MoveTest, ARenameChangesTheNameAndAFailedMoveNothing) {
  const vsync::NoteID id = Made("Ideas/Plan.md", "plan\n");
  const std::string folder = notedoc::Folder(store_->Load(id).value()).value();
  // The callback fails without touching the disk; its error must come back as given, with the
  // index still on the old path.
  auto failed = engine_->moves().MoveSubtree("Ideas/Plan.md", "Ideas/Plan 2.md", [] {
    return base::Result<void>(base::Error::New("disk full"));
  });
  EXPECT_EQ(failed.error().Text(), "disk full");
  EXPECT_EQ(IdOf("Ideas/Plan.md"), id);
  EXPECT_FALSE(index_.IDForPath("Ideas/Plan 2.md").has_value());
  events_.clear();
  ASSERT_TRUE(engine_->moves()
                  .MoveSubtree("Ideas/Plan.md", "Ideas/Plan 2.md",
                               [&]() -> base::Result<void> {
                                 // EXPECT is used because ASSERT's bare return would not compile
                                 // in a lambda that returns a Result.
                                 EXPECT_EQ(::rename((dir_ / "Ideas/Plan.md").c_str(),
                                                    (dir_ / "Ideas/Plan 2.md").c_str()),
                                           0);
                                 return base::Ok();
                               })
                  .ok());
  auto doc = store_->Load(id).value();
  // Unlike the folder move above, renaming a single file rewrites the name in its document and
  // reports a note.move event.
  EXPECT_EQ(notedoc::ScalarStr(doc, "path"), "Plan 2.md");
  EXPECT_EQ(notedoc::Folder(doc).value(), folder);
  EXPECT_EQ(events_, std::vector<std::string>{"note.move Ideas/Plan 2.md Ideas/Plan.md"});
}

}  // namespace
}  // namespace tavry::reconcile
