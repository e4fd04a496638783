// The agent writes over a real vault folder, with agents granted the folder Shared: versioned
// edits, provenance on every change, creating, appending, retitling, moving, trashing and
// related links, and nothing learned of the notes in Private.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "app/agent_test_util.h"
#include "app/app.h"
#include "base/fs.h"
#include "notedoc/comments.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_history.h"

namespace tavry::app {
namespace {

// Kept as a constant because the tests compare the file on disk with what it held at the start,
// byte for byte.
constexpr char kBoard[] =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" data-tavry-title=\"Board\"><rect id=\"a\" x=\"1\" "
    "y=\"1\" width=\"5\" height=\"5\"/></svg>\n";

// The vault's shell, except that changes of the vault's structure fail as while it opens.
class NoStructure final : public Shell {
 public:
  explicit NoStructure(Shell& inner) : in_(inner) {}
  reconcile::Coordinator* Coordinator() override { return in_.Coordinator(); }
  void NotifyOwnWrite(const std::string& path, bool removed) override {
    in_.NotifyOwnWrite(path, removed);
  }
  reconcile::Coordinator* StoreCoordinator() override { return in_.StoreCoordinator(); }
  base::Result<std::shared_ptr<vault::Vault>> Stored() override { return in_.Stored(); }
  // The one answer that is not passed on to the inner shell. A retitle has to rename the file, so
  // it fails here, while reads and body writes work as usual.
  base::Result<reconcile::Coordinator*> StructuralCoordinator() override { return ErrStillOpening; }
  notetemplate::Context TemplateContext(std::string_view folder) override {
    return in_.TemplateContext(folder);
  }
  void TemplatesFolderMoved(const std::string& from, const std::string& to) override {
    in_.TemplatesFolderMoved(from, to);
  }
  base::Result<std::shared_ptr<vault::Vault>> Vault() override { return in_.Vault(); }

 private:
  // Not owned: the inner shell must outlive this one.
  Shell& in_;
};

// A vault with notes inside and outside the agent's grant. writer_ may write in Shared only;
// Templates is set as the templates folder, and Private is there to be kept from the agent.
class AgentWrites : public ::testing::Test {
 protected:
  AgentWrites()
      : vault_({{"Shared/Plan.md", "# Plan\n\nalpha beta\n"},
                {"Shared/Board.svg", kBoard},
                {"Shared/Loose.md", "first line\nmore\n"},
                {"Shared/Done/Kept.md", "# Kept\n"},
                {"Templates/Daily.md", "# Daily\n"},
                {"Private/Secret.md", "# Secret\n\nhush\n"}}),
        writer_(vault_.Agent({{"Shared", "writer"}})),
        app_(vault_.shell()) {
    (void)vault_.v().settings().UpdateSettings(
        [](vault::Settings& s) { s.templates_folder = "Templates"; });
  }

  // The note's text without the id its file carries.
  std::string Text(const std::string& rel) {
    // Reads as the UI, so a test can look at notes the agent may not see. A failed read gives the
    // error's text, which then shows up in the failed comparison.
    auto text = app_.ReadNote(rel, UICaller());
    return text.ok() ? *text : text.error().Text();
  }

  // Declared first because members are built in this order, and both writer_ and app_ are made
  // from the vault.
  AgentVault vault_;
  Caller writer_;
  App app_;
};

// Walks the loop an agent is meant to follow: an edit without a version fails, the error brings
// the current one, and the same edit then passes with it.
TEST_F(AgentWrites, StaleVersionsAnswerTheCurrentBodyAndARetrySucceeds) {
  const std::vector<Edit> edit = {{"alpha", "gamma"}};
  auto stale = app_.EditNote("Shared/Plan", "", edit, writer_);
  ASSERT_FALSE(stale.ok());
  ASSERT_TRUE(base::Is(stale.error(), ErrStale));
  const StaleError* now = base::As<StaleError>(stale.error());
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->body(), "# Plan\n\nalpha beta\n");
  EXPECT_EQ(Text("Shared/Plan.md"), "# Plan\n\nalpha beta\n");

