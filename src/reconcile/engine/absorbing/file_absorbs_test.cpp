/*
 * These tests save files into a vault folder, absorb them directly or through the running engine
 * loop, and compare three things: the note's body, the bytes left on disk and the number of
 * commits. Made yields a known note to start from, and StampID gives the bytes a file should hold
 * once it carries its id. Tests that call AbsorbPath see its result at once, while those that call
 * Notify need Run on a second thread and must poll until the deferred absorb shows. The refusal
 * cases check both the error and that the file kept its content or size.
 */
#include <gtest/gtest.h>

#include "reconcile/engine/engine_test_util.h"
#include "reconcile/engine/note_head.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using testing::EngineTest;

// The document holds LF line ends while the file keeps its CRLF ones, so the two are compared
// against different texts. The id header is written with CRLF too, matching the rest of the file.
TEST_F(EngineTest, ANewFileBecomesANoteWhoseFileOnlyGainsItsId) {
  const std::string text = "# Plan\r\nfirst line\r\n";
  Save("a/b/Plan.md", text);
  std::vector<std::string> events;
  engine_->on_structural = [&](std::string_view kind, const std::string& rel, const std::string&) {
    events.push_back(std::string(kind) + " " + rel);
  };
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("a/b/Plan.md").ok());
  const vsync::NoteID id = IdOf("a/b/Plan.md");
  EXPECT_EQ(events, std::vector<std::string>{"note.add a/b/Plan.md"});
  EXPECT_EQ(Body(id), "# Plan\nfirst line\n");
  // The folders above it were registered on the way.
  EXPECT_EQ(Disk("a/b/Plan.md"), StampID("a/b/Plan.md", text, id));
  EXPECT_EQ(Disk("a/b/Plan.md"),
            "---\r\nid: " + vsync::NoteHex(id) + "\r\n---\r\n\r\n# Plan\r\nfirst line\r\n");

  // Its own write, however often its event comes.
  const uint64_t commits = engine_->Commits();
  // The bytes on disk are now the ones the engine wrote when it added the id, so absorbing them
  // again must not add a commit.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(engine_->absorbing().AbsorbPath("a/b/Plan.md").ok());
  EXPECT_EQ(engine_->Commits(), commits);
}

// The edited file already holds the text the document ends up with, so one commit is made and the
// file stays as saved. Its bytes are then recorded as an own write, which lets a later event for
// them pass without another commit.
TEST_F(EngineTest, AnEditOnDiskIsCommittedAndNotRewritten) {
  const vsync::NoteID id = Made("n.md", "one\n");
  const std::string edited = Disk("n.md") + "two\n";
  Save("n.md", edited);
  const uint64_t commits = engine_->Commits();
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("n.md").ok());
  EXPECT_EQ(engine_->Commits(), commits + 1);
  EXPECT_EQ(Body(id), "one\ntwo\n");
  EXPECT_EQ(Disk("n.md"), edited);
  EXPECT_TRUE(expect_.IsOwnWrite("n.md", edited));
}

