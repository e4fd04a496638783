// Plain files turned on for many notes, their files written in parallel batches: a save another
// program makes meanwhile, and a process killed in the middle of the writes.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "reconcile/coordinator/files/plain_file_mode.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/engine/note_head.h"

namespace tavry::reconcile {
namespace {

// More notes than one batch holds, spread over folders.
constexpr int kNotes = 600;

std::string NotePath(int i) {
  return "f" + std::to_string(i % 7) + "/N " + std::to_string(i) + ".md";
}
std::string NoteText(int i) {
  return "# N " + std::to_string(i) + "\n\nWords of note " + std::to_string(i) + ".\n";
}

class PlainFilesOn : public ::testing::Test {
 protected:
  // The vault with every note in the store and, plain files off, no note file on disk.
  void SetUp() override {
    reconcile::PlainFilesOn(dir_);
    for (int i = 0; i < kNotes; ++i) Save(dir_, NotePath(i), NoteText(i));
    auto c = Open();
    ASSERT_EQ(Inside(*c).index().Len(), size_t(kNotes));
    ASSERT_TRUE(c->plain_files().SetPlainFiles(false).ok());
    ASSERT_EQ(c->plain_files().RemovePlainFiles().notes, kNotes);
    ASSERT_TRUE(c->Close().ok());
  }
  std::unique_ptr<Coordinator> Open() { return OpenSettled(dir_); }
  TestDir dir_;
};

TEST_F(PlainFilesOn, EveryFileIsWrittenAndARacingSaveIsKept) {
  auto c = Open();
  const std::string raced = NotePath(5);
  Inside(*c).engine().before_swap_for_testing = [&](const std::string& rel) {
    if (rel == raced) Save(dir_, rel, "saved by another program\n");
  };
  ASSERT_TRUE(c->plain_files().SetPlainFiles(true).ok());
  Inside(*c).engine().before_swap_for_testing = nullptr;
  EXPECT_EQ(HeadFromFile(raced, Disk(dir_, raced)).body, "saved by another program\n");
  for (int i = 0; i < kNotes; ++i) {
    if (NotePath(i) == raced) continue;
    ASSERT_EQ(HeadFromFile(NotePath(i), Disk(dir_, NotePath(i))).body, NoteText(i)) << i;
  }
  // What the batches wrote is this device's own write.
  const uint64_t commits = Inside(*c).engine().Commits();
  for (int i = 0; i < 20; ++i)
    ASSERT_TRUE(Inside(*c).engine().absorbing().AbsorbPath(NotePath(i)).ok());
  EXPECT_EQ(Inside(*c).engine().Commits(), commits);
  ASSERT_TRUE(c->Close().ok());
}

// Killed with only a few files left to write and early in the writes: every file is whole or
// absent, and the vault opened again holds every note, with plain files still off, since a note
// whose file is absent would otherwise be taken for one the user deleted.
TEST_F(PlainFilesOn, KilledWhileWritingLeavesEachFileWholeOrAbsentAndLosesNoNote) {
  for (const int written : {kNotes - 3, 10}) {
    SCOPED_TRACE(written);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      auto c = Coordinator::Open(dir_.root(), Fast());
      std::atomic<int> swaps{0};
      if (c.ok() && (*c)->WaitSettled()) {
        Inside(**c).engine().before_swap_for_testing = [&](const std::string&) {
          if (++swaps != written) return;
          (void)!write(ready[1], "x", 1);
          std::this_thread::sleep_for(std::chrono::milliseconds(30));  // the others write on
          for (;;) pause();
        };
        (void)(*c)->plain_files().SetPlainFiles(true);
      }
      for (;;) pause();
    }
    close(ready[1]);
    char byte;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    close(ready[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    int present = 0;
    for (int i = 0; i < kNotes; ++i) {
      const std::string disk = Disk(dir_, NotePath(i));
      if (disk == "<missing>") continue;
      ++present;
      ASSERT_EQ(HeadFromFile(NotePath(i), disk).body, NoteText(i)) << NotePath(i);
    }
    EXPECT_GE(present, written - 1);
    EXPECT_LT(present, kNotes);

    auto c = Open();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // past the removal timers
    ASSERT_EQ(Inside(*c).index().Len(), size_t(kNotes));
    ASSERT_FALSE(c->plain_files().PlainFiles());
    ASSERT_TRUE(c->Close().ok());
  }
  auto c = Open();
  ASSERT_TRUE(c->plain_files().SetPlainFiles(true).ok());
  for (int i = 0; i < kNotes; ++i) {
    ASSERT_EQ(BodyAt(*c, NotePath(i)), NoteText(i)) << NotePath(i);
    ASSERT_EQ(HeadFromFile(NotePath(i), Disk(dir_, NotePath(i))).body, NoteText(i));
  }
  ASSERT_TRUE(c->Close().ok());
  EXPECT_TRUE(Open()->plain_files().PlainFiles());
}

}  // namespace
}  // namespace tavry::reconcile