  // Counted after the refused edit, so the check below sees the notices of the accepted one alone.
  const size_t told = vault_.shell().OwnWrites().size();
  auto written = app_.EditNote("Shared/Plan", now->version(), edit, writer_);
  ASSERT_TRUE(written.ok()) << written.error().Text();
  // The windows showing the note hear of the agent's write, as of another program's save.
  ASSERT_EQ(vault_.shell().OwnWrites().size(), told + 1);
  EXPECT_EQ(vault_.shell().OwnWrites().back(),
            std::make_pair(std::string("Shared/Plan.md"), false));
  EXPECT_EQ(written->path, "Shared/Plan.md");
  EXPECT_EQ(written->before, now->version());
  EXPECT_NE(written->version, written->before);
  EXPECT_FALSE(written->id.empty());
  EXPECT_EQ(Text("Shared/Plan.md"), "# Plan\n\ngamma beta\n");

  // The version just read is stale once another change lands.
  auto read = app_.ReadNoteAt("Shared/Plan.md", writer_);
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->version, written->version);
  // An append takes no version, so it lands without a read and makes the version held in read
  // stale.
  ASSERT_TRUE(app_.AppendToNote("Shared/Plan", "", "more", writer_).ok());
  EXPECT_TRUE(
      base::Is(app_.EditNote("Shared/Plan", read->version, edit, writer_).error(), ErrStale));

  // Replacing "beta" with itself is a valid edit that changes nothing, so it succeeds and is
  // marked unchanged, with the same version before and after.
  auto same = app_.EditNote("Shared/Plan", app_.ReadNoteAt("Shared/Plan.md", writer_)->version,
                            {{"beta", "beta"}}, writer_);
  ASSERT_TRUE(same.ok());
  EXPECT_TRUE(same->unchanged);
  EXPECT_EQ(same->version, same->before);
}

TEST_F(AgentWrites, WhiteboardBodiesAreNotWrittenAndTheFileStaysByteIdentical) {
  const std::string before = vault_.Disk("Shared/Board.svg");
  Caller ui = UICaller();
  // The current version is given to the edit below, so a refusal can only come from the note being
  // a whiteboard and not from a stale version.
  const std::string version = app_.ReadNoteAt("Shared/Board.svg", writer_)->version;
  EXPECT_TRUE(base::Is(app_.AppendToNote("Shared/Board.svg", "", "- x", writer_).error(),
                       ErrWhiteboardBody));
  EXPECT_TRUE(
      base::Is(app_.EditNote("Shared/Board.svg", version, {{"rect", "circle"}}, writer_).error(),
               ErrWhiteboardBody));
  EXPECT_TRUE(
      base::Is(app_.RetitleNote("Shared/Board.svg", "Other", writer_).error(), ErrWhiteboardBody));
  // Made as the UI, since agents are refused related links altogether and would not get as far as
  // the whiteboard check.
  EXPECT_TRUE(base::Is(app_.AddRelatedLink("Shared/Board.svg", "Shared/Plan.md", "", ui).error(),
                       ErrWhiteboardBody));
  EXPECT_EQ(vault_.Disk("Shared/Board.svg"), before);
  EXPECT_TRUE(app_.ReadNoteAt("Shared/Board.svg", writer_).ok());
}

TEST_F(AgentWrites, NothingIsLearnedOfNotesOutsideTheGrant) {
  // One of these exists and the other does not. Both must give the very same text, or an agent
  // could find out which private notes there are.
  for (const char* ref : {"Private/Secret", "Private/Missing"}) {
    auto edit = app_.EditNote(ref, "v", {{"hush", "x"}}, writer_);
    ASSERT_FALSE(edit.ok());
    EXPECT_EQ(edit.error().Text(), "app: no such note") << ref;
    EXPECT_EQ(app_.AppendToNote(ref, "", "x", writer_).error().Text(), "app: no such note");
  }
  auto taken =
      app_.CreateNote("Private", "Secret", "", vault_.Agent({{"", "writer"}}, "other", "r"));
  ASSERT_FALSE(taken.ok());
  // An agent granted the whole vault reads the name and id of the note in the way.
  const ExistsError* exists = base::As<ExistsError>(taken.error());
  ASSERT_NE(exists, nullptr);
  EXPECT_EQ(exists->path(), "Private/Secret.md");
  EXPECT_FALSE(exists->id().empty());
  EXPECT_EQ(Text("Private/Secret.md"), "# Secret\n\nhush\n");
}