TEST_F(EngineTest, EventsOfAKnownNoteAreTakenInOnceAfterTheyStop) {
  const vsync::NoteID id = Made("n.md", "v0\n");
  std::jthread loop([&](std::stop_token stop) { engine_->Run(stop); });
  // Everything before the body, the id included, is kept, so each save below changes nothing but
  // the body.
  std::string head = Disk("n.md").substr(0, Disk("n.md").find("v0"));
  const uint64_t commits = engine_->Commits();
  // Within the fixture's idle time nothing can have been taken in; a loaded machine may stall
  // the test past it, and then only the end is checked.
  constexpr auto kIdle = std::chrono::milliseconds(150);
  const auto began = std::chrono::steady_clock::now();
  for (int i = 1; i <= 10; ++i) {
    Save("n.md", head + "v" + std::to_string(i) + "\n");
    engine_->Notify("n.md", false);
  }
  // When all ten saves fit into 150 ms, no pause between them can have reached the idle time, so
  // exactly one commit is due. On a slower run the burst may split, and the commit count is left
  // unchecked.
  const bool one_burst = std::chrono::steady_clock::now() - began < kIdle;
  for (int i = 0; i < 6000 && !engine_->absorbing().IsDirty(id); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Both samples are taken before the clock is read again. If the time is still under the limit at
  // that point, they surely fell inside the idle window.
  const bool dirty = engine_->absorbing().IsDirty(id);
  const std::string early = Body(id);
  if (std::chrono::steady_clock::now() - began < kIdle) {
    EXPECT_TRUE(dirty);
    EXPECT_EQ(early, "v0\n");  // deferred
  }
  // Waits up to 30 s (3000 steps of 10 ms) for the deferred absorb to run, and leaves as soon as
  // the note is no longer dirty.
  for (int i = 0; i < 3000 && engine_->absorbing().IsDirty(id); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Body(id), "v10\n");
  if (one_burst) {
    EXPECT_EQ(engine_->Commits(), commits + 1);
  }
}

// A note opened while another program's edit of its file waits out the burst of saves opens with
// that edit: the editor never starts from the text before it.
TEST_F(EngineTest, ANoteOpensWithAnEditOfItsFileStillDeferred) {
  const vsync::NoteID id = Made("n.md", "v0\n");
  std::jthread loop([&](std::stop_token stop) { engine_->Run(stop); });
  const std::string file = Disk("n.md");
  Save("n.md", file.substr(0, file.find("v0")) + "v1\n");
  engine_->Notify("n.md", false);
  // Stops once the edit is deferred or has already been taken in. OpenDoc has to return the new
  // text in either case, so the test doesn't depend on which one it meets.
  for (int i = 0; i < 6000 && !engine_->absorbing().IsDirty(id) && Body(id) == "v0\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  auto opened = engine_->live().OpenDoc("n.md");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  EXPECT_EQ(opened->body, "v1\n");
  EXPECT_FALSE(engine_->absorbing().IsDirty(id));
}

TEST_F(EngineTest, AFileMovedWhileNoOneWatchedKeepsItsNote) {
  const vsync::NoteID id = Made("old/Plan.md", "the plan\n");
  std::vector<std::string> events;
  engine_->on_structural = [&](std::string_view kind, const std::string& rel,
                               const std::string& other) {
    events.push_back(std::string(kind) + " " + rel + " " + other);
  };
  // A copy beside the original is a new note; once the original is gone the file is a move.
  Save("copy.md", Disk("old/Plan.md"));
  // The copy names the same id as the original, but the recorded file still exists, so the claim
  // is not honoured and the copy gets an id of its own.
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("copy.md").ok());
  EXPECT_NE(IdOf("copy.md"), id);
  // The new file is built from the old one's bytes, so it has to be saved before the old folder is
  // removed. The absorb comes last, because the id is only adopted when the recorded file is gone.
  Save("new/Plan.md", Disk("old/Plan.md") + "moved\n");
  ASSERT_TRUE(base::RemoveAll(dir_ / "old").ok());
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("new/Plan.md").ok());
  EXPECT_EQ(IdOf("new/Plan.md"), id);
  EXPECT_FALSE(index_.IDForPath("old/Plan.md").has_value());
  // The line added during the move arrives in the same absorb, so a moved file may also be an
  // edited one.
  EXPECT_EQ(Body(id), "the plan\nmoved\n");
  EXPECT_EQ(events.back(), "note.move new/Plan.md old/Plan.md");
}

// Holding creates is no error: the absorb succeeds, yet no note is registered and no id is written
// into the file.
TEST_F(EngineTest, ANewFileWhileCreatesAreHeldIsLeftAlone) {
  engine_->SetHoldCreates(true);
  Save("new.md", "text");
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("new.md").ok());
  EXPECT_EQ(index_.Len(), 0u);
  EXPECT_EQ(Disk("new.md"), "text");
}

TEST_F(EngineTest, AReadOnlyVaultRefusesTheAbsorb) {
  engine_->SetReadOnly(true);
  Save("n.md", "x");
  auto absorbed = engine_->absorbing().AbsorbPath("n.md");
  ASSERT_FALSE(absorbed.ok());
  EXPECT_EQ(absorbed.error(), ErrReadOnly);
}

