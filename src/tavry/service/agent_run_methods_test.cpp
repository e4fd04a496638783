/*
 * Checks how an agent's run is listed, read note by note and reverted, using real files in a test
 * vault. SetUp lets one connection make five writes under one label, and the tests then call the
 * page's methods on that single run and compare answers, file texts and events. The writes build
 * on each other, so their order matters, and they touch only four notes because one is both moved
 * and renamed.
 */
#include "tavry/service/agents/agent_door_test_util.h"

namespace tavry::testing {
namespace {

using appshell::Json;

class AgentRunMethods : public AgentDoorTest {
 protected:
  // One labelled run that creates, edits, moves and renames, and trashes.
  void SetUp() override {
    // The base fixture comes first, since Connect and the writes below need its door and vault.
    AgentDoorTest::SetUp();
    // Writer on "" covers the whole vault, and the trash option is turned on for the trash_note
    // call at the end.
    a_ = Connect({{"", "writer"}}, "Claude", /*trash=*/true);
    id_ = a_.connection.id;
    Write("create_note", {{"folder", "Work"}, {"title", "New"}, {"text", "fresh\n"}});
    // An edit names the version it was made from, so that is read just before the call.
    Write("edit_note", {{"note", "Work/Plan.md"},
                        {"version", Version(a_.token, "Work/Plan.md")},
                        {"edits", {{{"old", "ship it"}, {"new", "ship it now"}}}}});
    Write("move_note", {{"note", "Ref/Guide.md"}, {"folder", "Work"}});
    // The note is named by its new place because the move above has already happened. Both calls
    // concern one note and give one entry in the run.
    Write("rename_note", {{"note", "Work/Guide.md"}, {"title", "Handbook"}});
    Write("trash_note", {{"note", "Private/x.md"}});
  }
  void Write(const std::string& tool, agentdoor::Args args) {
    // The shared label "tidy" goes with each write, and the tests expect all of them in one run.
    auto done = As(a_.token, tool, std::move(args), "tidy");
    ASSERT_TRUE(done.ok()) << tool << ": " << done.error().Text();
  }
  Json Runs() { return Ok("AgentRuns", Json::array({id_})); }
  // The file's text after the id the engine stamps on it.
  std::string Body(const std::string& rel) {
    std::string text = FileText(rel);
    if (!text.starts_with("---\nid: ")) return text;
    // The search starts at 4 to pass the opening "---\n", and the closing mark "\n---\n" is 5
    // characters long. In "---\nid: x\n---\n\n# Plan" it is found at 9, the text after it starts
    // at 14, and skipping the blank line gives 15.
    size_t end = text.find("\n---\n", 4);
    return end == std::string::npos ? text : text.substr(text.find_first_not_of('\n', end + 5));
  }
  std::string NoteID(const std::string& path) {
    // The list is held in a variable because the loop walks a reference into it; looping over
    // Runs()[0]["notes"] directly could leave that reference to a destroyed temporary.
    const Json runs = Runs();
    for (const Json& n : runs[0]["notes"]) {
      if (n["path"] == path) return n["id"];
    }
    ADD_FAILURE() << "no note " << path << " in the run " << runs;
    return "";
  }

