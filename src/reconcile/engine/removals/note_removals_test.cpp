/*
 * Exercises the whole life of a removed note: made through the engine fixture, its file deleted by
 * the test itself, then the removal reported by hand, as no watcher runs here. Reporting only
 * stages the path; the commit that follows trashes the note, holds it or writes its file back, and
 * held ones wait for an answer. Results are read from the stored document, the index and the disk,
 * since a note can be gone from one and still be in another.
 */
#include <gtest/gtest.h>

#include "base/error_list.h"
#include "notedoc/note.h"
#include "reconcile/engine/engine_test_util.h"
#include "trash/trash.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using testing::EngineTest;

class RemovalTest : public EngineTest {
 protected:
  // Each note gets its own text because staged removals are keyed by digest: notes with equal
  // bytes would share one entry and be counted as one.
  std::vector<vsync::NoteID> MakeNotes(int n) {
    std::vector<vsync::NoteID> ids;
    for (int i = 0; i < n; ++i) ids.push_back(Made(Name(i), "note " + std::to_string(i) + "\n"));
    return ids;
  }
  static std::string Name(int i) { return "n" + std::to_string(i) + ".md"; }
  void Delete(int i) { ASSERT_TRUE(base::Remove(dir_ / Name(i)).ok()); }
  // Asks the stored document, not the index, so it also works for notes that no longer have a
  // path. A note that fails to load reads as not trashed.
  bool Trashed(const vsync::NoteID& id) {
    auto doc = store_->Load(id);
    return doc.ok() && notedoc::DeletedAt(*doc) > 0;
  }
};

// The cases sit on the edges of the hold rule. 4 of 5 is most of the vault but under the floor of
// 5; 5 of 20 is held as 4 * 5 reaches 20; 5 of 21 is trashed as 20 falls short of 21; 21 of 30 is
// over the flat limit of 20.
TEST_F(RemovalTest, ManyVanishedAtOnceAreHeldFewAreTrashed) {
  struct Case {
    int notes, deleted;
    bool held;
  } cases[] = {{5, 4, false}, {20, 5, true}, {21, 5, false}, {30, 21, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.deleted << " of " << c.notes);
    std::vector<vsync::NoteID> ids = MakeNotes(c.notes);
    size_t told = 0;
    // Set again in each round because the hook writes to that round's `told` by reference.
    engine_->removals().SetOnRemovalsHeld([&](size_t n) { told = n; });
    std::vector<std::string> gone;
    for (int i = 0; i < c.deleted; ++i) {
      Delete(i);
      gone.push_back(Name(i));
    }
    // The files must be off the disk before this call: a path that still exists is skipped and
    // never staged.
    ASSERT_TRUE(engine_->removals().RemoveAll(gone).ok());
    ASSERT_TRUE(engine_->removals().CommitRemovals().ok());
    // The hook is given the size of the whole held table, which equals this round's deletions only
    // because the round before resolved everything it held.
    EXPECT_EQ(told, c.held ? static_cast<size_t>(c.deleted) : 0u);
    EXPECT_EQ(engine_->removals().HeldRemovals().size(), c.held ? gone.size() : 0u);
    for (int i = 0; i < c.deleted; ++i) EXPECT_EQ(Trashed(ids[i]), !c.held);
    // The rest of the vault goes for the next case.
    ASSERT_TRUE(engine_->removals().ResolveHeldRemovals(true).failures.ok());
    for (int i = c.deleted; i < c.notes; ++i) {
      Delete(i);
      // Trashing by path goes past the hold rule, so any number of notes can be cleared here.
      ASSERT_TRUE(engine_->removals().TombstoneNote(Name(i)).ok());
    }
    // Leftover notes would raise the total that the next case's quarter is measured against.
    ASSERT_EQ(index_.Len(), 0u);
  }
}

