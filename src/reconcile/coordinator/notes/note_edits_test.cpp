/*
 * Runs note edits and history reads against a vault opened over a temporary folder, then checks
 * what they leave in the lists, documents, view state and log. The tests share one fixture: files
 * go to disk first and the vault is opened afterwards, so the paths are already indexed when a
 * test names them. Most checks follow directly on the call, but links are rewritten after a
 * heading rename only once a quiet time has passed or the vault closes, so those tests poll, sleep
 * or reopen.
 */
#include "reconcile/coordinator/notes/note_edits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "base/fs.h"
#include "base/path.h"
#include "localsettings/localsettings.h"
#include "notedoc/note.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/eventually_test_util.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/editor_view_state.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/test_dir_test_util.h"

namespace tavry::reconcile {
namespace {

class NoteOps : public ::testing::Test {
 protected:
  // The setting has to be stored before Open, since the coordinator is opened over a root that
  // already carries it.
  NoteOps() {
    (void)localsettings::Update(dir_.root(), nullptr, [](auto& s) { s.plaintext_files = true; });
  }
  // On a second call the old coordinator is destroyed only by the assignment, after the new one
  // has opened, so a test that reopens the vault calls Close first.
  void Open() {
    auto c = Coordinator::Open(dir_.root(), OpenOptions{});
    ASSERT_TRUE(c.ok()) << c.error().Text();
    c_ = *std::move(c);
  }
  void Write(const std::string& rel, std::string_view text) {
    (void)base::MakeDirs(base::DirPath(dir_ / rel), 0755);
    // Binary mode keeps the line ends as given, which matters because the tests compare texts and
    // offsets exactly.
    std::ofstream(dir_ / rel, std::ios::binary | std::ios::trunc) << text;
  }
  TestDir dir_;
  std::unique_ptr<Coordinator> c_;
};

TEST_F(NoteOps, HistoryLeavesOutMovesAndRenames) {
  Write("Plan.md", "# Plan\n");
  Open();
  // The count at this point serves as the baseline, so the checks below state how many versions
  // were added, not how many a new note starts with.
  auto before = c_->history().History("Plan.md");
  ASSERT_TRUE(before.ok()) << before.error().Text();
  auto move = [&](const std::string& from, const std::string& to) {
    // MoveSubtree leaves the move on disk to this callback, which makes the parent folder first
    // because rename would fail without "Archive".
    return c_->edits().MoveSubtree(from, to, [&]() -> base::Result<void> {
      (void)base::MakeDirs(base::DirPath(dir_ / to), 0755);
      EXPECT_EQ(::rename((dir_ / from).c_str(), (dir_ / to).c_str()), 0);
      return base::Ok();
    });
  };
  ASSERT_TRUE(move("Plan.md", "Roadmap.md").ok());
  ASSERT_TRUE(move("Roadmap.md", "Archive/Roadmap.md").ok());
  auto after = c_->history().History("Archive/Roadmap.md");
  ASSERT_TRUE(after.ok()) << after.error().Text();
  EXPECT_EQ(after->size(), before->size());
  ASSERT_TRUE(c_->edits().SetNoteBody("Archive/Roadmap.md", "# Roadmap\nnew text\n").ok());
  auto edited = c_->history().History("Archive/Roadmap.md");
  ASSERT_EQ(edited->size(), before->size() + 1);
  // The list runs oldest first, so front() is the state before the edit, reached through the new
  // path although the note was then still Plan.md.
  auto then = c_->history().BodyAtVersion("Archive/Roadmap.md", edited->front().hash);
  ASSERT_TRUE(then.ok()) << then.error().Text();
  EXPECT_EQ(*then, "# Plan\n");
  // The path is looked up before the hash is used, so a hash belonging to another note still gives
  // an empty text and no error.
  EXPECT_EQ(c_->history().BodyAtVersion("nothing.md", edited->front().hash).value(), "");
}

TEST_F(NoteOps, LinksByPath) {
  Write("Plan.md", "# Plan\n## Goals\n");
  Write("a.md", "[[Plan#Goals]]\n");
  Open();
  // The optional tells a note that has backlinks, or none, from a path that holds no note, which
  // gives nullopt.
  EXPECT_EQ(c_->notes().Backlinks("Plan.md"), std::optional(std::vector<std::string>{"a.md"}));
  EXPECT_FALSE(c_->notes().Backlinks("none.md").has_value());
  LinkedPaths renamed = c_->edits().RewriteLinksTo("Plan.md", "Roadmap");
  ASSERT_TRUE(renamed.error.ok()) << renamed.error.error().Text();
  EXPECT_EQ(renamed.paths, std::vector<std::string>{"a.md"});
  EXPECT_TRUE(c_->edits().RewriteLinksTo("none.md", "X").paths.empty());
  // The source exists and the target does not, so the error text must name "none.md", while
  // base::Is still finds the wrapped ErrNoDocument.
  auto missing = c_->edits().RepointLinks("a.md", "none.md", "Goals", "Aims");
  ASSERT_FALSE(missing.ok());
  EXPECT_TRUE(base::Is(missing.error(), ErrNoDocument));
  EXPECT_EQ(missing.error().Text(), "none.md: reconcile: no document for path");
}

TEST_F(NoteOps, FoldsFollowTheTextAndPathsWithoutNotesLoadZeros) {
  Write("n.md", "one\ntwo\nthree\n");
  Open();
  // The folds are text offsets: "one\n" is 4 long, so 4 is the start of "two" and 8 the start of
  // "three".
  ASSERT_TRUE(c_->view_state().SaveFolds("n.md", {4, 8}).ok());
  EXPECT_EQ(c_->view_state().LoadFolds("n.md").value(), (std::vector<int64_t>{4, 8}));
  ASSERT_TRUE(c_->edits().SetNoteBody("n.md", "zero\none\nthree\n").ok());  // "two" deleted
  // The fold on the deleted line goes and the other stays, so one of the two is left; its new
  // offset is not checked.
  std::vector<int64_t> folds = c_->view_state().LoadFolds("n.md").value();
  EXPECT_EQ(folds.size(), 1u);
  ASSERT_TRUE(c_->view_state().SaveFolds("n.md", {}).ok());
  EXPECT_TRUE(c_->view_state().LoadFolds("n.md").value().empty());
  EXPECT_EQ(c_->view_state().LoadCaret("none.md"), (std::pair<int64_t, int64_t>{0, 0}));
  EXPECT_EQ(c_->view_state().LoadScroll("none.md"), 0);
  EXPECT_EQ(c_->view_state().LoadView("none.md"), (std::tuple<double, double, double>{0, 0, 0}));
  ASSERT_TRUE(c_->view_state().SaveScroll("n.md", 120).ok());
  EXPECT_EQ(c_->view_state().NoteScrolls(), (std::map<std::string, int64_t>{{"n.md", 120}}));
}

TEST_F(NoteOps, AHeadingRenameIsFollowedWhenQuietAndAtClose) {
  Write("Plan.md", "# Plan\n## Goals\n## Risks\n");
  Write("a.md", "[[Plan#Goals]] [[Plan#Risks]]\n");
  Open();
  ASSERT_TRUE(c_->edits().SetNoteBody("Plan.md", "# Plan\n## Aims\n## Risks\n").ok());
  // A failed load counts as not rewritten yet, so the polling loop simply tries again.
  auto rewritten = [&] {
    auto doc = Inside(*c_).docs().Load(*c_->notes().NoteIDForPath("a.md"));
    return doc.ok() && notedoc::Body(*doc).value() == "[[Plan#Aims]] [[Plan#Risks]]\n";
  };
  // Waits at most about 30 seconds (3000 rounds of 10 ms) and stops as soon as the link has
  // changed.
  for (int i = 0; i < 3000 && !rewritten(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(rewritten());
  // Closed before the quiet time is up: the close follows it.
  ASSERT_TRUE(c_->edits().SetNoteBody("Plan.md", "# Plan\n## Aims\n## Dangers\n").ok());
  ASSERT_TRUE(c_->Close().ok());
  // Reading through a new coordinator shows that the rewrite was stored and not merely held in
  // memory by the closed one.
  Open();
  auto doc = Inside(*c_).docs().Load(*c_->notes().NoteIDForPath("a.md"));
  EXPECT_EQ(notedoc::Body(*doc).value(), "[[Plan#Aims]] [[Plan#Dangers]]\n");
}

}  // namespace
}  // namespace tavry::reconcile

namespace tavry::reconcile {
namespace {

// The user retypes a heading in an editor one keystroke at a time: the links follow once, when
// the heading has been left alone for the quiet time, from the text before the first keystroke.
TEST_F(NoteOps, AHeadingTypedLetterByLetterIsFollowedOnceWhenLeftAlone) {
  Write("Plan.md", "# Plan\n## Goals\ntext\n");
  Write("a.md", "see [[Plan#Goals]]\n");
  Open();
  const vsync::NoteID linking = *c_->notes().NoteIDForPath("a.md");
  const size_t versions_before = c_->history().HistoryByID(linking)->size();
  auto opened = c_->live().OpenDoc("Plan.md");
  ASSERT_TRUE(opened.ok()) << opened.error().Text();
  std::string version = opened->version;
  std::chrono::steady_clock::time_point last;  // just before the last keystroke went in
  // "Goals" erased a letter at a time, its last letter typed over, then "Aims" typed.
  for (const char* heading : {"Goal", "Goa", "Go", "G", "A", "Ai", "Aim", "Aims"}) {
    // Taken before the push, so the time measured from here is never shorter than the real quiet
    // time and the lower bound of 1500 ms below holds on a slow machine too.
    last = std::chrono::steady_clock::now();
    auto pushed = c_->live().PushEdit(opened->handle, version,
                                      std::string("# Plan\n## ") + heading + "\ntext\n");
    ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
    // The next push must build on the version this one returned; the version from OpenDoc fits the
    // first push only.
    version = pushed->version;
    // Eight keystrokes 100 ms apart keep the heading changing for at least 800 ms, with pauses
    // well below the quiet time.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  auto body = [&] { return notedoc::Body(Inside(*c_).docs().Load(linking).value()).value(); };
  std::this_thread::sleep_until(last + std::chrono::milliseconds(1000));
  // The body is read before the clock is checked: if less than 1500 ms have passed after the read,
  // the read itself was early enough too.
  const std::string early = body();
  // Only a look taken within the quiet time tells anything; a loaded machine may take longer.
  if (std::chrono::steady_clock::now() - last < std::chrono::milliseconds(1500)) {
    EXPECT_EQ(early, "see [[Plan#Goals]]\n") << "followed before the heading was left alone";
  }
  ASSERT_TRUE(Eventually([&] { return body() == "see [[Plan#Aims]]\n"; })) << body();
  EXPECT_GE(std::chrono::steady_clock::now() - last, std::chrono::milliseconds(1500));
  // Leaves time for a mistaken second rewrite to appear before the versions are counted.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(c_->history().HistoryByID(linking)->size(), versions_before + 1) << "one rewrite";
  c_->live().CloseDoc(opened->handle);
}

TEST_F(NoteOps, ThinnedHistoryIsSaidToBeAtTheNode) {
  Write("Plan.md", "# Plan\nfirst\n");
  Open();
  ASSERT_TRUE(c_->edits().SetNoteBody("Plan.md", "# Plan\nsecond\n").ok());
  EXPECT_FALSE(c_->history().HistoryIsElsewhereAt("Plan.md"));
  EXPECT_FALSE(c_->history().HistoryIsElsewhereAt("nothing.md"));
  const vsync::NoteID id = *c_->notes().NoteIDForPath("Plan.md");
  auto versions = c_->history().History("Plan.md");
  ASSERT_TRUE(versions.ok() && versions->size() == 2u);
  // The older of the two versions, whose change is deleted below; its hash is kept because it also
  // names the stored blob.
  const vsync::Hash32 first = versions->front().hash;
  EXPECT_EQ(c_->history().WordsAtVersion(id, first).value(), "# Plan\nfirst\n");

  // Thinned: a snapshot covers the changes and the first one left this device for the node.
  ASSERT_TRUE(Inside(*c_).docs().snapshots().Snapshot(id).ok());
  // Comes after the snapshot, which lets the latest text load without this change; in the other
  // order nothing would stand for it.
  ASSERT_TRUE(Inside(*c_).docs().blobs().Delete({id, first}).ok());
  // Makes the checks below work from what is stored, not from a graph loaded while the first
  // change was still here.
  Inside(*c_).docs().ForgetGraph(id);
  EXPECT_TRUE(c_->history().HistoryIsElsewhereAt("Plan.md"));
  // Must be in place before History runs, because the failed fetch shows up in the log and not in
  // the result.
  LogCapture log;
  auto listed = c_->history().History("Plan.md");
  ASSERT_TRUE(listed.ok()) << listed.error().Text();
  EXPECT_NE(log.Text().find("[sync] fetching the history of " + vsync::ShortHex(id) + ": " +
                            ErrHistoryAtNode.Text()),
            std::string::npos)
      << log.Text();
  // Unlike the listing, reading the removed version cannot do without the fetch, so its error
  // comes back to the caller.
  auto old = c_->history().BodyAtVersion("Plan.md", first);
  ASSERT_FALSE(old.ok());
  EXPECT_EQ(old.error(), ErrHistoryAtNode);
  EXPECT_EQ(c_->history().BodyAtVersion("Plan.md", versions->back().hash).value(),
            "# Plan\nsecond\n");
}

}  // namespace
}  // namespace tavry::reconcile
