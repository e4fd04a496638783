#include <gtest/gtest.h>

#include "reconcile/engine/engine_test_util.h"
#include "reconcile/engine/note_head.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using testing::EngineTest;

std::string Stamped(const vsync::NoteID& id, std::string_view body) {
  return "---\nid: " + vsync::NoteHex(id) + "\n---\n\n" + std::string(body);
}

TEST_F(EngineTest, WritingOutReplacesTheEnginesOwnLastWrite) {
  const vsync::NoteID id = Made("n.md", "one\n");
  EditInProgram(id, "one\nfrom the program\n");
  const uint64_t commits = engine_->Commits();
  ASSERT_TRUE(engine_->writing().Materialize(id).ok());
  EXPECT_EQ(Disk("n.md"), Stamped(id, "one\nfrom the program\n"));
  EXPECT_EQ(engine_->Commits(), commits);  // nothing was absorbed
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("n.md").ok());
  EXPECT_EQ(engine_->Commits(), commits);
}

TEST_F(EngineTest, AnEditOnDiskSinceTheLastWriteIsMergedBeforeTheWrite) {
  const vsync::NoteID id = Made("n.md", "alpha\nbeta\ngamma\n");
  Save("n.md", Stamped(id, "ALPHA\nbeta\ngamma\n"));  // no event yet
  EditInProgram(id, "alpha\nbeta\ngamma\ndelta\n");
  ASSERT_TRUE(engine_->writing().Materialize(id).ok());
  EXPECT_EQ(Body(id), "ALPHA\nbeta\ngamma\ndelta\n");
  EXPECT_EQ(Disk("n.md"), Stamped(id, "ALPHA\nbeta\ngamma\ndelta\n"));
}

TEST_F(EngineTest, ASaveThatRacesTheWriteIsNeverLost) {
  const vsync::NoteID id = Made("n.md", "alpha\nbeta\ngamma\n");
  EditInProgram(id, "alpha\nbeta\ngamma\ndelta\n");
  int saves = 0;
  engine_->before_swap_for_testing = [&](const std::string& rel) {
    // Another program saves after the disk check and before the swap: the worst moment.
    if (saves++ == 0) Save(rel, Stamped(id, "ALPHA\nbeta\ngamma\n"));
  };
  ASSERT_TRUE(engine_->writing().Materialize(id).ok());
  engine_->before_swap_for_testing = nullptr;
  EXPECT_EQ(Body(id), "ALPHA\nbeta\ngamma\ndelta\n");
  EXPECT_EQ(Disk("n.md"), Stamped(id, "ALPHA\nbeta\ngamma\ndelta\n"));
  // And what the engine wrote is its own write, not an edit.
  const uint64_t commits = engine_->Commits();
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("n.md").ok());
  EXPECT_EQ(engine_->Commits(), commits);
}

TEST_F(EngineTest, AStampThatRacesASaveGivesTheSaveBack) {
  Save("n.md", "first\n");
  engine_->before_swap_for_testing = [&](const std::string& rel) { Save(rel, "second\n"); };
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("n.md").ok());
  engine_->before_swap_for_testing = nullptr;
  EXPECT_EQ(Disk("n.md"), "second\n");
  const vsync::NoteID id = IdOf("n.md");
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("n.md").ok());
  EXPECT_EQ(Body(id), "second\n");
}

TEST_F(EngineTest, AFileNoWriteOfOursExplainsIsPutOffNotOverwritten) {
  const vsync::NoteID id = Made("n.md", "one\n");
  expect_.Forget("n.md");
  Save("n.md", "someone else's\n");
  EditInProgram(id, "one\ntwo\n");
  ASSERT_TRUE(engine_->writing().Materialize(id).ok());
  EXPECT_EQ(Disk("n.md"), "someone else's\n");
  EXPECT_TRUE(engine_->absorbing().IsDirty(id));
  engine_->absorbing().CheckpointAll();
  EXPECT_FALSE(engine_->absorbing().IsDirty(id));
  EXPECT_NE(Body(id).find("someone else's"), std::string::npos);
}

TEST_F(EngineTest, AMissingFileIsWrittenWithItsFolders) {
  const vsync::NoteID id = Made("deep/er/n.md", "x\n");
  ASSERT_TRUE(base::RemoveAll(dir_ / "deep").ok());
  ASSERT_TRUE(engine_->writing().Materialize(id).ok());
  EXPECT_EQ(Disk("deep/er/n.md"), Stamped(id, "x\n"));
}

TEST_F(EngineTest, AStaleFileFromAnOlderVersionIsRewritten) {
  const vsync::NoteID id = Made("n.md", "v1\n");
  EditInProgram(id, "v2\n");
  EditInProgram(id, "v3\n");
  EditInProgram(id, "v4\n");
  // A sync tool puts down the v3 text, which this device never wrote: an older version, no edit,
  // so it is brought up to date.
  Save("n.md", Stamped(id, "v3\n"));
  const uint64_t commits = engine_->Commits();
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("n.md").ok());
  EXPECT_EQ(engine_->Commits(), commits);
  EXPECT_EQ(Body(id), "v4\n");
  EXPECT_EQ(Disk("n.md"), Stamped(id, "v4\n"));
}

TEST_F(EngineTest, APrefixOfTheNotesTextIsHeldUntilItSettles) {
  const vsync::NoteID id = Made("n.md", "one\n");
  EditInProgram(id, "one\ntwo\nthree\n");
  ASSERT_TRUE(engine_->writing().Materialize(id).ok());
  const std::string whole = Disk("n.md");
  const std::string half = whole.substr(0, whole.size() / 2 + 3);

  // A slow writer: the first half, then the rest a moment later.
  Save("n.md", half);
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("n.md").ok());
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("n.md").ok());  // seen twice: still held
  EXPECT_EQ(Body(id), "one\ntwo\nthree\n");
  Save("n.md", whole);
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("n.md").ok());
  EXPECT_EQ(Body(id), "one\ntwo\nthree\n");

  // A prefix that stays: taken in as the user's text once it has been quiet.
  Save("n.md", half);
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("n.md").ok());
  EXPECT_EQ(Body(id), "one\ntwo\nthree\n");
  // Held writes are settled by the engine's loop: started only now, so that a hold which ends
  // while a slow machine is still between the steps above cannot take the prefix in early.
  std::jthread loop([&](std::stop_token stop) { engine_->Run(stop); });
  for (int i = 0; i < 3000 && Body(id) == "one\ntwo\nthree\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(Body(id), HeadFromFile("n.md", half).body);
}

TEST_F(EngineTest, AWriteCutShortIsRewrittenFromTheDocument) {
  const vsync::NoteID id = Made("n.md", "one\n");
  EditInProgram(id, "one\ntwo\nthree\n");
  ASSERT_TRUE(engine_->writing().Materialize(id).ok());
  const std::string whole = Disk("n.md");
  engine_->absorbing().MarkCutShort(id);
  Save("n.md", whole.substr(0, whole.size() - 4));
  const uint64_t commits = engine_->Commits();
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("n.md").ok());
  EXPECT_EQ(engine_->Commits(), commits);
  EXPECT_EQ(Disk("n.md"), whole);
  EXPECT_EQ(Body(id), "one\ntwo\nthree\n");
}

}  // namespace
}  // namespace tavry::reconcile