  agentdoor::Added a_;
  std::string id_;
};

TEST_F(AgentRunMethods, ARunIsCountedAndItsNotesReadBeforeAndAfter) {
  Json runs = Runs();
  ASSERT_EQ(runs.size(), 1u) << runs;
  EXPECT_EQ(runs[0]["label"], "tidy");
  EXPECT_EQ(runs[0]["created"], 1);
  // Plan.md was edited and Guide.md moved and renamed. The second counts once, so five writes give
  // four notes.
  EXPECT_EQ(runs[0]["changed"], 2);
  EXPECT_EQ(runs[0]["trashed"], 1);
  EXPECT_FALSE(runs[0].contains("reverted"));
  EXPECT_EQ(runs[0]["notes"].size(), 4u);

  const std::string run = runs[0]["id"];
  Json plan = Ok("AgentRunNote", Json::array({id_, run, NoteID("Work/Plan.md")}));
  EXPECT_EQ(plan["path"], "Work/Plan.md");
  // The line end is part of the search, so "ship it now" cannot pass for the old text.
  EXPECT_NE(plan["before"].get<std::string>().find("ship it\n"), std::string::npos) << plan;
  EXPECT_NE(plan["after"].get<std::string>().find("ship it now"), std::string::npos) << plan;

  Connect({{"Work", "reader"}}, "Idle");
  // The connection listed first here is the new one, which has written nothing. It has an empty
  // list of runs, not an error.
  EXPECT_EQ(Ok("AgentRuns", Json::array({door_->store().List()[0].id})), Json::array());
  // The first two ids and "../agents" fail on their form, as capitals are not accepted either.
  // "0123456789abcdef" has the right form and is refused only when the store does not know it. All
  // give the same error.
  struct Case {
    std::string method;
    Json args;
    std::string error;
  } cases[] = {
      {"AgentRuns", Json::array({"../../etc/x"}), "agentdoor: no such connection"},
      {"AgentRuns", Json::array({"0123456789ABCDEF"}), "agentdoor: no such connection"},
      {"AgentRunNote", Json::array({"0123456789abcdef", run, "x"}),
       "agentdoor: no such connection"},
      {"RevertAgentRun", Json::array({"../agents", run, ""}), "agentdoor: no such connection"},
      {"AgentRunNote", Json::array({id_, "r_000000000000", "x"}), "that run is no longer kept"},
      {"AgentRunNote", Json::array({id_, run, "00"}), "that note is not in the run"},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.method, c.args), c.error) << c.args;
  // A note that is not in the run is an error when read, but a revert of it simply has nothing to
  // do.
  EXPECT_EQ(Ok("RevertAgentRun", Json::array({id_, run, "00"})), Json::array());
  // No page text named a file: the run folder holds the one connection's runs alone.
  std::vector<std::string> files;
  for (const auto& f : fs::directory_iterator(root_ / "config" / "tavry" / "agents-runs")) {
    files.push_back(f.path().filename().string());
  }
  EXPECT_EQ(files, std::vector<std::string>{id_ + ".json"});
}

TEST_F(AgentRunMethods, RevertingTheWholeRunPutsEachNoteBackAsThePerson) {
  const std::string run = Runs()[0]["id"];
  // The person wrote over the agent's line afterwards: that change stays.
  ASSERT_TRUE(SaveNoteText(*Svc().Rt({1}), "Work/Plan.md", "# Plan\n\nship it later\n").ok());
  (void)C().Settle();
  // Cleared so that the count of one below belongs to the revert alone.
  events_.Clear();
  Json out = Ok("RevertAgentRun", Json::array({id_, run, ""}));
  ASSERT_EQ(out.size(), 4u) << out;
  // Last written first.
  EXPECT_EQ(out[0], (Json{{"path", "Private/x.md"}, {"result", "restored"}}));
  // Undoing the move and the rename together brings the note back under its first path, which is
  // also the path reported.
  EXPECT_EQ(out[1], (Json{{"path", "Ref/Guide.md"}, {"result", "reverted"}}));
  EXPECT_EQ(out[2]["path"], "Work/Plan.md");
  EXPECT_EQ(out[2]["result"], "partly");
  // The one change the person wrote over is left out and counted, which makes the result "partly"
  // rather than an error.
  EXPECT_EQ(out[2]["skipped"], 1);
  // A note the run created has no earlier text, so reverting it means putting it in the trash.
  EXPECT_EQ(out[3], (Json{{"path", "Work/New.md"}, {"result", "trashed"}}));
  EXPECT_EQ(Body("Ref/Guide.md"), "# Guide\n\nread me\n");
  EXPECT_EQ(Body("Private/x.md"), "secret\n");
  EXPECT_EQ(Body("Work/Plan.md"), "# Plan\n\nship it later\n");
  EXPECT_FALSE(fs::exists(fs::path(root_dir_) / "Work" / "New.md"));
  EXPECT_GT(Runs()[0]["reverted"].get<int64_t>(), 0);
  EXPECT_EQ(events_.Count("agents:changed"), 1);

  // Again: nothing moves, and the change the person wrote over still stays.
  Json again = Ok("RevertAgentRun", Json::array({id_, run, ""}));
  ASSERT_EQ(again.size(), 4u);
  EXPECT_EQ(again[0]["result"], "unchanged");
  EXPECT_EQ(again[1]["path"], "Ref/Guide.md");
  // The change that was skipped still cannot be undone, so Plan.md is "partly" again and not
  // "unchanged".
  EXPECT_EQ(again[2]["result"], "partly");
  EXPECT_EQ(again[3]["result"], "unchanged");
  EXPECT_EQ(Body("Ref/Guide.md"), "# Guide\n\nread me\n");
  EXPECT_EQ(Body("Work/Plan.md"), "# Plan\n\nship it later\n");
}

TEST_F(AgentRunMethods, RevertingOneNoteLeavesTheRunUnmarked) {
  const std::string run = Runs()[0]["id"];
  Json out = Ok("RevertAgentRun", Json::array({id_, run, NoteID("Work/Plan.md")}));
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (Json{{"path", "Work/Plan.md"}, {"result", "reverted"}}));
  EXPECT_EQ(Body("Work/Plan.md"), "# Plan\n\nship it\n");
  // Only a revert of the whole run marks it, so the rest can still be reverted and the run does
  // not look finished.
  EXPECT_FALSE(Runs()[0].contains("reverted"));
  EXPECT_TRUE(fs::exists(fs::path(root_dir_) / "Work" / "New.md"));
}

// Putting a changed note's text back and bringing a trashed one back are both writes by the
// person, refused where the person only reads.
TEST_F(AgentRunMethods, ARevertNeedsThePersonsRightToWriteTheNote) {
  const std::string run = Runs()[0]["id"];
  struct Row {
    const char* folder;
    const char* path;
  } rows[] = {{"Work", "Work/Plan.md"}, {"Private", "Private/x.md"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    SetRoles roles(C());
    roles.Set(row.folder, "reader");
    door_->SetRightsForTesting(&roles);
    Json out = Ok("RevertAgentRun", Json::array({id_, run, NoteID(row.path)}));
    // The door holds a pointer to `roles`, which ends with this turn of the loop, so it is taken
    // back first. The next NoteID call then also runs without the test's rights.
    door_->SetRightsForTesting(nullptr);
    ASSERT_EQ(out.size(), 1u);
    // A refusal is reported for the note inside a successful answer; the call itself does not
    // fail.
    EXPECT_EQ(out[0]["result"], "error");
    EXPECT_EQ(out[0]["error"], app::ErrNotPermitted.Text());
  }
  // Neither refused revert touched the vault: Plan.md keeps the agent's text and x.md is still in
  // the trash.
  EXPECT_EQ(Body("Work/Plan.md"), "# Plan\n\nship it now\n");
  EXPECT_FALSE(fs::exists(fs::path(root_dir_) / "Private" / "x.md"));
}

}  // namespace
}  // namespace tavry::testing
