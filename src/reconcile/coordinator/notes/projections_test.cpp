// Projections in a real vault folder: written with every change of a note, read back at the next
// opening, serving note texts and task queries without a document, and whole or absent after the
// process is killed while writing them.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "canvas/svg.h"
#include "notedoc/assets.h"
#include "notedoc/board.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/vault_test_util.h"
#include "reconcile/projection/projection.h"

namespace tavry::reconcile {
namespace {

std::string Board(std::string title) {
  canvas::Element e{"a", "rect", "i", 0, {}};
  e.Set("p", "1,2");
  e.Set("s", "10,10");
  canvas::Doc header;
  header.title = std::move(title);
  return canvas::Marshal({e}, header);
}

vsync::Heads Sorted(vsync::Heads heads) {
  std::sort(heads.begin(), heads.end());
  return heads;
}

// The note's projection against its document: of the stored heads, with the same content.
void ExpectProjectionOfDocument(Coordinator& c, const vsync::NoteID& note) {
  Projection p = c.notes().ReadProjection(note).value();
  crdt::Doc doc = Inside(c).docs().Load(note).value();
  EXPECT_EQ(p.record.heads, Sorted(vsync::ToHashes(doc.Heads())));
  ContentOf now = ContentOfDoc(doc).value();
  EXPECT_EQ(p.body, now.body);
  ASSERT_EQ(p.board.has_value(), now.board.has_value());
  if (p.board) {
    EXPECT_EQ(p.board->elements, now.board->elements);
  }
  EXPECT_FALSE(p.record.projected);
  EXPECT_EQ(p.record.stamp, vsync::StoreStamp{});
}

TEST(Projections, WrittenWithEachChangeAndReadAtTheNextOpening) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "Plan.md", "# Plan\n\n- [ ] ship it\n");
  Save(dir, "Boards/Map.svg", Board("Map"));
  vsync::NoteID plan{}, map{};
  {
    auto c = OpenSettled(dir);
    plan = *Inside(*c).index().IDForPath("Plan.md");
    map = *Inside(*c).index().IDForPath("Boards/Map.svg");
    ExpectProjectionOfDocument(*c, plan);
    ExpectProjectionOfDocument(*c, map);
    EXPECT_TRUE(c->notes().ReadProjection(map)->board);
    EXPECT_EQ(c->notes().ReadProjection(plan)->record.path, "Plan.md");

    ASSERT_TRUE(
        c->edits().SetNoteBody("Plan.md", "# Plan\n\n- [x] ship it\n- [ ] tell them\n").ok());
    ExpectProjectionOfDocument(*c, plan);
    EXPECT_TRUE(Inside(*c).states().Get(plan)->projected);
    ASSERT_EQ(c->notes().NoteTaskList("Plan.md")->size(), 2u);
    // A note that becomes a whiteboard loses its tasks.
    ASSERT_TRUE(c->edits().SetNoteBody("Plan.md", Board("Plan")).ok());
    EXPECT_TRUE(c->notes().NoteTaskList("Plan.md")->empty());
    EXPECT_FALSE(c->notes().AllNoteTasks().contains("Plan.md"));
    ASSERT_TRUE(c->edits().SetNoteBody("Plan.md", "# Plan\n\n- [ ] again\n").ok());
    ASSERT_TRUE(c->Close().ok());
  }
  auto c = OpenSettled(dir);
  const int64_t loads = Inside(*c).docs().Loads();
  EXPECT_EQ(c->notes().NoteText("Plan.md").value(), "# Plan\n\n- [ ] again\n");
  EXPECT_EQ(Inside(*c).docs().Loads(), loads);  // read from the projection, no document replayed
  EXPECT_EQ(c->notes().AllNoteTasks().at("Plan.md").front().text, "again");
  ExpectProjectionOfDocument(*c, map);
  ASSERT_TRUE(c->Close().ok());
}

