/*
 * Runs the repair steps on vaults in temporary directories and checks what they leave in the chunk
 * store, the salvage folder, the note bodies and the log. The steps are reached through the
 * vault's history, as callers reach them, while Inside opens the store underneath so that a test
 * can damage chunks, mark them as sent or list what is left. Failures are provoked by a damaged
 * chunk, a blocked salvage folder, changes not yet sent and a fetch round that answers an error.
 * The last two tests need no vault and check only how errors are worded.
 */
#include "reconcile/coordinator/notes/repair_steps.h"

#include <gtest/gtest.h>

#include <atomic>

#include "base/crypto.h"
#include "base/fs.h"
#include "i18n/i18n.h"
#include "notedoc/absorb.h"
#include "reconcile/coordinator/files/salvage.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/engine/engine.h"
#include "vsync/docstore/note_versions.h"
#include "vsync/keys/keyring.h"

namespace tavry::reconcile {
namespace {

// Counts how often the vault reports the "checkpoint" stage. The callback captures a copy of the
// shared pointer, so the counter lives as long as either the options or the test needs it, and
// being atomic it may be raised from any thread.
struct Counted {
  std::shared_ptr<std::atomic<int>> checkpoints = std::make_shared<std::atomic<int>>(0);
  OpenOptions Options() const {
    OpenOptions o = Fast();
    o.progress_for_testing = [n = checkpoints](std::string_view stage) {
      if (stage == "checkpoint") ++*n;
    };
    return o;
  }
};

TEST(RepairSteps, EmptyListsDoNothingAndThePathStepChecksPointOnce) {
  TestDir dir;
  PlainFilesOn(dir);
  Counted counted;
  auto c = OpenSettled(dir, counted.Options());
  // Opening the vault may report checkpoints of its own, so the counts below are compared with
  // this value and not with 0.
  const int before = counted.checkpoints->load();
  RepairSteps steps = c->history().repairs();
  EXPECT_TRUE(steps.RepairPaths({}).empty());
  EXPECT_TRUE(steps.RepairRecut({}).empty());
  EXPECT_TRUE(steps.RepairOrphans({}).empty());
  EXPECT_EQ(counted.checkpoints->load(), before);

  // A path neither the index nor the quarantine knows is taken in as a note of its own.
  Save(dir, "new.md", "fresh\n");
  Save(dir, "other.md", "more\n");
  EXPECT_TRUE(steps.RepairPaths({"new.md", "other.md"}).empty());
  // Two paths raise the count by one: the checkpoint follows the loop and is not part of each
  // path's work.
  EXPECT_EQ(counted.checkpoints->load(), before + 1);
  EXPECT_EQ(BodyAt(*c, "new.md"), "fresh\n");
  EXPECT_EQ(BodyAt(*c, "other.md"), "more\n");
}

// A chunk stored for the note, sealed under the vault's key and damaged since.
std::vector<uint8_t> StoreUnreadable(Coordinator& c, const vsync::NoteID& note) {
  vsync::ChunkKey key{note, base::Sha256Parts({base::Bytes("junk")})};
  auto sealed = Inside(c).keyring().Seal(vsync::kKindChange, base::Bytes("no change"), key);
  EXPECT_TRUE(sealed.ok());
  // Flipping one bit of the last byte is enough to keep the chunk from opening. The size of 1
  // checked below also shows that the note's own chunks still open.
  sealed->back() ^= 1;
  EXPECT_TRUE(Inside(c).context().blobs->Put(key, *sealed).ok());
  auto unreadable = Inside(c).docs().unopenable().UnreadableChunks(note);
  EXPECT_TRUE(unreadable.ok());
  EXPECT_EQ(unreadable->size(), 1u);
  // The damaged bytes go back to the caller, which compares the salvage copy with them byte for
  // byte.
  return *sealed;
}

// The file on disk differs from the stored body in both cases, so the body read at the end tells
// whether the file was taken in: "edited on disk" after a reclaim, "stored" after a failed one.
TEST(RepairSteps, AReclaimedPathIsStillTakenInAFailedOneIsNot) {
  struct Case {
    const char* name;
    bool salvage_blocked;
  };
  for (const Case tc : {Case{"reclaimed", false}, Case{"reclaim failed", true}}) {
    SCOPED_TRACE(tc.name);
    TestDir dir;
    PlainFilesOn(dir);
    auto c = OpenSettled(dir);
    ASSERT_TRUE(c->edits().CreateNote("a.md", "stored\n").ok());
    const vsync::NoteID a = *Inside(*c).index().IDForPath("a.md");
    const std::vector<uint8_t> sealed = StoreUnreadable(*c, a);
    Save(dir, "a.md", "edited on disk\n");
    // A plain file at the salvage folder's path makes creating the chunks folder fail, so the
    // reclaim stops before anything is dropped.
    if (tc.salvage_blocked) Save(dir, ".tavry/salvage", "a file where the folder belongs");

    auto failures = c->history().repairs().RepairPaths({"a.md"});
    auto left = Inside(*c).docs().unopenable().UnreadableChunks(a);
    ASSERT_TRUE(left.ok());
    if (tc.salvage_blocked) {
      ASSERT_EQ(failures.size(), 1u);
      EXPECT_EQ(failures[0].path, "a.md");
      EXPECT_NE(failures[0].detail.find("keeping the unreadable chunks"), std::string::npos)
          << failures[0].detail;
      EXPECT_EQ(left->size(), 1u);  // the only copy stays
      EXPECT_EQ(BodyAt(*c, "a.md"), "stored\n");
    } else {
      // The streamed detail is evaluated only when the expectation fails, that is, when there is a
      // first failure to read.
      EXPECT_TRUE(failures.empty()) << failures[0].detail;
      EXPECT_TRUE(left->empty());
      const vsync::Hash32 junk = base::Sha256Parts({base::Bytes("junk")});
      EXPECT_EQ(*base::ReadFile(c->salvage().SalvageDir() + "/" + vsync::NoteHex(a) + "/chunks/" +
                                base::Hex(junk)),
                std::string(sealed.begin(), sealed.end()));
      EXPECT_EQ(BodyAt(*c, "a.md"), "edited on disk\n");
    }
  }
}

TEST(RepairSteps, HistoryBehindACutAndOrphanedRecordsWithTheirTexts) {
  TestDir dir;
  auto c = OpenSettled(dir);
  ASSERT_TRUE(c->edits().CreateNote("a.md", "text\n").ok());
  const vsync::NoteID a = *Inside(*c).index().IDForPath("a.md");
  // Nothing has come back from behind this cut, so the step below sets aside 0 changes, which is a
  // success and still logged.
  ASSERT_TRUE(c->history().CutHistory(a).ok());
  LogCapture log;
  EXPECT_TRUE(c->history().repairs().RepairRecut({a}).empty());
  // "%x" of the log line and the short id of a detail are the same 8 digits.
  const std::string short_a = vsync::NoteHex(a).substr(0, 8);
  EXPECT_NE(log.Text().find("[doctor] note " + short_a +
                            ": 0 change(s) from behind its cut set "
                            "aside"),
            std::string::npos)
      << log.Text();

  // A record that belongs to no note becomes one in the trash.
  const vsync::NoteID stray{0xab, 0xcd, 0xef, 0x01, 5};
  // Nothing was stored under this id, and the step still answers no failure. The log shows its
  // first four bytes, abcdef01; the fifth, 5, is left out.
  EXPECT_TRUE(c->history().repairs().RepairOrphans({stray}).empty());
  EXPECT_NE(log.Text().find("[doctor] record abcdef01 belonged to no note; it is in the trash as "),
            std::string::npos)
      << log.Text();
}

TEST(RepairSteps, RefetchKeepsEveryChunkAsideAndFetchesOnceAfterTheLast) {
  TestDir dir;
  auto c = OpenSettled(dir);
  vsync::DocStore& docs = Inside(*c).docs();
  std::vector<vsync::NoteID> sent;
  for (const char* rel : {"a.md", "b.md", "c.md"}) {
    ASSERT_TRUE(c->edits().CreateNote(rel, "text\n").ok());
    sent.push_back(*Inside(*c).index().IDForPath(rel));
    // Marking the chunks as sent is what lets these three notes be let go of; without it each
    // would be refused like unsent.md.
    docs.unsent().Sent(*Inside(*c).context().blobs->List(sent.back()));
  }
  ASSERT_TRUE(c->edits().CreateNote("unsent.md", "only here\n").ok());
  const vsync::NoteID unsent = *Inside(*c).index().IDForPath("unsent.md");

  int rounds = 0;
  // Stands in for the whole-vault round. It checks that the copies of all three sent notes are
  // gone by the time it runs, then fails, so that the test also covers a failed round.
  auto round = [&]() -> base::Result<void> {
    ++rounds;
    for (const vsync::NoteID& note : sent)
      EXPECT_TRUE(Inside(*c).context().blobs->List(note)->empty());
    return base::Error::New("no node");
  };
  EXPECT_TRUE(c->history().repairs().RepairRefetch({}, round).empty());
  EXPECT_EQ(rounds, 0);

  std::vector<vsync::NoteID> asked = sent;
  asked.push_back(unsent);
  LogCapture log;
  auto failures = c->history().repairs().RepairRefetch(asked, round);
  // One round serves four notes, one of them refused. Its error is found in the log below, and the
  // single failure belongs to unsent.md.
  EXPECT_EQ(rounds, 1);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(
      failures[0],
      (RepairFailure{"unsent.md",
                     "this note holds changes no other copy has, so it is not fetched again"}));
  EXPECT_FALSE(Inside(*c).context().blobs->List(unsent)->empty());
  for (const vsync::NoteID& note : sent) {
    auto kept =
        base::ReadDirNames(c->salvage().SalvageDir() + "/" + vsync::NoteHex(note) + "/chunks");
    ASSERT_TRUE(kept.ok());
    EXPECT_FALSE(kept->empty());
  }
  EXPECT_NE(log.Text().find("[doctor] fetching again after letting copies go: no node"),
            std::string::npos)
      << log.Text();
}

TEST(ExplainRepairFailure, GoesThroughTheInterfaceLanguage) {
  i18n::SetLang(i18n::Lang::kGerman);
  const std::string german = ExplainRepairFailure(base::Error::Wrap("a.md: ", ErrQuarantined));
  // The language is set for the whole process, so it goes back to English before the check; the
  // other tests compare English texts.
  i18n::SetLang(i18n::Lang::kEnglish);
  EXPECT_EQ(german,
            "der Verlauf dieser Notiz konnte nicht geöffnet werden, daher wird ihre Identität "
            "zurückgehalten statt ersetzt.");
}

TEST(ExplainRepairFailure, ExplainsTheFourKnownErrorsAlsoWrapped) {
  struct Case {
    base::Error err;
    const char* starts;
  };
  const Case cases[] = {
      {vsync::ErrMalformedChunk, "this note's stored history cannot be read on this device"},
      {ErrQuarantined, "this note's history could not be opened"},
      {vsync::ErrNotReconstructible, "part of this note's history is missing"},
      {notedoc::ErrSplicesMismatch, "the difference between this note and its history"},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.err.Text());
    // rfind with position 0 can match only at the start, so a result of 0 means the text begins
    // with the expected words. For the wrapped error this also proves that "a.md: " is gone.
    EXPECT_EQ(ExplainRepairFailure(tc.err).rfind(tc.starts, 0), 0u);
    EXPECT_EQ(ExplainRepairFailure(base::Error::Wrap("a.md: ", tc.err)).rfind(tc.starts, 0), 0u);
  }
  // An error of no known kind comes through word for word.
  EXPECT_EQ(ExplainRepairFailure(base::Error::New("disk full")), "disk full");
}

}  // namespace
}  // namespace tavry::reconcile