TEST_F(AgentWrites, CreatingNotes) {
  // The slashes round the folder and the blanks round the title must go, and of the two status
  // properties the first is kept.
  auto made = app_.CreateNote("/Shared/", " Ideas ", "one plain line\u200B", writer_,
                              {{"status", nlohmann::json("draft")},
                               {"due", nlohmann::json("2024-05-01")},
                               {"status", nlohmann::json("ignored")}});
  ASSERT_TRUE(made.ok()) << made.error().Text();
  EXPECT_TRUE(made->created);
  EXPECT_EQ(made->path, "Shared/Ideas.md");
  EXPECT_EQ(made->sanitized.hidden, 1);
  EXPECT_FALSE(made->version.empty());
  const std::string disk = Text("Shared/Ideas.md");
  EXPECT_NE(disk.find("status: draft\n"), std::string::npos) << disk;
  EXPECT_NE(disk.find("due: 2024-05-01\n"), std::string::npos) << disk;
  EXPECT_NE(disk.find("# Ideas\n\none plain line"), std::string::npos) << disk;
  EXPECT_EQ(disk.find("ignored"), std::string::npos);

  // The body has its own heading after two blank lines. It must be recognised there, so that no
  // second heading "# Second" is put above it.
  auto titled = app_.CreateNote("Shared", "Second", "\n\n# Own title\nbody", writer_);
  ASSERT_TRUE(titled.ok());
  EXPECT_NE(Text("Shared/Second.md").find("\n\n# Own title\nbody"), std::string::npos);

  EXPECT_TRUE(base::Is(app_.CreateNote("Shared", "Plan", "", writer_).error(), ErrExists));
  EXPECT_TRUE(base::Is(app_.CreateNote("Shared", " \u200B ", "", writer_).error(), ErrNeedsTitle));
  // This agent may write in the whole vault, so the refusal below comes from the templates folder
  // and not from a missing right.
  Caller everywhere = vault_.Agent({{"", "writer"}});
  EXPECT_TRUE(base::Is(app_.CreateNote("Templates/Weekly", "W", "", everywhere).error(),
                       ErrTemplatesFolder));
  auto bad = app_.CreateNote("Shared", "Third", "", writer_, {{"a:b", nlohmann::json(1)}});
  EXPECT_TRUE(base::Is(bad.error(), ErrProperty));
  // Private/Secret.md does exist, but the right to the folder is checked before the name is looked
  // up. An ErrExists here would give the note away.
  auto hidden = app_.CreateNote("Private", "Secret", "", writer_);
  ASSERT_FALSE(hidden.ok());
  EXPECT_FALSE(base::Is(hidden.error(), ErrExists));
}

