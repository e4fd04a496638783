// Suggestions over a real vault folder: agents file them, the user interface decides them whole,
// by hunks or edited, and batches of them at once; drafts stay on this device; the assistant is
// asked from readable notes only.
#include <gtest/gtest.h>

#include "app/agent_test_util.h"
#include "app/app.h"
#include "reconcile/coordinator/coordinator.h"
#include "reconcile/coordinator/notes/comment_threads.h"
#include "reconcile/coordinator/notes/live_docs.h"
#include "reconcile/coordinator/notes/note_history.h"
#include "reconcile/coordinator/notes/note_reads.h"

namespace tavry::app {
namespace {

// The tests edit this text by its words: "first", "second" and "there" each occur once, and the
// two paragraphs are far enough apart to become separate hunks.
constexpr char kPlan[] = "# Plan\n\nfirst paragraph here\n\nsecond paragraph there\n";

// A vault with three notes, an agent that may comment in Shared and Templates but has no grant for
// Private, and an App over the vault's shell. People act through UICaller().
class Suggestions : public ::testing::Test {
 protected:
  Suggestions()
      : vault_({{"Shared/Plan.md", kPlan},
                {"Templates/Daily.md", "# Daily\n"},
                {"Private/Secret.md", "# Secret\n"}}),
        agent_(vault_.Agent({{"Shared", "commenter"}, {"Templates", "commenter"}})),
        app_(vault_.shell()) {
    (void)vault_.v().settings().UpdateSettings(
        [](vault::Settings& s) { s.templates_folder = "Templates"; });
  }

  std::string Version(const std::string& path) {
    return app_.ReadNoteAt(path, UICaller())->version;
  }
  std::string Text(const std::string& path) { return *app_.ReadNote(path, UICaller()); }
  // An editor handle on the note, closed with the test.
  std::string Handle(const std::string& path) {
    handles_.push_back(vault_.c().live().OpenDoc(path)->handle);
    return handles_.back();
  }
  // Runs before the members are destroyed, while the vault that issued the handles is still there.
  void TearDown() override {
    for (const std::string& h : handles_) vault_.c().live().CloseDoc(h);
  }
  // Files a suggestion on the plan at its current version and returns its thread id. A refusal is
  // recorded as a test failure and gives "", so the test goes on.
  std::string Suggest(const std::vector<Edit>& edits, std::string_view batch = "") {
    auto w = app_.suggestions().SuggestEdit("Shared/Plan", Version("Shared/Plan.md"), edits, agent_,
                                            "", "why", batch);
    EXPECT_TRUE(w.ok()) << w.error().Text();
    return w.ok() ? w->thread : "";
  }

