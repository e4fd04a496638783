// The reconcile pass of a settle over a real vault folder: what happened to the note files while
// the vault was closed is taken in, and a folder that suddenly holds no note file trashes nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include "base/fs.h"
#include "notedoc/absorb.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/engine/note_head.h"
#include "reconcile/test_dir_test_util.h"
#include "vsync/docstore/chunk_graph.h"

namespace tavry::reconcile {
namespace {

class ReconcilePass : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainFilesOn(dir_);
    Save(dir_, "a.md", "alpha\n");
    Save(dir_, "b.md", "beta\n");
    Save(dir_, "Sub/c.md", "gamma\n");
    auto c = Coordinator::Open(dir_.root(), Fast());
    ASSERT_TRUE(c.ok()) << c.error().Text();
    for (const char* rel : {"a.md", "b.md", "Sub/c.md"})
      ids_[rel] = *Inside(**c).index().IDForPath(rel);
    ASSERT_TRUE((*c)->Close().ok());
  }

  // Opens without settling, so that the test sees the settle's answer.
  std::unique_ptr<Coordinator> Reopen(OpenOptions options = Fast()) {
    options.background_settle = true;
    auto c = Coordinator::Open(dir_.root(), std::move(options));
    EXPECT_TRUE(c.ok());
    return c.ok() ? *std::move(c) : nullptr;
  }

  TestDir dir_;
  std::map<std::string, vsync::NoteID> ids_;
};

TEST_F(ReconcilePass, AVaultInStepCommitsNothing) {
  auto c = Reopen();
  c->WaitSettled();
  Engine::Reconciled pass = Inside(*c).engine().Reconcile();
  EXPECT_FALSE(pass.changed);
  EXPECT_TRUE(pass.problems.ok()) << pass.problems.error().Text();
  EXPECT_EQ(Inside(*c).index().Len(), 3u);
}

TEST_F(ReconcilePass, RenamesEditsAndDeletionsWhileClosedAreTakenIn) {
  ASSERT_EQ(std::rename((dir_ / "a.md").c_str(), (dir_ / "Sub/renamed.md").c_str()), 0);
  ASSERT_TRUE(base::Remove(dir_ / "b.md").ok());
  Save(dir_, "Sub/c.md", Disk(dir_, "Sub/c.md") + "more\n");
  Save(dir_, ".hidden/h.md", "not a note\n");
  Save(dir_, "assets/top.md", "an attachment\n");
  Save(dir_, "Sub/assets/deep.md", "a note\n");
  auto c = Coordinator::Open(dir_.root(), Fast());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(Inside(**c).index().IDForPath("Sub/renamed.md"), ids_["a.md"]) << "the note moved";
  EXPECT_FALSE(Inside(**c).index().PathForID(ids_["b.md"])) << "a deleted file's note stayed";
  EXPECT_EQ(BodyAt(**c, "Sub/c.md"), "gamma\nmore\n");
  EXPECT_FALSE(Inside(**c).index().IDForPath(".hidden/h.md"));
  EXPECT_FALSE(Inside(**c).index().IDForPath("assets/top.md"));
  EXPECT_TRUE(Inside(**c).index().IDForPath("Sub/assets/deep.md"));
  EXPECT_EQ(Inside(**c).index().Len(), 3u);
}

TEST_F(ReconcilePass, AFolderWithoutNoteFilesTrashesNothing) {
  for (const char* rel : {"a.md", "b.md", "Sub/c.md"}) ASSERT_TRUE(base::Remove(dir_ / rel).ok());
  auto c = Reopen();
  c->WaitSettled();
  // The settle's answer is logged; the pass again shows it.
  Engine::Reconciled pass = Inside(*c).engine().Reconcile();
  ASSERT_FALSE(pass.problems.ok());
  EXPECT_TRUE(Is(pass.problems.error(), ErrNoNoteFiles));
  EXPECT_EQ(pass.problems.error().Text(),
            "reconcile: no note files found in a vault that has notes: 3 note(s) were staged for "
            "removal and nothing was trashed");
  EXPECT_EQ(Inside(*c).index().Len(), 3u);
  for (const auto& [rel, id] : ids_) EXPECT_EQ(Inside(*c).index().PathForID(id), rel);
}

TEST_F(ReconcilePass, ANoteThatNeverHadAFileHereIsWrittenOut) {
  // As a note from another device: stored, never placed in this folder nor seen in it.
  ASSERT_TRUE(base::Remove(dir_ / "b.md").ok());
  ASSERT_TRUE(base::RemoveAll(dir_.hidden() + "/state/expected.json").ok());
  ASSERT_TRUE(base::RemoveAll(dir_.hidden() + "/state/index.json").ok());
  std::atomic<int> changed{0}, remote{0};
  OpenOptions options = Fast();
  options.on_change = [&](const vsync::NoteID& note, const std::string& rel) {
    if (note == ids_["b.md"] && rel == "b.md") ++changed;
  };
  options.on_remote = [&](const vsync::NoteID& note, const std::string& rel) {
    EXPECT_EQ(changed, 1) << "told as a change first";
    if (note == ids_["b.md"] && rel == "b.md") ++remote;
  };
  auto c = Coordinator::Open(dir_.root(), options);
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(HeadFromFile("b.md", Disk(dir_, "b.md")).body, "beta\n");
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(remote, 1);
  EXPECT_EQ(Inside(**c).index().Len(), 3u);
}

// Stopped after an edit was committed and before the file got its id and the own-write record
// was written: the file is a version the store holds, not an edit to take in again.
TEST_F(ReconcilePass, AnAbsorbCutShortBeforeTheIdWasWrittenIsNotTakenInTwice) {
  {
    auto c = Coordinator::Open(dir_.root(), Fast());
    ASSERT_TRUE(c.ok());
    const vsync::NoteID id = ids_["b.md"];
    crdt::Doc doc = Inside(**c).docs().Load(id).value();
    const auto before = doc.Heads();
    ASSERT_TRUE(notedoc::Absorb(doc, "beta\nmore\n").ok());
    ASSERT_TRUE(Inside(**c).docs().CommitSince(doc, vsync::ToHashes(before), id).ok());
    (*c)->CloseDiscarding();
  }
  Save(dir_, "b.md", "beta\nmore\n");  // the save that was taken in, still without its id
  auto c = Coordinator::Open(dir_.root(), Fast());
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(BodyAt(**c, "b.md"), "beta\nmore\n");
  EXPECT_EQ(HeadFromFile("b.md", Disk(dir_, "b.md")).body, "beta\nmore\n");
  EXPECT_EQ(HeadFromFile("b.md", Disk(dir_, "b.md")).id, ids_["b.md"]);
}

}  // namespace
}  // namespace tavry::reconcile
