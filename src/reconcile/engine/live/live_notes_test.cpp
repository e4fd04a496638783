#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>

#include "base/crypto.h"
#include "reconcile/engine/engine_test_util.h"
#include "reconcile/engine/live_doc.h"

namespace tavry::reconcile {
namespace {

using testing::EngineTest;

TEST(Version, EncodesSortedAndRefusesAnyMalformedPart) {
  vsync::Hash32 a{}, b{};
  a.fill(0xbb);
  b.fill(0x0a);
  const std::string hex_a = base::Hex(a), hex_b = base::Hex(b);
  EXPECT_EQ(EncodeVersion({a, b}), hex_b + "." + hex_a);
  EXPECT_EQ(EncodeVersion({}), "");
  EXPECT_EQ(DecodeVersion(hex_b + "." + hex_a), (vsync::Heads{b, a}));
  struct Case {
    std::string text;
    size_t heads;
  } cases[] = {
      {"", 0},
      {hex_a, 1},
      {hex_a + "." + hex_a.substr(2), 0},        // one part short
      {hex_a + ".", 0},                          // an empty part
      {hex_a + "." + hex_b.substr(1) + "z", 0},  // not hexadecimal
      {hex_a + hex_b, 0},                        // no separator
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeVersion(c.text).size(), c.heads) << c.text;
}

class LiveDocTest : public EngineTest {
 protected:
  Opened Open(const std::string& rel) {
    auto opened = engine_->live().OpenDoc(rel);
    EXPECT_TRUE(opened.ok()) << opened.error().Text();
    return opened.ok() ? *opened : Opened{};
  }
  Pushed Push(const Opened& h, const std::string& base, std::string_view text) {
    auto pushed = engine_->live().PushEdit(h.handle, base, text);
    EXPECT_TRUE(pushed.ok()) << pushed.error().Text();
    return pushed.ok() ? *pushed : Pushed{};
  }
};

TEST_F(LiveDocTest, AGhostStoresNothingUntilItsTextChangesThenCreatesTheNote) {
  auto ghost =
      engine_->live().OpenDocOrGhostWithHead("Daily.md", "# Day\r\n", "---\ntags: [day]\n---\n");
  ASSERT_TRUE(ghost.ok()) << ghost.error().Text();
  EXPECT_TRUE(ghost->ghost);
  EXPECT_EQ(ghost->body, "# Day\n");
  EXPECT_EQ(ghost->version, "");
  EXPECT_EQ(engine_->live().NoteForHandle(ghost->handle), vsync::NoteID{});

  Pushed same = Push(*ghost, "", "# Day\n");
  EXPECT_FALSE(same.changed);
  EXPECT_EQ(same.version, "");
  EXPECT_FALSE(index_.IDForPath("Daily.md"));
  EXPECT_EQ(Disk("Daily.md"), "<missing>");

  Pushed made = Push(*ghost, "", "# Day\nwent well");
  EXPECT_FALSE(made.changed);
  EXPECT_EQ(made.body, "# Day\nwent well");
  const vsync::NoteID id = IdOf("Daily.md");
  EXPECT_EQ(engine_->live().NoteForHandle(ghost->handle), id);
  EXPECT_EQ(Body(id), "# Day\nwent well");
  EXPECT_NE(Disk("Daily.md").find("tags: [day]"), std::string::npos) << Disk("Daily.md");
  EXPECT_NE(Disk("Daily.md").find("went well"), std::string::npos);

  // A file that no note has yet is shown, and is not a ghost.
  Save("Loose.md", "loose\r\ntext");
  auto loose = engine_->live().OpenDocOrGhost("Loose.md", "ignored");
  ASSERT_TRUE(loose.ok());
  EXPECT_FALSE(loose->ghost);
  EXPECT_EQ(loose->body, "loose\ntext");
}

TEST_F(LiveDocTest, PushesAgainstTheirBase) {
  const vsync::NoteID id = Made("Plan.md", "one\n");
  Opened a = Open("Plan.md");
  Opened b = Open("Plan.md");
  EXPECT_EQ(a.body, "one\n");
  EXPECT_EQ(a.version, b.version);
  EXPECT_FALSE(a.version.empty());

  // Against the current version: absorbed directly, nothing for the editor to take.
  Pushed first = Push(a, a.version, "one\ntwo\r\n");
  EXPECT_FALSE(first.changed);
  EXPECT_EQ(first.body, "one\ntwo\n");
  EXPECT_EQ(Body(id), "one\ntwo\n");
  EXPECT_NE(Disk("Plan.md").find("one\ntwo\n"), std::string::npos);

  // A second editor still on the old version: its edit is made there and merged.
  Pushed other = Push(b, b.version, "zero\none\n");
  EXPECT_TRUE(other.changed);
  EXPECT_EQ(other.body, "zero\none\ntwo\n");
  EXPECT_EQ(Body(id), "zero\none\ntwo\n");

  // Two pushes of one handle from the same base: the second stands on the first's branch.
  // (Where "three" lands beside the concurrent "two" is the merge's choice.)
  Pushed again = Push(b, b.version, "zero\none\nthree\n");
  ASSERT_NE(again.body.find("three\n"), std::string::npos) << again.body;
  ASSERT_NE(again.body.find("two\n"), std::string::npos) << again.body;
  std::string want = again.body;
  want.replace(want.find("three"), 5, "three and four");
  Pushed longer = Push(b, b.version, "zero\none\nthree and four\n");
  EXPECT_EQ(longer.body, want);
  EXPECT_EQ(Body(id), want);
}

TEST_F(LiveDocTest, APushWithoutAUsableBaseIsJudgedByWhatItsEditorWasShown) {
  const vsync::NoteID id = Made("Plan.md", "alpha\n");
  Opened a = Open("Plan.md");
  Opened b = Open("Plan.md");
  Push(a, a.version, "alpha\nbeta\n");

  // The editor pushes exactly what it was given: nothing is stored, it takes the note's text.
  const uint64_t commits = engine_->Commits();
  Pushed unchanged = Push(b, "", "alpha\n");
  EXPECT_TRUE(unchanged.changed);
  EXPECT_EQ(unchanged.body, "alpha\nbeta\n");
  EXPECT_EQ(engine_->Commits(), commits);

  // Given a text that an older version had, the edit is made at that version.
  Pushed found = Push(b, "not a version", "gamma\nalpha\n");
  EXPECT_TRUE(found.changed);
  EXPECT_EQ(Body(id), "gamma\nalpha\nbeta\n");

  // An editor showing a text no version had, with a base the store cannot rebuild: its text is
  // appended after a blank line, and its next push replaces that block while it is still last.
  vsync::Hash32 lost{};
  lost.fill(0x42);
  auto c = engine_->live().ReopenDoc("Plan.md", "---\nid: x\n---\nsomething else\n");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->body, "gamma\nalpha\nbeta\n");
  Pushed appended = Push(*c, EncodeVersion({lost}), "something else, edited");
  EXPECT_TRUE(appended.changed);
  EXPECT_EQ(appended.body, "gamma\nalpha\nbeta\n\nsomething else, edited");
  Pushed replaced = Push(*c, EncodeVersion({lost}), "something else, edited twice");
  EXPECT_EQ(replaced.body, "gamma\nalpha\nbeta\n\nsomething else, edited twice");
  EXPECT_EQ(Body(id), replaced.body);