  // The declaration order matters: agent_ and app_ are initialized from vault_, so it must come
  // first.
  AgentVault vault_;
  Caller agent_;
  App app_;
  std::vector<std::string> handles_;
};

TEST_F(Suggestions, AnAgentFilesAndThePersonAcceptsUnderTheSuggestionsName) {
  // An empty version is stale even though the edit itself would apply, and the error brings the
  // current body along.
  auto stale = app_.suggestions().SuggestEdit("Shared/Plan", "", {{"first", "1st"}}, agent_);
  ASSERT_TRUE(base::Is(stale.error(), ErrStale));
  EXPECT_EQ(base::As<StaleError>(stale.error())->body(), kPlan);
  // The version is right this time, so the refusal is about proposing neither edits nor a whole
  // body.
  EXPECT_TRUE(base::Is(
      app_.suggestions().SuggestEdit("Shared/Plan", Version("Shared/Plan.md"), {}, agent_).error(),
      ErrNothingProposed));
  // A suggestion changes nothing until accepted, so the templates folder takes one.
  EXPECT_TRUE(app_.suggestions()
                  .SuggestEdit("Templates/Daily", Version("Templates/Daily.md"), {}, agent_,
                               "# Daily\n\nbetter\n")
                  .ok());

  // The zero-width space is removed on filing: the accepted text further down reads plain "1st".
  const std::string thread = Suggest({{"first", "1st\u200B"}});
  ASSERT_FALSE(thread.empty());
  EXPECT_EQ(Text("Shared/Plan.md"), kPlan);
  auto status = app_.suggestions().SuggestionStatus("Shared/Plan", thread, agent_);
  ASSERT_TRUE(status.ok()) << status.error().Text();
  EXPECT_EQ(status->via, "claude");
  // An empty state means still undecided; the same call answers "accepted" after the acceptance.
  EXPECT_EQ(status->state, "");
  EXPECT_TRUE(base::Is(app_.suggestions().SuggestionStatus("Shared/Plan", "0000", agent_).error(),
                       ErrNoSuchSuggestion));

  const std::string handle = Handle("Shared/Plan.md");
  // A commenter's grant lets the agent file suggestions but not decide them, not even its own.
  EXPECT_TRUE(
      base::Is(app_.suggestions().AcceptSuggestion(handle, thread, std::nullopt, agent_).error(),
               ErrNotPermitted));
  ASSERT_TRUE(app_.suggestions().AcceptSuggestion(handle, thread, std::nullopt, UICaller()).ok());
  EXPECT_EQ(Text("Shared/Plan.md"), "# Plan\n\n1st paragraph here\n\nsecond paragraph there\n");
  EXPECT_EQ(app_.suggestions().SuggestionStatus("Shared/Plan", thread, agent_)->state, "accepted");
  EXPECT_TRUE(base::Is(
      app_.suggestions().AcceptSuggestion(handle, thread, std::nullopt, UICaller()).error(),
      ErrAlreadyDecided));
  auto history = vault_.c().history().History("Shared/Plan.md");
  ASSERT_TRUE(history.ok());
  // The history entry made by the acceptance names the thread, which links the change back to its
  // suggestion.
  EXPECT_EQ(history->back().prov.proposal, thread);
  // The acceptance's change is credited to who proposed the text.
  auto drafted = app_.suggestions().DraftedBy("Shared/Plan.md", UICaller());
  ASSERT_TRUE(drafted.ok());
  ASSERT_EQ(drafted->size(), 1u);
  EXPECT_EQ(drafted->begin()->first.size(), 64u);
  EXPECT_EQ(drafted->begin()->second, vault_.c().comments().CommentAuthor(
                                          *vault_.c().notes().NoteIDForPath("Shared/Plan.md")));
}

// Takes five suggestions through the different decisions on one note: accepted by hunk, accepted
// as edited after a conflict, declined, withdrawn and revised.
TEST_F(Suggestions, HunksEditsConflictsAndTheOtherDecisions) {
  const std::string both = Suggest({{"first", "1st"}, {"second", "2nd"}});
  const std::string handle = Handle("Shared/Plan.md");
  // Hunks count from zero, so {1} takes "2nd" and leaves "first" in place.
  ASSERT_TRUE(
      app_.suggestions().AcceptSuggestion(handle, both, std::vector<int64_t>{1}, UICaller()).ok());
  EXPECT_EQ(Text("Shared/Plan.md"), "# Plan\n\nfirst paragraph here\n\n2nd paragraph there\n");

  const std::string late = Suggest({{"first paragraph", "opening paragraph"}});
  // The person changes the very words the suggestion is about.
  ASSERT_TRUE(app_.EditNote("Shared/Plan", Version("Shared/Plan.md"), {{"first", "the first"}},
                            vault_.Agent({{"Shared", "writer"}}))
                  .ok());
  EXPECT_TRUE(
      base::Is(app_.suggestions().AcceptSuggestion(handle, late, std::nullopt, UICaller()).error(),
               ErrSuggestionConflict));
  // The conflict decided nothing, so the suggestion can still be opened as a draft with its own
  // wording.
  auto draft = app_.suggestions().SuggestionAsDraft(handle, late, UICaller());
  ASSERT_TRUE(draft.ok());
  EXPECT_NE(draft->body.find("opening paragraph"), std::string::npos);
  // The draft, measured in its base, is merged with the person's change; the note stays.
  const std::string before = Text("Shared/Plan.md");
  auto preview = app_.suggestions().PreviewDraft(handle, draft->base, draft->body, UICaller());
  ASSERT_TRUE(preview.ok()) << preview.error().Text();
  EXPECT_NE(preview->body.find("opening"), std::string::npos);
  EXPECT_EQ(preview->now, before);
  EXPECT_EQ(Text("Shared/Plan.md"), before);
  // "ab" is no version the note has had. The call still succeeds, flags the missing base and
  // returns the current text.
  auto gone = app_.suggestions().PreviewDraft(handle, "ab", "x", UICaller());
  ASSERT_TRUE(gone.ok());
  EXPECT_TRUE(gone->base_gone);
  EXPECT_EQ(gone->now, Text("Shared/Plan.md"));

  const std::string version = Version("Shared/Plan.md");
  // The same thread that conflicted is settled here by a body the person wrote, which replaces the
  // note's text whole.
  ASSERT_TRUE(app_.suggestions()
                  .AcceptSuggestionEdited(handle, late, version, "# Plan\n\nmine\n", UICaller())
                  .ok());
  EXPECT_EQ(Text("Shared/Plan.md"), "# Plan\n\nmine\n");

  const std::string declined = Suggest({{"mine", "theirs"}});
  ASSERT_TRUE(app_.suggestions().DeclineSuggestion(handle, declined, UICaller()).ok());
  const std::string withdrawn = Suggest({{"mine", "ours"}});
  const std::string revised = Suggest({{"mine", "yours"}});
  ASSERT_TRUE(app_.suggestions().WithdrawSuggestion(handle, withdrawn, UICaller()).ok());
  // A withdrawn suggestion is closed to revision, although the version given is current.
  EXPECT_TRUE(
      base::Is(app_.suggestions()
                   .ReviseSuggestion(handle, withdrawn, Version("Shared/Plan.md"), "x", UICaller())
                   .error(),
               ErrAlreadyDecided));
  ASSERT_TRUE(app_.suggestions()
                  .ReviseSuggestion(handle, revised, Version("Shared/Plan.md"),
                                    "# Plan\n\nrevised\n", UICaller())
                  .ok());
  // The thread is still open, so it is the outdated version that is refused.
  EXPECT_TRUE(base::Is(app_.suggestions()
                           .ReviseSuggestion(handle, revised, "old", "# Plan\n\nx\n", UICaller())
                           .error(),
                       ErrMovedPast));
  // Declining, withdrawing and revising have all left the body alone.
  EXPECT_EQ(Text("Shared/Plan.md"), "# Plan\n\nmine\n");

  auto mine = app_.suggestions().SuggestionsForMe(UICaller());
  ASSERT_TRUE(mine.ok());
  // Of the five threads the revised one alone is undecided. The decided ones leave this list but
  // stay among the note's threads, hence 5 below.
  ASSERT_EQ(mine->size(), 1u);
  EXPECT_EQ((*mine)[0].thread, revised);
  auto threads = app_.NoteThreads(handle, UICaller());
  ASSERT_TRUE(threads.ok()) << threads.error().Text();
  EXPECT_EQ(threads->threads.size(), 5u);
}

TEST_F(Suggestions, AppendsOfHeldLinesFileNothing) {
  // The line is already in the note, so the call succeeds without a thread and nothing waits for a
  // decision.
  auto held =
      app_.suggestions().SuggestAppend("Shared/Plan", "", "second paragraph there", "", agent_);
  ASSERT_TRUE(held.ok());
  EXPECT_TRUE(held->unchanged);
  EXPECT_TRUE(app_.suggestions().SuggestionsForMe(UICaller())->empty());
  auto added = app_.suggestions().SuggestAppend("Shared/Plan", "Log", "- one\n", "", agent_);
  ASSERT_TRUE(added.ok()) << added.error().Text();
  const std::string handle = Handle("Shared/Plan.md");
  ASSERT_TRUE(
      app_.suggestions().AcceptSuggestion(handle, added->thread, std::nullopt, UICaller()).ok());
  // The missing heading is created as "## Log" with blank lines around it. The newline given after
  // "- one" is cut and the body ends in a single one.
  EXPECT_TRUE(Text("Shared/Plan.md").ends_with("there\n\n## Log\n\n- one\n"));
}

TEST_F(Suggestions, DraftsStayOnThisDevice) {
  // The nonzero time matters: a zero would be replaced on saving, and the equality check below
  // would fail.
  const SuggestDraft draft{"v", "body", "", true, 5};
  EXPECT_TRUE(
      base::Is(app_.suggestions().SaveSuggestDraft("Shared/None.md", UICaller(), draft).error(),
               reconcile::ErrUnknownHandle));
  // For a note that does not exist, saving is an error, while dropping and reading quietly find
  // nothing.
  EXPECT_TRUE(app_.suggestions().DropSuggestDraft("Shared/None.md", UICaller()).ok());
  EXPECT_FALSE(app_.suggestions().SuggestDraftOf("Shared/None.md", UICaller())->second);
  ASSERT_TRUE(app_.suggestions().SaveSuggestDraft("Shared/Plan.md", UICaller(), draft).ok());
  auto kept = app_.suggestions().SuggestDraftOf("Shared/Plan.md", UICaller());
  ASSERT_TRUE(kept.ok());
  EXPECT_TRUE(kept->second);
  EXPECT_EQ(kept->first, draft);
  // Reaching the note as a commenter is not enough to store a draft on this device.
  EXPECT_TRUE(base::Is(app_.suggestions().SaveSuggestDraft("Shared/Plan.md", agent_, draft).error(),
                       ErrNotPermitted));
  ASSERT_TRUE(app_.suggestions().DropSuggestDraft("Shared/Plan.md", UICaller()).ok());
  EXPECT_FALSE(app_.suggestions().SuggestDraftOf("Shared/Plan.md", UICaller())->second);
}

TEST_F(Suggestions, SuggestionsForMeNameOnlyReadableNotes) {
  Suggest({{"first", "1st"}});
  // The empty folder in the grant covers the whole vault, so this agent can reach Private where
  // agent_ cannot.
  Caller everywhere = vault_.Agent({{"", "commenter"}});
  ASSERT_TRUE(app_.suggestions()
                  .SuggestEdit("Private/Secret", Version("Private/Secret.md"), {}, everywhere,
                               "# Secret\n\nmore\n")
                  .ok());
  EXPECT_EQ(app_.suggestions().SuggestionsForMe(UICaller())->size(), 2u);
  // Both suggestions are open, but the one on Private/Secret.md is left out for agent_ rather than
  // failing the call.
  auto seen = app_.suggestions().SuggestionsForMe(agent_);
  ASSERT_TRUE(seen.ok());
  ASSERT_EQ(seen->size(), 1u);
  EXPECT_EQ((*seen)[0].rel, "Shared/Plan.md");
}

TEST_F(Suggestions, BatchesAnswerAtMost200AndAreDecidedInOneCall) {
  // 250 is chosen to exceed the 200 that one listing answers. The body keeps its "there"
  // throughout, since suggestions do not change it, so each edit finds its word.
  for (int i = 0; i < 250; ++i) {
    // Each suggestion is a change of the note: the next is measured in the version it made.
    auto w =
        app_.suggestions().SuggestEdit("Shared/Plan", Version("Shared/Plan.md"),
                                       {{"there", "t" + std::to_string(i)}}, agent_, "", "", "b1");
    ASSERT_TRUE(w.ok()) << w.error().Text();
  }
  auto items = app_.suggestions().Batch("b1", UICaller());
  ASSERT_TRUE(items.ok());
  EXPECT_EQ(items->size(), 200u);
  EXPECT_TRUE(app_.suggestions().Batch("", UICaller())->empty());
  EXPECT_TRUE(app_.suggestions().Batch("none", UICaller())->empty());
  EXPECT_TRUE(base::Is(app_.suggestions().Batch("b1", agent_).error(), ErrNotPermitted));

  // One pick over the limit. The call is refused as a whole, and the text check after it shows
  // that not even the first pick was applied.
  std::vector<BatchPick> too_many(201, BatchPick{"Shared/Plan.md", (*items)[0].thread, {}, false});
  EXPECT_TRUE(
      base::Is(app_.suggestions().DecideBatch(too_many, UICaller()).error(), ErrBatchTooLarge));
  EXPECT_EQ(Text("Shared/Plan.md"), kPlan);
  EXPECT_TRUE(app_.suggestions().DecideBatch({}, UICaller())->empty());

  // The last field declines when true, and then the hunks listed make no difference.
  const std::vector<BatchPick> picks = {
      {"Shared/Plan.md", (*items)[0].thread, {}, false},
      {"Shared/Plan.md", (*items)[1].thread, {}, false},  // its text was just changed
      {"Shared/Plan.md", (*items)[2].thread, std::vector<int64_t>{0}, true},
      {"Shared/Gone.md", (*items)[3].thread, {}, false},
  };
  // Each pick gets its own outcome in the order given, and a failed one does not stop those after
  // it. The first turns "there" into "t0", so the second, which replaces the same word, conflicts.
  auto outcomes = app_.suggestions().DecideBatch(picks, UICaller());
  ASSERT_TRUE(outcomes.ok());
  ASSERT_EQ(outcomes->size(), 4u);
  EXPECT_EQ((*outcomes)[0].result, "accepted");
  EXPECT_EQ((*outcomes)[1].result, "conflict");
  EXPECT_EQ((*outcomes)[2].result, "declined");
  // The note does not exist. That is reported in this pick's outcome with an error text, while the
  // call itself succeeds.
  EXPECT_EQ((*outcomes)[3].result, "error");
  EXPECT_FALSE((*outcomes)[3].error.empty());
  EXPECT_EQ(Text("Shared/Plan.md"), "# Plan\n\nfirst paragraph here\n\nsecond paragraph t0\n");
}

// Stands in for an assistant: it cites each of two fixed notes that the `may` callback allows, and
// refuses when none is allowed. The citations thus show what App lets the caller read.
class FakeAsker final : public Asker {
 public:
  base::Result<Answer> AskForAgent(std::string_view,
                                   const std::function<bool(const std::string&)>& may) override {
    Answer answer;
    for (const char* path : {"Shared/Plan.md", "Private/Secret.md"}) {
      if (may(path)) answer.cited.push_back({path, ""});
    }
    answer.refused = answer.cited.empty();
    return answer;
  }
};

TEST_F(Suggestions, TheAssistantAnswersFromReadableNotesOnly) {
  EXPECT_TRUE(base::Is(app_.Ask("what?", agent_).error(), ErrNoAssistant));
  FakeAsker asker;
  vault_.shell().SetAssistant(&asker);
  // A question of nothing but white space is turned down before the assistant is asked.
  EXPECT_TRUE(base::Is(app_.Ask("  \n", agent_).error(), ErrAskAQuestion));
  auto answer = app_.Ask("what is planned?", agent_);
  ASSERT_TRUE(answer.ok());
  ASSERT_EQ(answer->cited.size(), 1u);
  EXPECT_EQ(answer->cited[0].path, "Shared/Plan.md");
  Caller expired = agent_;
  // An expiry long past. The blank question that follows shows the order of checks: the grant is
  // judged first, so the error is ErrGrantExpired and not ErrAskAQuestion.
  expired.grant.expires = 1;
  EXPECT_TRUE(base::Is(app_.Ask("  ", expired).error(), ErrGrantExpired));
  // The shell keeps a bare pointer, and `asker` is destroyed at the end of this test, before the
  // fixture's shell.
  vault_.shell().SetAssistant(nullptr);
}

}  // namespace
}  // namespace tavry::app
