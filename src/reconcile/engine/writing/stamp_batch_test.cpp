// The reconcile pass over a folder of new files, whose stamps are written out in parallel batches:
// every file gets its id and nothing else (and no "respelled" line), and a save another program
// makes before the batched swap is given back untouched.
#include <gtest/gtest.h>

#include <atomic>

#include "base/log.h"
#include "reconcile/engine/engine_test_util.h"
#include "reconcile/engine/note_head.h"
#include "vsync/ids/note_ids.h"

namespace tavry::reconcile {
namespace {

using testing::EngineTest;

// More files than one batch of stamps holds, over a few folders.
constexpr int kFiles = 600;

std::string FilePath(int i) {
  return "f" + std::to_string(i % 5) + "/N " + std::to_string(i) + ".md";
}
std::string FileText(int i) {
  return "# N " + std::to_string(i) + "\n\nWords " + std::to_string(i) + ".\n";
}

std::string Stamped(const vsync::NoteID& id, std::string_view body) {
  return "---\nid: " + vsync::NoteHex(id) + "\n---\n\n" + std::string(body);
}

TEST_F(EngineTest, TheWalkStampsEveryNewFileInBatchesAndGivesARacingSaveBack) {
  for (int i = 0; i < kFiles; ++i) Save(FilePath(i), FileText(i));
  const std::string raced = FilePath(300);
  engine_->before_swap_for_testing = [&](const std::string& rel) {
    if (rel == raced) Save(rel, "saved by another program\n");
  };
  // A stamp of the id alone respells no link and says nothing.
  std::atomic<int> respelled{0};
  base::SetLogSink([&](std::string_view line) {
    if (line.find("respelled") != std::string_view::npos) ++respelled;
  });
  const Engine::Reconciled done = engine_->ReconcileCtx(base::Context{});
  base::SetLogSink(nullptr);
  engine_->before_swap_for_testing = nullptr;
  ASSERT_TRUE(done.problems.ok()) << done.problems.error().Text();
  EXPECT_EQ(respelled.load(), 0);
  for (int i = 0; i < kFiles; ++i) {
    if (FilePath(i) == raced) continue;
    ASSERT_EQ(Disk(FilePath(i)), Stamped(IdOf(FilePath(i)), FileText(i))) << FilePath(i);
  }
  EXPECT_EQ(Disk(raced), "saved by another program\n");
  // Each stamp is this device's own write; the save given back is taken in on its event.
  const uint64_t commits = engine_->Commits();
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(engine_->absorbing().AbsorbPath(FilePath(i)).ok());
  EXPECT_EQ(engine_->Commits(), commits);
  ASSERT_TRUE(engine_->absorbing().AbsorbPath(raced).ok());
  EXPECT_EQ(Body(IdOf(raced)), "saved by another program\n");
}

// The walk tells how far it got: from none of the counted files, up in steps, to all of them.
TEST_F(EngineTest, TheWalkTellsHowManyNotesItRead) {
  for (int i = 0; i < kFiles; ++i) Save(FilePath(i), FileText(i));
  Save("assets/Not a note.md", "skipped with the attachments\n");
  Save("f0/picture.png", "not a note");
  std::vector<std::pair<int64_t, int64_t>> told;
  const Engine::Reconciled done = engine_->ReconcileCtx(
      base::Context{}, [&](int64_t read, int64_t total) { told.emplace_back(read, total); });
  ASSERT_TRUE(done.problems.ok()) << done.problems.error().Text();
  ASSERT_GE(told.size(), 3u);
  EXPECT_EQ(told.front(), (std::pair<int64_t, int64_t>{0, kFiles}));
  EXPECT_EQ(told.back(), (std::pair<int64_t, int64_t>{kFiles, kFiles}));
  for (size_t i = 1; i < told.size(); i++) {
    EXPECT_GT(told[i].first, told[i - 1].first);
    EXPECT_EQ(told[i].second, kFiles);
  }
}

}  // namespace
}  // namespace tavry::reconcile