TEST_F(EngineTest, FilesThatAreNoNoteTextAreQuarantinedAndNeverTouched) {
  struct Case {
    const char* name;
    std::string bytes;
    int64_t size;  // > 0: a sparse file of this size instead
  };
  // The explicit length keeps the zero bytes, at which a conversion from a plain C string would
  // stop. In the second case, 0xE9 opens a three-byte UTF-8 sequence, and the space after it
  // cannot continue one.
  const Case cases[] = {
      {"binary", std::string("PK\x03\x04\0\0garbage", 14), 0},
      {"not utf-8", "caf\xe9 au lait", 0},
      {"1 GB", "", int64_t{1} << 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string rel = std::string("q/") + c.name + ".md";
    if (c.size > 0) {
      Save(rel, "");
      // Growing the empty file to 1073741824 bytes this way writes no data, so the case stays
      // quick. Only its size is compared afterwards, which avoids reading it back.
      ASSERT_EQ(truncate((dir_ / rel).c_str(), c.size), 0);
    } else {
      Save(rel, c.bytes);
    }
    auto absorbed = engine_->absorbing().AbsorbPath(rel);
    ASSERT_FALSE(absorbed.ok());
    EXPECT_TRUE(Is(absorbed.error(), ErrNotNoteText)) << absorbed.error().Text();
    EXPECT_NE(engine_->absorbing().QuarantineReason(rel), "");
    EXPECT_FALSE(index_.IDForPath(rel).has_value());
    if (c.size > 0) {
      EXPECT_EQ(base::Lstat(dir_ / rel)->st_size, c.size);
    } else {
      EXPECT_EQ(Disk(rel), c.bytes);
    }
  }

  // A known note whose file turns to garbage keeps its document, and its file is never
  // overwritten; once the file is text again it is taken in.
  const vsync::NoteID id = Made("k.md", "kept\n");
  Save("k.md", std::string("\0\1\2", 3));
  EXPECT_FALSE(engine_->absorbing().AbsorbPath("k.md").ok());
  // The document can still change while its file is quarantined. Only writing it out fails, which
  // keeps the foreign bytes on disk.
  EditInProgram(id, "changed in the program\n");
  auto written = engine_->writing().Materialize(id);
  EXPECT_FALSE(written.ok());
  EXPECT_EQ(Disk("k.md"), std::string("\0\1\2", 3));
  // This text carries no id, so the path alone ties it to the note. The body may also hold the
  // edit made in the program, hence the search for the text instead of an exact match.
  Save("k.md", "text again\n");
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("k.md").ok());
  EXPECT_EQ(engine_->absorbing().QuarantineReason("k.md"), "");
  EXPECT_NE(Body(id).find("text again"), std::string::npos);
}

TEST_F(EngineTest, AQuarantinedDocumentsFileIsLeftUntouched) {
  EXPECT_EQ(engine_->absorbing().QuarantinedCount(), 0u);
  Save("lost.md", "the only readable copy");
  vsync::NoteID lost{9};
  engine_->absorbing().SetQuarantined({{"lost.md", lost}});
  // The table comes back by value, so clearing the copy must leave the engine's own count at one.
  auto copy = engine_->absorbing().QuarantinedPaths();
  copy.clear();
  EXPECT_EQ(engine_->absorbing().QuarantinedCount(), 1u);
  // An entry set through SetQuarantined has no reason text, and it is answered with the document
  // error instead of ErrNotNoteText.
  auto absorbed = engine_->absorbing().AbsorbPath("lost.md");
  ASSERT_FALSE(absorbed.ok());
  EXPECT_EQ(absorbed.error().Text(),
            "reconcile: note's document could not be opened; leaving the file untouched: lost.md");
  EXPECT_EQ(Disk("lost.md"), "the only readable copy");
  EXPECT_EQ(index_.Len(), 0u);
}

TEST_F(EngineTest, ForeignWhiteboardsKeepTheirBytesButForTheRootId) {
  const std::string svg =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"16\" height=\"16\" viewBox=\"0 0 16 16\">\n"
      "  <g transform=\"translate(2 2)\"><rect width=\"4\" height=\"4\"/></g>\n</svg>\n";
  const vsync::NoteID id = Made("d/drawing.svg", svg);
  EXPECT_EQ(Disk("d/drawing.svg"), StampID("d/drawing.svg", svg, id));
  // The stamp adds 49 bytes to the file. The second absorb must find the stamped file in step and
  // not stamp it again.
  EXPECT_EQ(Disk("d/drawing.svg").size(), svg.size() + 49);
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("d/drawing.svg").ok());
  EXPECT_EQ(Disk("d/drawing.svg"), StampID("d/drawing.svg", svg, id));
}

}  // namespace
}  // namespace tavry::reconcile
