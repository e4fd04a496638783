// Purging trashed notes in a real vault folder: what leaves the store, the trash and the index,
// purges read from the log as another device wrote it, their 30 days in salvage, and a purge
// cut short by SIGKILL after its log was committed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/fs.h"
#include "base/os_error.h"
#include "notedoc/settings.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/files/trash_bin.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/incoming_changes.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "trash/trash.h"

namespace tavry::reconcile {
namespace {

using namespace std::chrono_literals;

// Runs purges through a Coordinator opened on a test folder and checks them from both sides: what
// the trash, salvage and incoming calls answer, and what the store, the index and the disk then
// hold. SetUp creates three notes and keeps their ids by path, since a purged note can no longer
// be looked up in the index. The tests then trash a note and purge it here, or put an entry in the
// log themselves, and two of them reopen the vault to see what the purge left.
class PurgeVault : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainFilesOn(dir_);
    c_ = OpenSettled(dir_);
    for (const char* rel : {"Keep.md", "Gone.md", "Sub/Also.md"}) {
      ASSERT_TRUE(c_->edits().CreateNote(rel, std::string("text of ") + rel + "\n").ok());
      ids_[rel] = *Inside(*c_).index().IDForPath(rel);
    }
  }
  void Trash(const std::string& rel) { ASSERT_TRUE(c_->trash().NoteTrashed(rel).ok()); }
  bool Stored(const vsync::NoteID& note) { return !Inside(*c_).docs().ChunkKeysOf(note)->empty(); }
  // Keyed by the note's hex id, so a note named twice in the log counts once.
  std::map<std::string, int64_t> Log() { return notedoc::Purges(*Inside(*c_).docs().Load({})); }
  // The purge as another device commits it to the vault's log, arriving here.
  void PurgedElsewhere(const vsync::NoteID& note) {
    auto log = Inside(*c_).docs().Load(vsync::kMetaNoteID);
    // 1000 is one second past the epoch, yet the copy set aside does not expire at once: its 30
    // days run from the time SetAside records, not from the stamp in the log.
    ASSERT_TRUE(notedoc::AddPurge(*log, vsync::NoteHex(note), 1000).ok());
    ASSERT_TRUE(Inside(*c_).docs().Commit(*log, vsync::kMetaNoteID).ok());
    ASSERT_TRUE(c_->incoming().ApplyChanged({vsync::kMetaNoteID}).ok());
  }

  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
  std::map<std::string, vsync::NoteID> ids_;
};

TEST_F(PurgeVault, OnlyATrashedNoteIsDestroyedAndTheZeroIDIsNothing) {
  // PurgeNote answers Ok for the meta note before it looks in the trash, so this succeeds and
  // writes nothing.
  EXPECT_TRUE(c_->trash().PurgeNote(vsync::kMetaNoteID).ok());
  auto live = c_->trash().PurgeNote(ids_["Keep.md"]);
  ASSERT_FALSE(live.ok());
  EXPECT_TRUE(base::Is(live.error(), ErrNotTrashed));
  EXPECT_TRUE(Stored(ids_["Keep.md"]));
  EXPECT_TRUE(Log().empty()) << "a refused purge reached the log";

  Trash("Gone.md");
  ASSERT_EQ(c_->trash().TrashedNotes().size(), 1u);
  const vsync::NoteID gone = ids_["Gone.md"];
  ASSERT_TRUE(c_->trash().PurgeNote(gone).ok());
  EXPECT_FALSE(Stored(gone));
  EXPECT_TRUE(c_->trash().TrashedNotes().empty());
  EXPECT_TRUE(c_->trash().IsPurged(gone));
  EXPECT_EQ(Log().count(vsync::NoteHex(gone)), 1u);
  EXPECT_FALSE(base::Lstat(trash::TrashRoot(dir_.root()) + "/Gone.md").ok())
      << "the trashed copy of its file stays";
  EXPECT_TRUE(c_->salvage().SalvagedNotes().empty()) << "a purge made here keeps nothing aside";
  EXPECT_TRUE(c_->trash().MayPurgeNote(gone).allowed);
  EXPECT_TRUE(c_->trash().MayPurgeNote(gone).refused.empty());
  EXPECT_FALSE(c_->trash().PurgeNote(gone).ok()) << "no longer in the trash";
}