  // Once the block is no longer last, it stays, and the next such push appends again.
  Opened d = Open("Plan.md");
  Push(d, d.version, replaced.body + "\nwritten after it\n");
  Pushed again = Push(*c, EncodeVersion({lost}), "third try");
  EXPECT_EQ(again.body,
            "gamma\nalpha\nbeta\n\nsomething else, edited twice\nwritten after it\n\nthird try");
}

TEST_F(LiveDocTest, HandlesShareOneLiveDocumentReleasedAfterTheLast) {
  const vsync::NoteID id = Made("Plan.md", "text\n");
  Opened a = Open("Plan.md");
  Opened b = Open("Plan.md");
  EXPECT_EQ(engine_->live().OpenNotes(), std::set<vsync::NoteID>{id});
  engine_->live().CloseDoc("not a handle");
  engine_->live().CloseDoc(a.handle);
  engine_->Drain();
  EXPECT_EQ(engine_->live().OpenNotes().size(), 1u);
  EXPECT_FALSE(engine_->live().PushEdit(a.handle, a.version, "x").ok());
  EXPECT_TRUE(Is(engine_->live().PushEdit(a.handle, a.version, "x").error(), ErrUnknownHandle));
  engine_->live().CloseDoc(b.handle);
  engine_->Drain();
  EXPECT_TRUE(engine_->live().OpenNotes().empty());
}

TEST_F(LiveDocTest, AHandleUnusedForThirtyMinutesIsSweptAtTheNextOpen) {
  Made("Plan.md", "text\n");
  Made("Other.md", "other\n");
  Opened old = Open("Plan.md");
  Opened young = Open("Plan.md");
  engine_->live().AgeHandleForTesting(old.handle, kHandleIdle);
  engine_->live().AgeHandleForTesting(young.handle, kHandleIdle - std::chrono::seconds(1));
  Open("Other.md");
  EXPECT_FALSE(engine_->live().NoteForHandle(old.handle));
  EXPECT_TRUE(engine_->live().NoteForHandle(young.handle));
}

TEST_F(LiveDocTest, AFileEditedInAShellWhileItsNoteIsOpenKeepsBothEdits) {
  const vsync::NoteID id = Made("Plan.md", "top\n\nbottom\n");
  Opened a = Open("Plan.md");
  Pushed typed = Push(a, a.version, "top typed\n\nbottom\n");
  // The shell edits the file as this device last wrote it.
  std::string file = Disk("Plan.md");
  file.replace(file.find("bottom"), 6, "bottom from the shell");
  Save("Plan.md", file);
  ASSERT_TRUE(engine_->absorbing().AbsorbPath("Plan.md").ok());
  // Meanwhile the editor kept typing on the version it had.
  Pushed more = Push(a, typed.version, "top typed more\n\nbottom\n");
  EXPECT_TRUE(more.changed);
  EXPECT_EQ(more.body, "top typed more\n\nbottom from the shell\n");
  EXPECT_EQ(Body(id), more.body);
  EXPECT_NE(Disk("Plan.md").find(more.body), std::string::npos) << Disk("Plan.md");
}

TEST_F(LiveDocTest, CursorsAndLiveReads) {
  const vsync::NoteID id = Made("Plan.md", "abcdef");
  EXPECT_FALSE(engine_->live().LiveBody(id));
  EXPECT_TRUE(Is(engine_->live().LiveDoc(id).error(), ErrNotOpenHere));
  EXPECT_TRUE(Is(engine_->live().CaretCursors("", 1, 2, id).error(), ErrNotOpenHere));
  Opened a = Open("Plan.md");
  auto cursors = engine_->live().BodyCursors({1, 4}, id);
  ASSERT_TRUE(cursors.ok());
  Pushed cut = Push(a, a.version, "aef");
  EXPECT_EQ(engine_->live().FoldOffsets(*cursors, id).value(), std::vector<int64_t>{1});
  EXPECT_EQ(engine_->live().LiveBody(id), "aef");
  EXPECT_TRUE(engine_->live().CaretCursors("", 1, 2, id).ok());
  EXPECT_TRUE(engine_->live().CaretCursors(cut.version, 1, 2, id).ok());
  EXPECT_TRUE(Is(engine_->live().CaretCursors(a.version, 1, 2, id).error(), ErrCaretMovedPast));
  EXPECT_EQ(notedoc::Body(engine_->live().LiveDoc(id).value()).value(), "aef");
}

// A note this device holds only as a document, with no path in the vault.
vsync::NoteID HeldWithoutPath(vsync::DocStore& store, std::string_view body) {
  vsync::NoteID id{};
  id.fill(0x5c);
  crdt::Doc doc = notedoc::New(notedoc::RandomActor(), body, "Shared.md", "").value();
  EXPECT_TRUE(store.Commit(doc, id).ok());
  return id;
}

TEST_F(LiveDocTest, WholeBodiesByPathAndID) {
  const vsync::NoteID id = Made("Plan.md", "---\ntags: [a]\n---\nold\n");
  // The same body stores nothing; line ends are LF whether or not the note is open.
  uint64_t commits = engine_->Commits();
  ASSERT_TRUE(engine_->edits().SetNoteBody("Plan.md", "old\n").ok());
  EXPECT_EQ(engine_->Commits(), commits);
  ASSERT_TRUE(engine_->edits().SetNoteBody("Plan.md", "closed\r\nnote\r").ok());
  EXPECT_EQ(Body(id), "closed\nnote\n");
  Opened a = Open("Plan.md");
  ASSERT_TRUE(engine_->edits().SetNoteBody("Plan.md", "open\r\nnote\n").ok());
  EXPECT_EQ(Body(id), "open\nnote\n");
  EXPECT_EQ(engine_->live().LiveBody(id), "open\nnote\n");
  Pushed next = Push(a, a.version, "closed\nnote\nmore\n");
  EXPECT_TRUE(next.changed);
  EXPECT_EQ(next.body, "open\nnote\nmore\n");
  EXPECT_TRUE(Is(engine_->edits().SetNoteBody("None.md", "x").error(), ErrNoDocument));

  // Creating over an existing note sets its body and keeps its front matter.
  ASSERT_TRUE(engine_->CreateNoteWithHead("Plan.md", "---\ntags: [b]\n---\n", "made\n").ok());
  EXPECT_EQ(Body(id), "made\n");
  EXPECT_NE(Disk("Plan.md").find("tags: [a]"), std::string::npos) << Disk("Plan.md");

  const vsync::NoteID held = HeldWithoutPath(*store_, "shared\n");
  ASSERT_TRUE(engine_->edits().SetNoteBodyByID("shared\r\nedited", held).ok());
  EXPECT_EQ(Body(held), "shared\nedited");
  auto own =
      engine_->edits().ReshapeByID([](crdt::Doc&) -> base::Result<bool> { return true; }, id);
  ASSERT_FALSE(own.ok());
  EXPECT_TRUE(Is(own.error(), ErrHeldWithoutPath));
  EXPECT_NE(own.error().Text().find("Plan.md is this vault's own note"), std::string::npos);
  // Its body would part from the file it was written to.
  EXPECT_TRUE(Is(engine_->edits().SetNoteBodyByID("elsewhere\n", id).error(), ErrHeldWithoutPath));
  EXPECT_EQ(Body(id), "made\n");
  ASSERT_TRUE(engine_->live().OpenDocByID(held).ok());
  ASSERT_TRUE(engine_->edits().TrashByID(held).ok());
  EXPECT_TRUE(engine_->live().OpenNotes().count(held) == 0);
  commits = engine_->Commits();
  ASSERT_TRUE(engine_->edits().TrashByID(held).ok());
  EXPECT_EQ(engine_->Commits(), commits);
  EXPECT_GT(notedoc::DeletedAt(store_->Load(held).value()), 0);
}

TEST_F(LiveDocTest, APushedNoteIsNotWrittenAgainWhenReleasedAndANoteWithoutPathNotAtAll) {
  Made("Plan.md", "text\n");
  int writes = 0;
  engine_->before_swap_for_testing = [&](const std::string&) { ++writes; };
  Opened a = Open("Plan.md");
  Push(a, a.version, "text typed\n");
  EXPECT_EQ(writes, 1);
  engine_->live().CloseDoc(a.handle);
  engine_->Drain();
  engine_->live().FlushProjections();
  EXPECT_EQ(writes, 1);

  const vsync::NoteID held = HeldWithoutPath(*store_, "shared\n");
  auto b = engine_->live().OpenDocByID(held);
  ASSERT_TRUE(b.ok());
  Push(*b, b->version, "shared, typed\n");
  EXPECT_EQ(Body(held), "shared, typed\n");
  engine_->live().CloseAllDocs();
  EXPECT_EQ(writes, 1);
  EXPECT_TRUE(engine_->live().OpenNotes().empty());
}

// A long note's file holds each key when its push returns, while its record follows once the
// keys pause, or at once when the projections are flushed or the note let go.
TEST_F(LiveDocTest, ALongNotesFileTakesEachKeyAtOnceAndItsRecordFollows) {
  std::string text = "# Long\n\n";
  for (int line = 0; text.size() <= kDeferredIndexBytes; ++line) {
    text += "line " + std::to_string(line) + " of a long note\n";
  }
  const vsync::NoteID id = Made("Long.md", text);
  std::mutex mu;
  std::condition_variable projected;
  std::vector<std::string> titles;
  engine_->on_projected = [&](const vsync::NoteID& note, const std::string&,
                              const NoteRecord& rec) {
    std::lock_guard lock(mu);
    if (note == id) titles.push_back(rec.title);
    projected.notify_all();
  };
  auto last_title = [&] {
    std::lock_guard lock(mu);
    return titles.empty() ? std::string() : titles.back();
  };
  Opened a = Open("Long.md");
  std::string version = a.version;
  for (const char* title : {"# Longer\n", "# Longest\n"}) {
    text.replace(0, text.find('\n') + 1, title);
    version = Push(a, version, text).version;
    const std::string disk = Disk("Long.md");
    EXPECT_TRUE(disk.ends_with(text)) << disk.substr(0, 200);
  }
  // The pause's timer.
  {
    std::unique_lock lock(mu);
    projected.wait_for(lock, std::chrono::seconds(30),
                       [&] { return !titles.empty() && titles.back() == "Longest"; });
  }
  EXPECT_EQ(last_title(), "Longest");

  text.replace(0, text.find('\n') + 1, "# Flushed\n");
  version = Push(a, version, text).version;
  engine_->live().FlushProjections();
  EXPECT_EQ(last_title(), "Flushed");

  text.replace(0, text.find('\n') + 1, "# Released\n");
  Push(a, version, text);
  engine_->live().CloseDoc(a.handle);
  engine_->Drain();
  EXPECT_EQ(last_title(), "Released");
  EXPECT_TRUE(Body(id) == text);
  EXPECT_TRUE(Disk("Long.md").ends_with(text));
  engine_->on_projected = nullptr;
}

TEST_F(LiveDocTest, PushesThatAreRefused) {
  Made("Plan.md", "text\n");
  Opened a = Open("Plan.md");
  auto ghost = engine_->live().OpenDocOrGhost("New.md", "");
  ASSERT_TRUE(ghost.ok());
  engine_->SetHoldCreates(true);
  EXPECT_TRUE(Is(engine_->live().PushEdit(ghost->handle, "", "typed").error(), ErrStillOpening));
  EXPECT_FALSE(index_.IDForPath("New.md"));
  engine_->SetHoldCreates(false);
  engine_->SetReadOnly(true);
  EXPECT_TRUE(Is(engine_->live().PushEdit(a.handle, a.version, "more\n").error(), ErrReadOnly));
  EXPECT_TRUE(Is(engine_->edits().SetNoteBody("Plan.md", "more\n").error(), ErrReadOnly));
  engine_->SetReadOnly(false);
  EXPECT_TRUE(Is(engine_->live().PushEdit("no such handle", "", "x").error(), ErrUnknownHandle));
  engine_->absorbing().SetQuarantined({{"Bad.md", vsync::NoteID{}}});
  EXPECT_TRUE(Is(engine_->live().OpenDoc("Bad.md").error(), ErrNoDocument));
}

// Two editors typing Return and then a line at the same end of one note, pushing every few keys
// from the version each last had, and taking each answer as the page does: the merged body with
// the caret the answer carries, or else the caret kept by the page's own mapping (which keeps a
// caret in front of text that arrives just at it). Each typed line ends on a line of its own.
TEST_F(LiveDocTest, LinesTypedAtOnceAtTheSameEndStayLinesOfTheirOwn) {
  struct Editor {
    Opened handle;
    std::string typed, text, version;
    size_t done = 0;
    int64_t caret = 0;
  };
  // Where the page's mapping puts a caret when its text turns from `before` into `after`.
  auto page_caret = [](const std::string& before, const std::string& after, int64_t caret) {
    size_t from = 0;
    const size_t most = std::min(before.size(), after.size());
    while (from < most && before[from] == after[from]) ++from;
    size_t tail = 0;
    while (tail < most - from && before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
      ++tail;
    const int64_t to_before = static_cast<int64_t>(before.size() - tail);
    const int64_t grown = static_cast<int64_t>(after.size()) - static_cast<int64_t>(before.size());
    if (caret <= static_cast<int64_t>(from)) return caret;
    if (caret >= to_before) return caret + grown;
    return std::min(caret, static_cast<int64_t>(after.size() - tail));
  };
  int rounds = 0;
  for (size_t chunk : {1, 2, 3, 5, 8}) {
    for (unsigned seed = 0; seed < 4; ++seed, ++rounds) {
      const std::string rel = "Log " + std::to_string(rounds) + ".md";
      Made(rel, "# Log\n\nfirst\n");
      const std::string tag = std::to_string(chunk) + "-chunks-" + std::to_string(seed);
      Editor eds[2];
      for (int e = 0; e < 2; ++e) {
        eds[e].handle = Open(rel);
        eds[e].typed = std::string("\nc") + "ab"[e] + "-" + tag;
        eds[e].text = eds[e].handle.body;
        eds[e].version = eds[e].handle.version;
        eds[e].caret = static_cast<int64_t>(eds[e].text.size());
      }
      std::mt19937 rng(seed * 7919 + chunk);
      auto push = [&](Editor& e) {
        auto pushed =
            engine_->live().PushEdit(e.handle.handle, e.version, e.text, e.caret, e.caret);
        ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
        if (pushed->changed) {
          e.caret =
              pushed->anchor >= 0 ? pushed->anchor : page_caret(e.text, pushed->body, e.caret);
          e.text = pushed->body;
        }
        e.version = pushed->version;
      };
      while (eds[0].done < eds[0].typed.size() || eds[1].done < eds[1].typed.size()) {
        Editor& e = eds[rng() % 2];
        if (e.done < e.typed.size()) {
          const std::string keys = e.typed.substr(e.done, chunk);
          e.text.insert(static_cast<size_t>(e.caret), keys);
          e.caret += static_cast<int64_t>(keys.size());
          e.done += keys.size();
        }
        push(e);  // a push of new keys, or of the text as it is once the note changed
      }
      for (Editor& e : eds) push(e);
      const std::string body = "\n" + Body(IdOf(rel)) + "\n";
      for (const Editor& e : eds) {
        EXPECT_NE(body.find(e.typed + "\n"), std::string::npos)
            << "chunks of " << chunk << ", seed " << seed << ":" << body;
      }
    }
  }
}

}  // namespace
}  // namespace tavry::reconcile