TEST_F(AgentWrites, AppendRetitleMoveTrashAndRelatedLinks) {
  // The heading is not in the note yet, so it is added at level two, and the blank line after "-
  // a" is dropped.
  auto appended = app_.AppendToNote("Shared/Plan", "Tasks", "- a\n\n", writer_);
  ASSERT_TRUE(appended.ok()) << appended.error().Text();
  EXPECT_EQ(Text("Shared/Plan.md"), "# Plan\n\nalpha beta\n\n## Tasks\n\n- a\n");
  // The heading is matched without regard to case and the text without its outer blanks, so a
  // repeated append finds its line already there and adds nothing.
  auto again = app_.AppendToNote("Shared/Plan", "tasks", " - a ", writer_);
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again->unchanged);
  EXPECT_TRUE(base::Is(app_.AppendToNote("Shared/Plan", "", "\u200B\n", writer_).error(),
                       ErrNothingToAppend));

  // Loose.md has no heading, so the new title is put above the old first line, which stays in the
  // body, and the file is renamed to match.
  auto retitled = app_.RetitleNote("Shared/Loose", "Tidy", writer_);
  ASSERT_TRUE(retitled.ok()) << retitled.error().Text();
  EXPECT_EQ(retitled->from, "Shared/Loose.md");
  EXPECT_EQ(retitled->path, "Shared/Tidy.md");
  EXPECT_EQ(Text("Shared/Tidy.md"), "# Tidy\n\nfirst line\nmore\n");
  EXPECT_FALSE(std::filesystem::exists(vault_.root() + "/Shared/Loose.md"));
  // Plan.md holds the name already. The refusal must come without a changed heading, or the note's
  // title and file name would part.
  auto held = app_.RetitleNote("Shared/Tidy", "Plan", writer_);
  ASSERT_TRUE(base::Is(held.error(), ErrExists));
  EXPECT_EQ(held.error().Text(), "a note of that name exists: Shared/Plan.md");
  EXPECT_EQ(Text("Shared/Tidy.md"), "# Tidy\n\nfirst line\nmore\n");

  // Here the rename fails for want of a structural coordinator. The text must still say "# Tidy",
  // so that a failed retitle leaves no trace of "Neat".
  NoStructure failing(vault_.shell());
  auto unrenamed = App(failing).RetitleNote("Shared/Tidy", "Neat", writer_);
  ASSERT_TRUE(base::Is(unrenamed.error(), ErrStillOpening));
  EXPECT_EQ(Text("Shared/Tidy.md"), "# Tidy\n\nfirst line\nmore\n");

  Caller everywhere = vault_.Agent({{"", "writer"}});
  // The templates folder is closed in both directions: no note may be moved in, and below none may
  // be moved out.
  EXPECT_TRUE(base::Is(app_.MoveNote("Shared/Tidy", "Templates/Sub", everywhere).error(),
                       ErrTemplatesFolder));
  EXPECT_TRUE(
      base::Is(app_.MoveNote("Templates/Daily", "Shared", everywhere).error(), ErrTemplatesFolder));
  auto moved = app_.MoveNote("Shared/Tidy", "/Shared/Done/", writer_);
  ASSERT_TRUE(moved.ok()) << moved.error().Text();
  EXPECT_EQ(moved->path, "Shared/Done/Tidy.md");

  // The writer role is not enough to trash a note; the grant must also carry the trash flag.
  EXPECT_TRUE(base::Is(app_.TrashNote("Shared/Done/Tidy", writer_).error(), ErrNotPermitted));
  // A copy, so the flag does not spread to the writer_ used in the rest of the test.
  Caller trasher = writer_;
  trasher.grant.trash = true;
  auto trashed = app_.TrashNote("Shared/Done/Tidy", trasher);
  ASSERT_TRUE(trashed.ok()) << trashed.error().Text();
  EXPECT_EQ(trashed->kind, "trash");
  EXPECT_FALSE(std::filesystem::exists(vault_.root() + "/Shared/Done/Tidy.md"));

  EXPECT_TRUE(base::Is(app_.AddRelatedLink("Shared/Plan", "Shared/Board.svg", "", writer_).error(),
                       ErrNotPermitted));
  const Caller ui = UICaller();
  ASSERT_TRUE(app_.AddRelatedLink("Shared/Plan", "Private/Secret.md", "", ui).ok());
  // The same link again, now with the label spelled out. It must land on the line the empty label
  // made and not be listed twice, while the next link joins that line after a comma.
  ASSERT_TRUE(app_.AddRelatedLink("Shared/Plan", "Private/Secret.md", "Related:", ui).ok());
  ASSERT_TRUE(app_.AddRelatedLink("Shared/Plan", "Shared/Board.svg", "", ui).ok());
  EXPECT_TRUE(Text("Shared/Plan.md")
                  .ends_with("\n\nRelated: [[Private › Secret]], [[Shared › Board.svg]]\n"))
      << Text("Shared/Plan.md");
}

