/*
 * Drives property edits through a real coordinator on a temporary vault and checks the results in
 * the file's bytes, the records and the reopened vault. Most tests share a fixture that opens the
 * vault, lets it settle and remembers the note's file with its id written in, so that expected
 * files can be stated as small replacements in that text. The last test does without the fixture:
 * it forks a child that edits one property in a loop, kills it and compares what the reopened
 * vault holds with the edits the child reported over a pipe.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>
#include <string>
#include <thread>

#include "frontmatter/value.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::reconcile {
namespace {

// Each test starts from a settled vault with one text note and one whiteboard.
class NoteProps : public ::testing::Test {
 protected:
  void SetUp() override {
    PlainFilesOn(dir_);
    Save(dir_, "Plan.md", kPlan);
    Save(dir_, "board.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>\n");
    auto c = Coordinator::Open(dir_.root(), OpenOptions{});
    ASSERT_TRUE(c.ok()) << c.error().Text();
    c_ = *std::move(c);
    // The vault must settle before the file is read, since the expected text has to include the id
    // line.
    ASSERT_TRUE(c_->Settle().ok());
    stamped_ = Disk(dir_, "Plan.md");  // with the note's id written in
    ASSERT_NE(stamped_.find("id: "), std::string::npos) << stamped_;
  }
  // The stamped file with `from` replaced by `to`.
  std::string StampedWith(std::string_view from, std::string_view to) const {
    std::string out = stamped_;
    const size_t at = out.find(from);
    // A missing `from` fails the test but still returns the unchanged text, as replace at npos
    // would throw.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? out : out.replace(at, from.size(), to);
  }
  // The comment line, the three spaces after the colon, the double space and the tab are there to
  // be lost: any rewrite that normalises the file would change one of them.
  static constexpr std::string_view kPlan =
      "---\n# kept as typed\nstatus:   draft\ntags: [a, b]\n---\n\nBody  line\n\n\ttabbed\n";
  TestDir dir_;
  // Declared after dir_, so it is destroyed first and the coordinator never outlives its directory
  // object.
  std::unique_ptr<Coordinator> c_;
  std::string stamped_;
};

TEST_F(NoteProps, OneKeyChangesAndEveryOtherByteStays) {
  // The value a line already holds leaves it as typed.
  EXPECT_FALSE(c_->edits().SetNoteProp("Plan.md", "status", frontmatter::Scalar("draft")).value());
  EXPECT_EQ(Disk(dir_, "Plan.md"), stamped_);
  auto set = c_->edits().SetNoteProp("Plan.md", "due", frontmatter::Scalar("2024-05-01"));
  ASSERT_TRUE(set.ok()) << set.error().Text();
  EXPECT_TRUE(*set);
  EXPECT_EQ(Disk(dir_, "Plan.md"),
            StampedWith("tags: [a, b]\n", "tags: [a, b]\ndue: 2024-05-01\n"));

  // Only the line that changes loses its odd spacing: "status:   draft" becomes "status: done" in
  // place, and the due line added before stays at the end.
  ASSERT_TRUE(c_->edits().SetNoteProp("Plan.md", "status", frontmatter::Scalar("done")).value());
  EXPECT_EQ(Disk(dir_, "Plan.md"), StampedWith("status:   draft\ntags: [a, b]\n",
                                               "status: done\ntags: [a, b]\ndue: 2024-05-01\n"));
  // The same value again changes nothing.
  EXPECT_FALSE(c_->edits().SetNoteProp("Plan.md", "status", frontmatter::Scalar("done")).value());

  ASSERT_TRUE(c_->edits().RemoveNoteProp("Plan.md", "due").value());
  ASSERT_TRUE(c_->edits().RemoveNoteProp("Plan.md", "tags").value());
  EXPECT_EQ(Disk(dir_, "Plan.md"),
            StampedWith("status:   draft\ntags: [a, b]\n", "status: done\n"));
  EXPECT_FALSE(c_->edits().RemoveNoteProp("Plan.md", "tags").value());
  // Removing the id is answered with false, not with an error, and the next line checks that it is
  // still in the file.
  EXPECT_FALSE(c_->edits().RemoveNoteProp("Plan.md", "id").value());
  EXPECT_NE(Disk(dir_, "Plan.md").find("id: "), std::string::npos);
  EXPECT_EQ(BodyAt(*c_, "Plan.md"), "Body  line\n\n\ttabbed\n");
}

TEST_F(NoteProps, RefusedKeysAndPathsWriteNothing) {
  // "x\nid" would write a second "id" line and hand the file to another note.
  for (std::string_view key : {"", "id", "a:b", "two\nlines", "# x", "x\nid"}) {
    auto set = c_->edits().SetNoteProp("Plan.md", key, frontmatter::Scalar("v"));
    ASSERT_FALSE(set.ok()) << key;
    EXPECT_TRUE(base::Is(set.error(), ErrNotAProperty)) << set.error().Text();
  }
  EXPECT_EQ(c_->edits().SetNoteProp("Plan.md", "", frontmatter::Scalar("v")).error().Text(),
            "reconcile: \"\" is not a property");
  // The key is a good one here, so the error comes from the path lookup.
  auto missing = c_->edits().SetNoteProp("Gone.md", "k", frontmatter::Scalar("v"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "Gone.md: reconcile: no document for path");
  EXPECT_TRUE(base::Is(c_->edits().RemoveNoteProp("Gone.md", "k").error(), ErrNoDocument));
  EXPECT_EQ(Disk(dir_, "Plan.md"), stamped_);
}

TEST_F(NoteProps, AWhiteboardKeepsItsPropertiesInItsSvgAcrossAReopen) {
  // A value that would end the CDATA section or the element early if written as it is.
  const std::string tricky = "a ]]> b </metadata> c";
  ASSERT_TRUE(c_->edits().SetNoteProp("board.svg", "status", frontmatter::Scalar("draft")).value());
  ASSERT_TRUE(c_->edits().SetNoteProp("board.svg", "note", frontmatter::Scalar(tricky)).value());
  ASSERT_TRUE(c_->edits().RenameNoteProp("board.svg", "status", "state").value());
  // The edits must reach the file before it is read below.
  c_->live().FlushProjections();
  const std::string disk = Disk(dir_, "board.svg");
  EXPECT_NE(disk.find("<metadata data-tavry=\"properties\">"), std::string::npos) << disk;
  EXPECT_EQ(disk.find("id:"), std::string::npos) << "the root tag carries the id: " << disk;
  EXPECT_EQ(c_->notes().AllNoteProps()->at("board.svg").Get("state"), "draft");
  // Closed before the same directory is opened a second time, so that what follows is read from
  // what was stored and not from this coordinator's memory.
  ASSERT_TRUE(c_->Close().ok());

  auto c = Coordinator::Open(dir_.root(), OpenOptions{});
  ASSERT_TRUE(c.ok()) << c.error().Text();
  ASSERT_TRUE((*c)->Settle().ok());
  const frontmatter::Block block = (*c)->notes().NoteProps("board.svg").value();
  EXPECT_EQ(block.Get("state"), "draft");
  // The value must come back exactly, with whatever was done to it for the SVG undone.
  EXPECT_EQ(block.Get("note"), tricky);
  EXPECT_FALSE(block.Get("status"));
  ASSERT_TRUE((*c)->edits().RemoveNoteProp("board.svg", "note").value());
  (*c)->live().FlushProjections();
  // Looks for the tail of the tricky value: if removal had stopped at the closing tag inside the
  // value, this piece would be left behind.
  EXPECT_EQ(Disk(dir_, "board.svg").find("</metadata> c"), std::string::npos);
  EXPECT_TRUE(Disk(dir_, "board.svg").ends_with("</svg>\n")) << Disk(dir_, "board.svg");
}

TEST_F(NoteProps, AnOpenEditorKeepsThePropertyAndInsideAProvenanceScopeNothingWaits) {
  auto opened = c_->live().OpenDoc("Plan.md");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  // The inner SetNoteProp asks for the note's turn while the scope on the same note is still
  // running. If it waited for that scope to end, neither could finish and the test would hang.
  auto scoped = c_->edits().WithProvenanceAt(
      "Plan.md",
      [&]() -> base::Result<void> {
        TAVRY_RETURN_IF_ERROR(
            c_->edits().SetNoteProp("Plan.md", "owner", frontmatter::Scalar("Ana")));
        return base::Ok();
      },
      vsync::Provenance{"agent", "run-1", "", ""});
  ASSERT_TRUE(scoped.ok()) << scoped.error().Text();
  // The editor typed from the version it opened.
  auto pushed = c_->live().PushEdit(opened->handle, opened->version, opened->body + "typed\n");
  ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
  c_->live().CloseDoc(opened->handle);
  c_->live().FlushProjections();
  // Both edits must be in the file: the property set by the scope, and the text the editor typed
  // on a version from before it.
  const std::string disk = Disk(dir_, "Plan.md");
  EXPECT_NE(disk.find("tags: [a, b]\nowner: Ana\n"), std::string::npos) << disk;
  EXPECT_TRUE(disk.ends_with("\ttabbed\ntyped\n")) << disk;
}

TEST_F(NoteProps, EveryNotesPropertiesAreReadFromTheRecordsAndKeptUntilOneChanges) {
  Save(dir_, "Bare.md", "no front matter\n");
  Save(dir_, "Other.md", "---\nstatus: open\n---\ntext\n");
  c_->OnFileChanged("Bare.md");
  c_->OnFileChanged("Other.md");
  // The engine's own task may hold a file's event when the drain comes.
  ASSERT_TRUE(Eventually([&] {
    Inside(*c_).engine().Drain();
    // Two maps entries are expected, Plan.md and Other.md, as neither Bare.md nor the board has
    // properties. The count alone would not show that Bare.md was taken in, hence the index
    // checks.
    return Inside(*c_).index().IDForPath("Bare.md") && Inside(*c_).index().IDForPath("Other.md") &&
           c_->notes().AllNoteProps()->size() == 2;
  }));
  c_->Checkpoint();
  auto all = c_->notes().AllNoteProps();
  ASSERT_EQ(all->size(), 2u);
  EXPECT_EQ(all->at("Other.md").Get("status"), "open");
  // Compares pointers, so an equal but rebuilt map fails.
  EXPECT_EQ(c_->notes().AllNoteProps(), all) << "no record changed: the same map";

  ASSERT_TRUE(c_->edits().RenameNoteProp("Plan.md", "status", "state").value());
  all = c_->notes().AllNoteProps();
  EXPECT_EQ(all->at("Plan.md").Get("state"), "draft");
  EXPECT_FALSE(all->at("Plan.md").Get("status"));
  EXPECT_EQ(c_->notes().NoteProps("Plan.md").value().Get("state"), "draft");
  EXPECT_FALSE(c_->notes().NoteProps("Bare.md").value().present());
  EXPECT_TRUE(base::Is(c_->notes().NoteProps("Gone.md").error(), ErrNoDocument));
}

TEST_F(NoteProps, RestoringAVersionBringsItsPropertiesBack) {
  auto id = Inside(*c_).index().IDForPath("Plan.md");
  // The last element of the version list serves as the note's first version, the one with the
  // draft status and the tags.
  auto first = Inside(*c_).docs().versions().Versions(*id).value().back().hash;
  ASSERT_TRUE(c_->edits().SetNoteProp("Plan.md", "status", frontmatter::Scalar("done")).value());
  ASSERT_TRUE(c_->edits().RemoveNoteProp("Plan.md", "tags").value());
  EXPECT_FALSE(c_->history().PropsAtVersion("Plan.md", first).value().Get("status") == "done");
  ASSERT_TRUE(c_->edits().RestoreNoteProps("Plan.md", first).value());
  const frontmatter::Block now = c_->notes().NoteProps("Plan.md").value();
  EXPECT_EQ(now.Get("status"), "draft");
  EXPECT_TRUE(now.Get("tags"));
  // The properties already match the version, so a second restore reports no change.
  EXPECT_FALSE(c_->edits().RestoreNoteProps("Plan.md", first).value()) << "nothing left to change";
  EXPECT_TRUE(base::Is(c_->edits().RestoreNoteProps("Gone.md", first).error(), ErrNoDocument));
}

// The value the child of round `round` sets in its `n`-th edit.
std::string Nth(int round, int n) { return "r" + std::to_string(round) + "-" + std::to_string(n); }

// A child setting the property "n" to Nth(round, 1), Nth(round, 2), ... on the note, reporting
// on `acks` each edit answered.
[[noreturn]] void SetUntilKilled(const std::string& root, int round, int acks) {
  OpenOptions options = Fast();
  options.expected_flush = std::chrono::milliseconds(5);
  auto vault = Coordinator::Open(root, options);
  // _exit skips the exit handlers and stream buffers copied from the test process by fork. The
  // codes 3, 4 and 5 tell in the parent's failure message which step ended the child.
  if (!vault.ok() || !(*vault)->WaitSettled()) _exit(3);
  for (int n = 1;; ++n) {
    auto set = (*vault)->edits().SetNoteProp("Plan.md", "n", frontmatter::Scalar(Nth(round, n)));
    // Every value differs from the one before, so a false answer is as wrong as an error.
    if (!set.ok() || !*set) _exit(4);
    // Sent only after the edit has returned, so a number in the pipe stands for an edit that was
    // answered.
    if (write(acks, &n, sizeof n) != sizeof n) _exit(5);
  }
}

TEST(NotePropsKill, KilledDuringAPropertyEditTheNoteReopensWithTheOldOrTheNewProperties) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "Plan.md", "---\nstatus: draft\n---\n\nBody\n");
  // The fixed seed gives the same delays on each run, though where in an edit the kill lands still
  // varies.
  std::mt19937 rng(7);
  std::string last;  // the value the last round left
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(pipe_fds[0]);
      // Does not return, so the child never runs the parent's half of the loop.
      SetUntilKilled(dir.root(), round, pipe_fds[1]);
    }
    // The parent's copy of the write end must go, or the read loop below would never see the end
    // of the pipe.
    close(pipe_fds[1]);
    // Waits 300 to 699 ms, so that the kill falls at different points of the child's work.
    std::this_thread::sleep_for(std::chrono::milliseconds(300 + rng() % 400));
    kill(pid, SIGKILL);
    int status = 0;
    // The child must be gone before the vault is opened again below.
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << status;
    // What the child wrote stays readable after its death; the loop drains it and keeps the last
    // number, or 0 when no edit was answered.
    int answered = 0, n = 0;
    while (read(pipe_fds[0], &n, sizeof n) == sizeof n) answered = n;
    close(pipe_fds[0]);

    auto vault = Coordinator::Open(dir.root(), Fast());
    ASSERT_TRUE(vault.ok()) << vault.error().Text();
    ASSERT_TRUE((*vault)->WaitSettled());
    const frontmatter::Block block = (*vault)->notes().NoteProps("Plan.md").value();
    const std::string got = block.Get("n").value_or("");
    const std::string old = answered == 0 ? last : Nth(round, answered);
    // The kill can fall after an edit took and before its number was sent, so one value further is
    // allowed too. With 7 answered in round 2, "r2-7" and "r2-8" pass; "r2-6" would be a lost
    // edit.
    EXPECT_TRUE(got == old || got == Nth(round, answered + 1))
        << got << " after " << answered << " answered edits";
    EXPECT_EQ(block.Get("status"), "draft");
    EXPECT_EQ(BodyAt(**vault, "Plan.md"), "Body\n");
    // A child killed before its first edit took leaves no property at all.
    const std::string line = "\nn: " + got + "\n";
    if (got.empty()) {
      EXPECT_EQ(Disk(dir, "Plan.md").find("\nn:"), std::string::npos) << Disk(dir, "Plan.md");
    } else {
      // The line ends are part of the search, so "r1-1" does not match a line holding "r1-12".
      EXPECT_NE(Disk(dir, "Plan.md").find(line), std::string::npos) << Disk(dir, "Plan.md");
    }
    ASSERT_TRUE((*vault)->Close().ok());
    // If the next round's child dies before its first answer, this is the old value to expect.
    last = got;
  }
}

}  // namespace
}  // namespace tavry::reconcile
