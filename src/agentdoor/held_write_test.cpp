// Held writes over a real vault folder: edits and appends become suggestions of the run's batch,
// other writes are refused naming the tool, and the note on disk never changes.
#include "agentdoor/held_write.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/agent_test_util.h"
#include "app/app_suggestions.h"

namespace tavry::agentdoor {
namespace {

using app::UICaller;

// Each test gets its own vault folder with two notes in Inbox. `app_` works over the vault's
// shell, so `vault_` has to be declared before it.
class HeldWriteTest : public ::testing::Test {
 protected:
  HeldWriteTest()
      : vault_({{"Inbox/A.md", "# A\n\nalpha beta\n"}, {"Inbox/B.md", "# B\n\ngamma\n"}}),
        app_(vault_.shell()) {
    // The agent may write in Inbox. The refusals of create_note and trash_note do not depend on
    // that role, as HeldWrite returns them before it calls the app.
    agent_ = vault_.Agent({{"Inbox", "writer"}});
    agent_.run = kRun;
  }

  struct Ran {
    ToolResult out;
    std::string error;
  };
  // Keeps the output next to the error, so a test can also look at what a failed call left in it;
  // an empty error means success. The 25 is the count that the expected messages repeat.
  Ran Held(std::string_view tool, const Args& args) {
    Ran ran;
    auto done = HeldWrite(tool, Call{app_, agent_}, args, kRun, 25, ran.out);
    if (!done.ok()) ran.error = done.error().Text();
    return ran;
  }
  // Reads as the user and not as the agent, so the agent's grant has no part in what the checks
  // see.
  app::Versioned Read(const std::string& path) { return app_.ReadNoteAt(path, UICaller()).value(); }

  static constexpr std::string_view kRun = "r_0123456789ab";
  app::AgentVault vault_;
  app::App app_;
  app::Caller agent_;
};

TEST_F(HeldWriteTest, EditsAndAppendsBecomeSuggestionsOfTheRunsBatch) {
  app::Versioned a = Read("Inbox/A.md");
  // The spaces around the path are trimmed by HeldWrite, and the answer names the plain path.
  Ran edit = Held("edit_note", {{"note", " Inbox/A.md "},
                                {"version", a.version},
                                {"edits", {{{"old", "alpha"}, {"new", "omega"}}}}});
  ASSERT_EQ(edit.error, "");
  EXPECT_EQ(edit.out.data["held"], true);
  EXPECT_EQ(edit.out.data["path"], "Inbox/A.md");
  EXPECT_EQ(edit.out.data["message"],
            "this run has changed 25 notes, so this change is a suggestion a person reviews");
  EXPECT_EQ(Read("Inbox/A.md").body, a.body) << "a held edit writes nothing";
  ASSERT_EQ(edit.out.written.size(), 1u);
  EXPECT_EQ(edit.out.written[0].kind, "suggestion");
  // The thread is reported twice, in the answer for the agent and in `threads`, and both have to
  // be the same id.
  EXPECT_THAT(edit.out.threads, testing::ElementsAre(edit.out.data["suggestion"]));

  // Inbox/B.md has no "Log" heading, and the append still becomes a suggestion.
  Ran append = Held("append_to_note", {{"note", "Inbox/B.md"}, {"heading", "Log"}, {"text", "x"}});
  ASSERT_EQ(append.error, "");
  for (const Ran* ran : {&edit, &append}) {
    std::string note = ran->out.data["path"], thread = ran->out.data["suggestion"];
    // The batch is read back from the app, which shows that the run id was stored with the
    // suggestion and not merely accepted.
    auto view = app_.suggestions().SuggestionStatus(note, thread, UICaller());
    ASSERT_TRUE(view.ok()) << view.error().Text();
    EXPECT_EQ(view->batch, kRun);
  }

  // The note still says "alpha beta" because the edit to "omega" above is only a suggestion. The
  // append therefore finds its text already there, and the answer is the plain unchanged one.
  Ran already = Held("append_to_note", {{"note", "Inbox/A.md"}, {"text", "alpha beta"}});
  ASSERT_EQ(already.error, "");
  EXPECT_EQ(already.out.data["unchanged"], "the note already says this; nothing was written");
  EXPECT_FALSE(already.out.data.contains("held"));
}

TEST_F(HeldWriteTest, OtherWritesAndStaleEditsAreRefusedInTheAgentsWords) {
  EXPECT_EQ(Held("create_note", {{"folder", "Inbox"}, {"title", "New"}}).error,
            "this run has changed 25 notes and is held: a person reviews its changes in Tavry "
            "before it may create note; edits and appends are made suggestions meanwhile");
  EXPECT_THAT(Held("trash_note", {{"note", "Inbox/A.md"}}).error,
              testing::HasSubstr("before it may trash note;"));
  // No version is given, and that is refused like an outdated one; the message names the current
  // version, which the agent can use to try again.
  Ran stale =
      Held("edit_note", {{"note", "Inbox/A.md"}, {"edits", {{{"old", "a"}, {"new", "b"}}}}});
  EXPECT_THAT(stale.error, testing::StartsWith("the note changed since that version; it is now at "
                                               "version "));
  // A text in place of the list fails while the arguments are read, before any suggestion is asked
  // for.
  EXPECT_EQ(Held("edit_note", {{"note", "Inbox/A.md"}, {"edits", "x"}}).error,
            "edits must be a list of {old, new}");
  // The refused edit returned before Wrote was called, so nothing is recorded as written.
  EXPECT_TRUE(stale.out.written.empty());
}

}  // namespace
}  // namespace tavry::agentdoor