// Three writers work on one note at once: two agents append while an editor pushes whole texts.
// Each of the 24 lines must survive, and the history must name the agent behind each append.
TEST_F(AgentWrites, TwoAgentsAndAnEditorOnOneNoteLoseNothingAndEachChangeNamesItsMaker) {
  constexpr int kEach = 8;
  Caller a = vault_.Agent({{"Shared", "writer"}}, "agent-a", "run-a");
  Caller b = vault_.Agent({{"Shared", "writer"}}, "agent-b", "run-b");
  // Opened before the threads start and closed after they are joined, since the typist uses this
  // handle throughout.
  auto opened = app_.OpenDoc("Shared/Plan.md", UICaller());
  ASSERT_TRUE(opened.ok());
  std::jthread typist([&] {
    std::string body = opened->body;
    std::string version = opened->version;
    for (int i = 0; i < kEach; ++i) {
      const std::string text = body + "typed " + std::to_string(i) + "\n";
      auto pushed = app_.PushEdit(opened->handle, text, version, -1, -1, UICaller());
      // Inside a thread's lambda a failed ASSERT only leaves that lambda, so the other writers go
      // on.
      ASSERT_TRUE(pushed.ok()) << pushed.error().Text();
      // When others' lines were merged in, the next push must start from the merged body.
      // Otherwise the text just sent is what the new version holds.
      body = pushed->changed ? pushed->body : text;
      version = pushed->version;
    }
  });
  auto agent = [&](const Caller& who, const std::string& tag) {
    for (int i = 0; i < kEach; ++i) {
      auto w = app_.AppendToNote("Shared/Plan", "", tag + " " + std::to_string(i), who);
      ASSERT_TRUE(w.ok()) << w.error().Text();
    }
  };
  std::jthread first([&] { agent(a, "from-a"); });
  std::jthread second([&] { agent(b, "from-b"); });
  // Joined by hand before the note is read; the destructors would join only at the end of the
  // test, after the checks.
  first.join();
  second.join();
  typist.join();

  const std::string text = *app_.ReadNote("Shared/Plan.md", UICaller());
  for (int i = 0; i < kEach; ++i) {
    for (const char* tag : {"from-a ", "from-b ", "typed "}) {
      // The newline is part of the search, so a line counts only if nothing was merged into its
      // end.
      EXPECT_NE(text.find(tag + std::to_string(i) + "\n"), std::string::npos) << tag << i << text;
    }
  }
  auto history = vault_.c().history().History("Shared/Plan.md");
  ASSERT_TRUE(history.ok());
  int by_a = 0, by_b = 0;
  for (const vsync::Version& version : *history) {
    if (version.prov.client == "agent-a") {
      ++by_a;
      EXPECT_EQ(version.prov.run, "run-a");
    } else if (version.prov.client == "agent-b") {
      ++by_b;
      EXPECT_EQ(version.prov.run, "run-b");
    } else {
      // The editor's pushes come from the UI and carry no provenance, as does whatever was in the
      // history before the agents came.
      EXPECT_TRUE(version.prov.IsZero());
    }
  }
  // Appends to a busy note must not be folded together: eight by each agent give eight versions
  // under its name.
  EXPECT_EQ(by_a, kEach);
  EXPECT_EQ(by_b, kEach);
  vault_.c().live().CloseDoc(opened->handle);
}