// 6 of 8 are deleted, and 4 * 6 is well past 8, so the commit holds them all. The first answer
// writes files back, the second trashes.
TEST_F(RemovalTest, HeldNotesAreWrittenBackOrTrashedOnTheUsersWord) {
  std::vector<vsync::NoteID> ids = MakeNotes(8);
  std::vector<std::string> gone;
  for (int i = 0; i < 6; ++i) {
    Delete(i);
    gone.push_back(Name(i));
  }
  ASSERT_TRUE(engine_->removals().RemoveAll(gone).ok());
  ASSERT_TRUE(engine_->removals().CommitRemovals().ok());
  // A file put back is no longer missing, without any call.
  Save(Name(0), "note 0\n");
  // The table is keyed by digest, so this order comes from the sort in HeldRemovals. n0 is missing
  // because its file is found on disk again.
  EXPECT_EQ(engine_->removals().HeldRemovals(),
            (std::vector<std::string>{"n1.md", "n2.md", "n3.md", "n4.md", "n5.md"}));
  ResolvedRemovals back = engine_->removals().ResolveHeldRemovals(false);
  ASSERT_TRUE(back.failures.ok()) << back.failures.error().Text();
  EXPECT_EQ(back.count, 5u);
  for (int i = 1; i < 6; ++i) {
    EXPECT_NE(Disk(Name(i)).find("note " + std::to_string(i)), std::string::npos);
    EXPECT_FALSE(Trashed(ids[i]));
  }
  for (int i = 1; i < 6; ++i) Delete(i);
  // n0 is left out as its file was never deleted a second time; 5 of 8 is still enough to be held.
  std::vector<std::string> again(gone.begin() + 1, gone.end());
  ASSERT_TRUE(engine_->removals().RemoveAll(again).ok());
  ASSERT_TRUE(engine_->removals().CommitRemovals().ok());
  EXPECT_EQ(engine_->removals().ResolveHeldRemovals(true).count, 5u);
  for (int i = 1; i < 6; ++i) {
    EXPECT_TRUE(Trashed(ids[i]));
    EXPECT_EQ(engine_->removals().graveyard().Get(ids[i])->path, Name(i));
  }
  // Once its file came back, n0 left the held table, so neither answer reached it.
  EXPECT_FALSE(Trashed(ids[0]));
}

TEST_F(RemovalTest, VanishedFilesWhoseBytesNoOneKnowsAreCountedForTheHold) {
  MakeNotes(10);
  // What is lost with the own-write record: nothing says what bytes stood at the paths.
  Engine fresh(EngineDeps{dir_.root(), store_.get(), &index_, &expect_, nullptr,
                          notedoc::RandomActor(), ring_->vault_id(), nullptr});
  fresh.SetPlainFiles(true);
  for (int i = 0; i < 10; ++i) expect_.Forget(Name(i));
  std::vector<std::string> gone;
  for (int i = 0; i < 10; ++i) {
    Delete(i);
    gone.push_back(Name(i));
  }
  // With no digest to go by, each key is made from the path, so ten paths stay ten entries. One
  // shared key would leave a single entry, which is under the floor and would be trashed.
  ASSERT_TRUE(fresh.removals().RemoveAll(gone).ok());
  ASSERT_TRUE(fresh.removals().CommitRemovals().ok());
  EXPECT_EQ(fresh.removals().HeldRemovals().size(), 10u);
  // Holding leaves the index alone; only a trashing takes a note out of it.
  EXPECT_EQ(index_.Len(), 10u);
}

TEST_F(RemovalTest, AFileDeletedAndWrittenAgainIsNoRemoval) {
  std::vector<vsync::NoteID> ids = MakeNotes(3);
  const std::string text = Disk(Name(0));
  Delete(0);
  ASSERT_TRUE(engine_->removals().Remove(Name(0)).ok());
  Save(Name(0), text + "saved by an editor that deletes first\n");
  ASSERT_TRUE(engine_->absorbing().AbsorbPath(Name(0)).ok());
  // Should the removal still be staged by now, the commit finds the file on disk and lets the
  // entry go without trashing.
  ASSERT_TRUE(engine_->removals().CommitRemovals().ok());
  EXPECT_FALSE(Trashed(ids[0]));
  // The same ID shows that the new bytes were taken as an edit, not as a new note at the old path.
  EXPECT_EQ(IdOf(Name(0)), ids[0]);
}

// The edit is on disk only, as nothing absorbs it before the call. Trashing takes it in before it
// commits the deletion, so the trashed document holds both lines.
TEST_F(RemovalTest, TrashingTakesInAnEditNotYetAbsorbed) {
  const vsync::NoteID id = Made("a.md", "first\n");
  Save("a.md", Disk("a.md") + "typed just before\n");
  ASSERT_TRUE(engine_->removals().TombstoneNote("a.md").ok());
  EXPECT_TRUE(Trashed(id));
  EXPECT_EQ(Body(id), "first\ntyped just before\n");
}

