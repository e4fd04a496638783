// Links rewritten in many notes at once, their files written in parallel outside the engine
// lock: saves that race the writes, and a process killed in the middle of them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/engine/note_head.h"

namespace tavry::reconcile {
namespace {

constexpr int kMoved = 40;
constexpr int kLinking = 240;

std::string Linking(int i) {
  return "f" + std::to_string(i % 6) + "/L " + std::to_string(i) + ".md";
}
std::string LinkingText(int i, std::string_view folder) {
  return "# L " + std::to_string(i) + "\n\nSee [[" + std::string(folder) + "/M " +
         std::to_string(i % kMoved) + "]] and more words.\n";
}

base::Result<void> Rename(const TestDir& dir, const std::string& from, const std::string& to) {
  if (::rename((dir / from).c_str(), (dir / to).c_str()) != 0) {
    return base::Error::New("rename failed");
  }
  return base::Ok();
}

class LinkBatch : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainFilesOn(dir_);
    for (int i = 0; i < kMoved; ++i) Save(dir_, "Move/M " + std::to_string(i) + ".md", "moved\n");
    for (int i = 0; i < kLinking; ++i) Save(dir_, Linking(i), LinkingText(i, "Move"));
  }
  std::unique_ptr<Coordinator> Open() { return OpenSettled(dir_); }
  TestDir dir_;
};

TEST_F(LinkBatch, SavesThatRaceTheWritesAreKept) {
  auto c = Open();
  const std::string outside = Linking(1), editor = Linking(2), removed = Linking(3);
  std::thread program;
  Inside(*c).engine().before_swap_for_testing = [&](const std::string& rel) {
    if (rel == outside) {
      // Another program saves from the file as it was before the rewrite.
      Save(dir_, rel,
           StampID(rel, LinkingText(1, "Move") + "typed outside\n",
                   *Inside(*c).index().IDForPath(rel)));
    } else if (rel == removed) {
      ASSERT_EQ(::unlink((dir_ / rel).c_str()), 0);  // a shell's rm, its event not yet handled
    } else if (rel == editor && !program.joinable()) {
      // The program's own editor stores a change while the batch is writing; it waits for the
      // batch's write of that file and then writes its own.
      program = std::thread(
          [&] { (void)c->edits().SetNoteBody(rel, LinkingText(2, "Moved") + "typed\n"); });
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  auto moved =
      c->edits().MoveKeepingLinks("Move", "Moved", [&] { return Rename(dir_, "Move", "Moved"); });
  Inside(*c).engine().before_swap_for_testing = nullptr;
  if (program.joinable()) program.join();
  ASSERT_TRUE(moved.ok()) << moved.error().Text();
  EXPECT_EQ(BodyAt(*c, outside), LinkingText(1, "Moved") + "typed outside\n");
  EXPECT_EQ(BodyAt(*c, editor), LinkingText(2, "Moved") + "typed\n");
  EXPECT_EQ(Disk(dir_, removed), "<missing>");
  for (int i = 0; i < kLinking; ++i) {
    const std::string rel = Linking(i);
    if (rel == removed) continue;
    ASSERT_EQ(HeadFromFile(rel, Disk(dir_, rel)).body, BodyAt(*c, rel)) << rel;
    if (i > 3) {
      ASSERT_EQ(BodyAt(*c, rel), LinkingText(i, "Moved")) << rel;
    }
  }
  // What the batch wrote is this device's own write.
  const uint64_t commits = Inside(*c).engine().Commits();
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(Inside(*c).engine().absorbing().AbsorbPath(Linking(i)).ok());
  EXPECT_EQ(Inside(*c).engine().Commits(), commits);
}

TEST_F(LinkBatch, KilledWhileWritingNothingIsLostOrTorn) {
  { ASSERT_TRUE(Open()->Close().ok()); }
  std::mt19937 rng(11);
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const bool forward = base::Lstat(dir_ / "Move").ok();
    const std::string from = forward ? "Move" : "Moved", to = forward ? "Moved" : "Move";
    pid_t pid = fork();
    if (pid == 0) {
      auto c = Coordinator::Open(dir_.root(), Fast());
      if (c.ok() && (*c)->WaitSettled()) {
        (void)(*c)->edits().MoveKeepingLinks(from, to, [&] { return Rename(dir_, from, to); });
      }
      for (;;) pause();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(150 + rng() % 400));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // Every file whole: its own text before the move or after it.
    for (int i = 0; i < kLinking; ++i) {
      const std::string rel = Linking(i);
      const std::string body = HeadFromFile(rel, Disk(dir_, rel)).body;
      ASSERT_TRUE(body == LinkingText(i, "Move") || body == LinkingText(i, "Moved"))
          << rel << " holds " << body;
    }
    auto c = Open();
    for (int i = 0; i < kLinking; ++i) {
      const std::string rel = Linking(i);
      const std::string body = BodyAt(*c, rel);
      ASSERT_TRUE(body == LinkingText(i, "Move") || body == LinkingText(i, "Moved"))
          << rel << " holds " << body;
      ASSERT_EQ(HeadFromFile(rel, Disk(dir_, rel)).body, body) << rel;
    }
    size_t moved_notes = 0;
    for (const auto& id : Inside(*c).index().IDs()) {
      if (Inside(*c).index().PathForID(id)->find("/M ") != std::string::npos) ++moved_notes;
    }
    EXPECT_EQ(moved_notes, size_t(kMoved));
    ASSERT_TRUE(c->Close().ok());
  }
}

}  // namespace
}  // namespace tavry::reconcile
