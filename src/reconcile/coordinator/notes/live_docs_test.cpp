#include "reconcile/coordinator/notes/live_docs.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <thread>

#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/engine/note_head.h"

namespace tavry::reconcile {
namespace {

TEST(LiveOps, AnEditorsPushesSurviveAReopenAndTheNextOpenLoadsNoDocument) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "Plan.md", "# Plan\n");
  {
    std::vector<std::string> carets;  // outlives the vault, whose closing may still call the hook
    auto vault = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(vault.ok()) << vault.error().Text();
    Coordinator& c = **vault;
    ASSERT_TRUE(c.WaitSettled());
    c.live().SetPresenceHook(
        [&](int64_t anchor, int64_t head, const std::string&, const vsync::NoteID&) {
          carets.push_back(std::to_string(anchor) + "-" + std::to_string(head));
        });
    auto opened = c.live().OpenDoc("Plan.md");
    ASSERT_TRUE(opened.ok()) << opened.error().Text();
    EXPECT_EQ(opened->body, "# Plan\n");
    auto pushed =
        c.live().PushEditAt(opened->handle, opened->version, "# Plan\nstep one\n", 16, 16);
    ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
    EXPECT_FALSE(pushed->changed);
    EXPECT_EQ(carets, std::vector<std::string>{"16-16"});
    auto ghost = c.live().OpenDocOrGhost("Ideas.md", "");
    ASSERT_TRUE(ghost.ok());
    EXPECT_TRUE(ghost->ghost);
    ASSERT_TRUE(c.live().PushEdit(ghost->handle, "", "an idea").ok());
    c.live().CloseDoc(opened->handle);
    ASSERT_TRUE(c.Close().ok());
  }
  EXPECT_NE(Disk(dir, "Plan.md").find("# Plan\nstep one\n"), std::string::npos);
  EXPECT_NE(Disk(dir, "Ideas.md").find("an idea"), std::string::npos);

  auto vault = Coordinator::Open(dir.root(), Fast());
  ASSERT_TRUE(vault.ok());
  Coordinator& c = **vault;
  ASSERT_TRUE(c.WaitSettled());
  EXPECT_EQ(BodyAt(c, "Plan.md"), "# Plan\nstep one\n");
  const int64_t loads = Inside(c).docs().Loads();
  auto opened = c.live().OpenDoc("Plan.md");
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(opened->body, "# Plan\nstep one\n");
  EXPECT_EQ(Inside(c).docs().Loads(), loads);
  // The first push loads the document it needs.
  auto pushed = c.live().PushEdit(opened->handle, opened->version, "# Plan\nstep one\nstep two\n");
  ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
  EXPECT_FALSE(pushed->changed);
  EXPECT_EQ(BodyAt(c, "Plan.md"), "# Plan\nstep one\nstep two\n");
  ASSERT_TRUE(c.Close().ok());
}

// The text an editor has after `n` pushes of one more word each onto `start`.
std::string Typed(const std::string& start, int n) {
  std::string text = start;
  for (int i = 0; i < n; ++i) text += "w" + std::to_string(i) + (i % 8 == 7 ? "\n" : " ");
  return text;
}

// A child typing into the note through pushes, reporting on `acks` how many were answered.
[[noreturn]] void TypeUntilKilled(const std::string& root, int acks) {
  OpenOptions options = Fast();
  options.expected_flush = std::chrono::milliseconds(5);
  auto vault = Coordinator::Open(root, options);
  if (!vault.ok() || !(*vault)->WaitSettled()) _exit(3);
  auto opened = (*vault)->live().OpenDoc("Long.md");
  if (!opened.ok()) _exit(4);
  std::string version = opened->version;
  for (int n = 1;; ++n) {
    auto pushed = (*vault)->live().PushEdit(opened->handle, version, Typed(opened->body, n));
    if (!pushed.ok() || pushed->changed) _exit(5);
    version = pushed->version;
    if (write(acks, &n, sizeof n) != sizeof n) _exit(6);
  }
}

TEST(LiveOps, KilledWhileTypingIntoALongNoteItReopensWithAnAnsweredVersionAndNoTornFile) {
  TestDir dir;
  PlainFilesOn(dir);
  std::string start;
  while (start.size() < 100 * 1024) start += "A line of a long note that is being typed into.\n";
  Save(dir, "Long.md", start);
  std::mt19937 rng(11);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(pipe_fds[0]);
      TypeUntilKilled(dir.root(), pipe_fds[1]);
    }
    close(pipe_fds[1]);
    std::this_thread::sleep_for(std::chrono::milliseconds(250 + rng() % 400));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;
    int answered = 0, n = 0;
    while (read(pipe_fds[0], &n, sizeof n) == sizeof n) answered = n;
    close(pipe_fds[0]);
    // On disk: the answered text, or the one whose push was under way.
    const std::string body = HeadFromFile("Long.md", Disk(dir, "Long.md")).body;
    const bool known = body == Typed(start, answered) || body == Typed(start, answered + 1);
    EXPECT_TRUE(known) << "a file of " << body.size() << " bytes after " << answered << " pushes";

    auto vault = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(vault.ok()) << vault.error().Text();
    ASSERT_TRUE((*vault)->WaitSettled());
    const std::string stored = BodyAt(**vault, "Long.md");
    EXPECT_TRUE(stored == Typed(start, answered) || stored == Typed(start, answered + 1))
        << stored.size() << " bytes stored after " << answered << " pushes";
    // The opening writes out a file left behind the store: in the settle, or on the engine's next
    // pass when the write is put off to take in an edit of the file first. The state to wait for.
    EXPECT_TRUE(Eventually([&] {
      return HeadFromFile("Long.md", Disk(dir, "Long.md")).body == stored;
    })) << Disk(dir, "Long.md").size()
        << " bytes on disk, " << stored.size() << " stored";
    ASSERT_TRUE((*vault)->Close().ok());
    start = stored;
  }
}

}  // namespace
}  // namespace tavry::reconcile