TEST(Projections, AStaleProjectionIsNotTakenForTheNote) {
  TestDir dir;
  PlainFilesOn(dir);
  Save(dir, "Plan.md", "# Plan\n\nfirst\n");
  vsync::NoteID plan{};
  std::vector<uint8_t> old_frame;
  {
    auto c = OpenSettled(dir);
    plan = *Inside(*c).index().IDForPath("Plan.md");
    old_frame = Inside(*c).docs().slots().Projection(plan).value();
    ASSERT_TRUE(c->edits().SetNoteBody("Plan.md", "# Plan\n\nsecond\n").ok());
    // The slot put back as a crash before the last projection write would leave it.
    ASSERT_TRUE(Inside(*c).docs().slots().PutProjection(old_frame, plan).ok());
    ASSERT_TRUE(c->Close().ok());
  }
  auto c = OpenSettled(dir);
  EXPECT_EQ(c->notes().NoteText("Plan.md").value(), "# Plan\n\nsecond\n");
  ASSERT_TRUE(c->Close().ok());
}

// Every note of a generated vault: its projection decodes to its document's content.
TEST(Projections, EveryNoteOfALargeVaultDecodesToItsDocument) {
  const int notes = kUnderAddressSanitizer ? 500 : 10000;
  TestDir dir;
  PlainFilesOn(dir);
  for (int i = 0; i < notes; ++i) {
    const std::string rel = "f" + std::to_string(i % 16) + "/n" + std::to_string(i) + ".md";
    Save(dir, rel, "# N " + std::to_string(i) + "\n\n- [ ] task " + std::to_string(i) + "\n");
  }
  Save(dir, "b.svg", Board("B"));
  auto c = OpenSettled(dir);
  ASSERT_EQ(Inside(*c).index().Len(), size_t(notes + 1));
  for (const vsync::NoteID& note : Inside(*c).index().IDs()) {
    SCOPED_TRACE(vsync::ShortHex(note));
    ExpectProjectionOfDocument(*c, note);
    if (testing::Test::HasFailure()) break;
  }
  ASSERT_TRUE(c->Close().ok());
}

// Killed at random while edits are stored and projected: each note opens with a projection of
// heads its store holds and of the content it had then, or with none.
TEST(Projections, KilledWhileProjectingLeavesAProjectionThatMatchesOrNone) {
  TestDir dir;
  PlainFilesOn(dir);
  constexpr int kNotes = 8;
  for (int i = 0; i < kNotes; ++i) Save(dir, "n" + std::to_string(i) + ".md", "start\n");
  { ASSERT_TRUE(OpenSettled(dir)->Close().ok()); }
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
      base::SetLogSink([](std::string_view) {});
      auto c = Coordinator::Open(dir.root(), Fast());
      if (!c.ok() || !(*c)->WaitSettled()) _exit(2);
      (void)!write(ready[1], "x", 1);
      for (int n = 0;; ++n) {
        (void)(*c)->edits().SetNoteBody(
            "n" + std::to_string(n % kNotes) + ".md",
            "edit " + std::to_string(n) + "\n" + std::string(n % 97, 'x'));
      }
    }
    char x;
    ASSERT_EQ(read(ready[0], &x, 1), 1);
    usleep(20000 + 10000 * round);
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(ready[0]);
    close(ready[1]);
    ASSERT_TRUE(WIFSIGNALED(status));

    auto c = OpenSettled(dir);
    for (const vsync::NoteID& note : Inside(*c).index().IDs()) {
      auto p = c->notes().ReadProjection(note);
      if (!p.ok()) {
        EXPECT_TRUE(Is(p.error(), vsync::ErrNoProjection)) << p.error().Text();
        continue;
      }
      crdt::Doc then = Inside(*c).docs().versions().LoadAtHeads(p->record.heads, note).value();
      EXPECT_EQ(p->body, notedoc::Body(then).value());
    }
    ASSERT_TRUE(c->Close().ok());
  }
}

}  // namespace
}  // namespace tavry::reconcile