TEST_F(RemovalTest, ReadOnlyVaultsTrashNothingOfTheirOwn) {
  std::vector<vsync::NoteID> ids = MakeNotes(3);
  Delete(0);
  // Staged while the vault can still be written, because RemoveAll refuses once it is read-only.
  // The commit then meets an entry it may not trash and writes the file back.
  ASSERT_TRUE(engine_->removals().Remove(Name(0)).ok());
  engine_->SetReadOnly(true);
  EXPECT_TRUE(base::Is(engine_->removals().Remove(Name(1)).error(), ErrReadOnly));
  EXPECT_TRUE(base::Is(engine_->removals().Restore(ids[0]).error(), ErrReadOnly));
  ASSERT_TRUE(engine_->removals().CommitRemovals().ok());
  EXPECT_FALSE(Trashed(ids[0]));
  EXPECT_NE(Disk(Name(0)).find("note 0"), std::string::npos);
}

TEST_F(RemovalTest, RestoreFindsAFreeNameAndALiveNoteStays) {
  const vsync::NoteID old = Made("Ideas/Plan.md", "old plan\n");
  ASSERT_TRUE(base::Remove(dir_ / "Ideas/Plan.md").ok());
  ASSERT_TRUE(engine_->removals().TombstoneNote("Ideas/Plan.md").ok());
  // The path is free again once the first note has left the index and the disk, so a second note
  // can take it.
  const vsync::NoteID taken = Made("Ideas/Plan.md", "new plan\n");
  auto path = engine_->removals().Restore(old);
  ASSERT_TRUE(path.ok()) << path.error().Text();
  // Numbering starts at 2, and the number goes before the extension.
  EXPECT_EQ(*path, "Ideas/Plan 2.md");
  EXPECT_NE(Disk("Ideas/Plan 2.md").find("old plan"), std::string::npos);
  EXPECT_FALSE(engine_->removals().graveyard().Get(old).has_value());
  EXPECT_EQ(engine_->removals().Restore(taken).value(), "Ideas/Plan.md");
  EXPECT_EQ(IdOf("Ideas/Plan.md"), taken);
}

TEST_F(RemovalTest, UnreachableNotesGetARecoveredName) {
  vsync::NoteID id{0x0a, 0x1b, 0x2c, 0x3d, 9};
  crdt::Doc doc = notedoc::New(notedoc::RandomActor(), "no title here\n", "x.md", "").value();
  // An empty path makes the note one without a place. It has no title either, so the name falls
  // back to the first four bytes of its ID in hex.
  doc.Put(crdt::kRootObjId, "path", crdt::NewStr(""));
  doc.Commit("lost", 1);
  // Committed straight to the store, so the index never hears of the note.
  ASSERT_TRUE(store_->Commit(doc, id).ok());
  auto path = engine_->removals().TrashUnreachable(id);
  ASSERT_TRUE(path.ok()) << path.error().Text();
  EXPECT_EQ(*path, "Recovered record 0a1b2c3d.md");
  EXPECT_TRUE(Trashed(id));
  EXPECT_FALSE(index_.IDForPath(*path).has_value());
  // One that has a place keeps it.
  const vsync::NoteID placed = Made("Here.md", "# Here\n");
  EXPECT_EQ(engine_->removals().TrashUnreachable(placed).value(), "Here.md");

  // One whose history starts from a base not read yet is left alone.
  vsync::NoteID based{0x0a, 0x1b, 0x2c, 0x3e, 9};
  ASSERT_TRUE(store_->Commit(doc, based).ok());
  const vsync::ChunkKey base_key{based, vsync::Hash32{7}};
  auto sealed = ring_->Seal(vsync::kKindSnapshot, base::Bytes("a base"), base_key);
  // The sealed base is stored beside the note but not read into its history, which is the state
  // TrashUnreachable has to refuse.
  ASSERT_TRUE(sealed.ok() && blobs_->Put(base_key, *sealed).ok());
  auto refused = engine_->removals().TrashUnreachable(based);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().Text(),
            "vsync: note 0a1b2c3e holds its beginning unread; it is read again, not put in the "
            "trash");
  EXPECT_FALSE(Trashed(based));
}

}  // namespace
}  // namespace tavry::reconcile