TEST_F(PurgeVault, EmptyTrashPurgesEveryTrashedNoteThenTheFolder) {
  Trash("Gone.md");
  Trash("Sub/Also.md");
  Save(dir_, ".tavry/trash/picture.png", "png");
  // The two trashed notes are filtered out by is_note, which leaves the picture. PurgeNotes does
  // not touch it; trash::Empty removes it at the end of EmptyTrash.
  ASSERT_EQ(c_->trash().TrashedFiles()->size(), 1u);
  ASSERT_TRUE(c_->trash().EmptyTrash().ok());
  EXPECT_TRUE(c_->trash().TrashedNotes().empty());
  EXPECT_TRUE(c_->trash().TrashedFiles()->empty());
  EXPECT_FALSE(Stored(ids_["Gone.md"]));
  EXPECT_FALSE(Stored(ids_["Sub/Also.md"]));
  EXPECT_TRUE(Stored(ids_["Keep.md"]));
  EXPECT_EQ(Log().size(), 2u);
  EXPECT_TRUE(c_->trash().EmptyTrash().ok()) << "an empty trash only empties the folder";

  // The purged set is rebuilt from the log at every opening.
  ASSERT_TRUE(c_->Close().ok());
  c_ = OpenSettled(dir_);
  EXPECT_TRUE(c_->trash().IsPurged(ids_["Gone.md"]));
  EXPECT_FALSE(c_->trash().IsPurged(ids_["Keep.md"]));
  EXPECT_TRUE(Inside(*c_).docs().whole_notes().Skipped(ids_["Gone.md"]))
      << "the store takes its chunks in again";
}

TEST_F(PurgeVault, TrashFilesAreRestoredAndDestroyedByName) {
  Save(dir_, ".tavry/trash/a.png", "png");
  // A name not found in the trash is no error: both calls run through the list and return Ok.
  EXPECT_TRUE(c_->trash().RestoreFile("missing.png", "x.png").ok());
  EXPECT_TRUE(c_->trash().PurgeFile("missing.png").ok());
  Save(dir_, "a.png", "taken");
  EXPECT_TRUE(base::Is(c_->trash().RestoreFile("a.png", "a.png").error(), base::ErrExist));
  ASSERT_TRUE(c_->trash().RestoreFile("a.png", "b.png").ok());
  EXPECT_EQ(Disk(dir_, "b.png"), "png");
  Save(dir_, ".tavry/trash/c.png", "png");
  ASSERT_TRUE(c_->trash().PurgeFile("c.png").ok());
  EXPECT_TRUE(c_->trash().TrashedFiles()->empty());
}

TEST_F(PurgeVault, APurgeFromElsewhereSetsThePlacedNoteAsideForThirtyDays) {
  const vsync::NoteID keep = ids_["Keep.md"];
  // Keep.md was never trashed. Only PurgeNote asks for that; a purge read from the log is applied
  // to a live note too.
  PurgedElsewhere(keep);
  EXPECT_FALSE(Inside(*c_).index().IDForPath("Keep.md")) << "still indexed";
  EXPECT_FALSE(base::Lstat(dir_ / "Keep.md").ok()) << "its file stays in the vault";
  EXPECT_TRUE(base::Lstat(trash::TrashRoot(dir_.root()) + "/Keep.md").ok());
  EXPECT_FALSE(Stored(keep));
  EXPECT_TRUE(c_->trash().IsPurged(keep));
  std::vector<Salvaged> aside = c_->salvage().SalvagedNotes();
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(aside[0].why, "purged elsewhere");
  EXPECT_EQ(aside[0].path, "Keep.md");

  const auto now = std::chrono::system_clock::now();
  c_->trash().ExpirePurgedElsewhere(now + 24h * 29);
  EXPECT_EQ(c_->salvage().SalvagedNotes().size(), 1u) << "gone after 29 days";
  // The cutoff is the given time less 30 days. At 29 days it lies a day before now, earlier than
  // the record's time, so the copy stays; here it lies one second after now, and the copy goes.
  c_->trash().ExpirePurgedElsewhere(now + 24h * 30 + 1s);
  EXPECT_TRUE(c_->salvage().SalvagedNotes().empty());
}

TEST_F(PurgeVault, KilledBetweenTheLogAndTheDeletionTheReopenedVaultFinishesThePurge) {
  Trash("Gone.md");
  const vsync::NoteID gone = ids_["Gone.md"];
  ASSERT_TRUE(c_->Close().ok());
  // The child opens the same vault itself, and fork copies only the calling thread, so no
  // Coordinator may be alive here.
  c_.reset();
  pid_t pid = fork();
  if (pid == 0) {
    OpenOptions options = Fast();
    options.progress_for_testing = [](std::string_view s) {
      // PurgeNotes reports this after the log is committed and before any note is deleted. SIGKILL
      // cannot be caught, so nothing gets to clean up.
      if (s == "purge logged") raise(SIGKILL);
    };
    auto c = Coordinator::Open(dir_.root(), options);
    if (!c.ok() || !(*c)->WaitSettled()) _exit(1);
    (void)(*c)->trash().PurgeNote(gone);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << "not stopped after the log: " << status;

  c_ = OpenSettled(dir_);
  EXPECT_FALSE(Stored(gone));
  EXPECT_TRUE(c_->trash().IsPurged(gone));
  EXPECT_TRUE(c_->trash().TrashedNotes().empty());
  // purging.json was written before the log, so LoadPurged finds the note there and deletes it
  // instead of setting it aside.
  EXPECT_TRUE(c_->salvage().SalvagedNotes().empty())
      << "its own purge taken for one from elsewhere";
  EXPECT_TRUE(Stored(ids_["Keep.md"]));
  EXPECT_FALSE(base::Lstat(dir_.hidden() + "/state/purging.json").ok());
}

}  // namespace
}  // namespace tavry::reconcile