TEST(AgentComments, ThreadsOnAPassageOrTheWholeNoteAndRepliesLeaveTheFileAlone) {
  AgentVault vault({{"Shared/Words.md", "# Words\n\nçà twice twice once\n"},
                    {"Templates/Daily.md", "# Daily\n"},
                    {"Private/Secret.md", "# Secret\n"}});
  (void)vault.v().settings().UpdateSettings(
      [](vault::Settings& s) { s.templates_folder = "Templates"; });
  App app(vault.shell());
  // A commenter may not write the body, which shows that commenting asks for less than the writer
  // role.
  const Caller agent = vault.Agent({{"Shared", "commenter"}, {"Templates", "commenter"}});
  // The bytes before the first comment, compared again at the very end.
  const std::string file = vault.Disk("Shared/Words.md");
  // Loads the note's stored document and lists its threads, because the comments are kept there
  // and not in the file. A failed load gives an empty list, which the size checks then catch.
  auto threads = [&] {
    auto doc =
        Inside(vault.c()).docs().Load(*Inside(vault.c()).index().IDForPath("Shared/Words.md"));
    return doc.ok() ? notedoc::Threads(*doc) : std::vector<notedoc::Thread>{};
  };

  // "once" stands in the note a single time, so the quote alone is enough to place the thread. The
  // hidden character in the text is removed and counted.
  auto on = app.CommentOn("Shared/Words", "", "once", "why\u200B?", agent);
  ASSERT_TRUE(on.ok()) << on.error().Text();
  EXPECT_EQ(on->kind, "comment");
  EXPECT_EQ(on->thread.size(), 16u);
  EXPECT_EQ(on->sanitized.hidden, 1);
  // The same note under its full file name. The reply answers the id of the thread it joined, not
  // a new one.
  auto reply = app.CommentOn("Shared/Words.md", on->thread, "", "because", agent);
  ASSERT_TRUE(reply.ok()) << reply.error().Text();
  EXPECT_EQ(reply->thread, on->thread);
  auto whole = app.CommentOn("/Shared/Words", "", "", "all of it", agent);
  ASSERT_TRUE(whole.ok()) << whole.error().Text();
  // A comment leaves a template's body alone, so the templates folder takes one.
  EXPECT_TRUE(app.CommentOn("Templates/Daily", "", "", "nice", agent).ok());

  const std::vector<notedoc::Thread> made = threads();
  // Two threads from four comments: the reply went into the first, and the one on Templates/Daily
  // belongs to another note.
  ASSERT_EQ(made.size(), 2u);
  for (const notedoc::Thread& t : made) {
    if (t.id == on->thread) {
      ASSERT_TRUE(t.anchor.has_value());
      EXPECT_EQ(t.anchor->quote, "once");  // found by characters, after two of two bytes
      ASSERT_EQ(t.comments.size(), 2u);
      EXPECT_EQ(t.comments[0].text, "why?");
    } else {
      EXPECT_EQ(t.id, whole->thread);
      EXPECT_FALSE(t.anchor.has_value());
    }
  }

  // Each row fails for its own reason: a quote found twice, a quote not found, a text that is
  // empty once cleaned, and a note outside the grant, which is answered as missing.
  const struct {
    const char* note;
    const char* quote;
    const char* text;
    base::Error want;
  } refused[] = {
      {"Shared/Words", "twice", "x", ErrInNoteTwice},
      {"Shared/Words", "thrice", "x", ErrNotInNote},
      {"Shared/Words", "", "\u200B \n", ErrCommentNeedsText},
      {"Private/Secret", "", "x", ErrNoSuchNote},
  };
  for (const auto& r : refused) {
    auto w = app.CommentOn(r.note, "", r.quote, r.text, agent);
    ASSERT_FALSE(w.ok()) << r.quote;
    EXPECT_TRUE(base::Is(w.error(), r.want)) << r.quote << ": " << w.error().Text();
  }
  // A reader sees the note, so the answer is a plain refusal and not that the note is missing.
  EXPECT_TRUE(base::Is(
      app.CommentOn("Shared/Words", "", "", "x", vault.Agent({{"Shared", "reader"}})).error(),
      ErrNotPermitted));
  // The refused comments must have left no thread behind.
  EXPECT_EQ(threads().size(), 2u);
  EXPECT_EQ(vault.Disk("Shared/Words.md"), file);
}

}  // namespace
}  // namespace tavry::app
