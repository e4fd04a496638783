// Link fixes, unlinked mentions, task edits and carrying tasks through the method table, over
// real vault folders.
#include <gtest/gtest.h>

#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using appshell::Json;
using testing::MethodTableTest;

// Edited notes get their id written at the top of the file; the tests look at what follows it.
using LinkAndTaskMethodsTest = MethodTableTest;

// Runs the link methods in sequence over one vault, so each check relies on the text the step
// before it left in the notes.
TEST_F(LinkAndTaskMethodsTest, LinksAndMentionsAreFixedInTheSourceNote) {
  // Index.md links to Plan twice, once with a heading and once without, so a repoint that touched
  // both would show. Log.md names the project in lower case, which must still count as a mention.
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n\n## Goals\ngrow\n"},
                                    {"Index.md", "see [[Plan#Goals]] and [[Plan]]\n"},
                                    {"Work/Project Alpha.md", "# Project Alpha\n"},
                                    {"Log.md", "# Log\n\nspoke of project alpha today\n"}}));
  // The arguments are the note holding the link, the note it points to, the old heading and the
  // new one. True says the note was changed.
  EXPECT_EQ(Ok("RepointLink", {"Index.md", "Plan.md", "Goals", "Aims"}), true);
  EXPECT_TRUE(FileText("Index.md").ends_with("see [[Plan#Aims]] and [[Plan]]\n"))
      << FileText("Index.md");
  // The first call turned the Goals link into Aims, so the same call now finds nothing to change
  // and answers false. Only a missing source note is an error.
  EXPECT_EQ(Ok("RepointLink", {"Index.md", "Plan.md", "Goals", "Aims"}), false);
  auto gone = Call("RepointLink", {"Nope.md", "Plan.md", "a", "b"});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().Text(), "Nope.md: file does not exist");

  Json refs = Ok("UnlinkedReferences", {"Work/Project Alpha.md"});
  ASSERT_EQ(refs.size(), 1u) << refs.dump();
  EXPECT_EQ(refs[0]["relPath"], "Log.md");
  // The ordinal and line read here go back to LinkUnlinkedReference below, which uses the line to
  // see whether the note still says what the page saw.
  const Json mention = refs[0]["mentions"][0];
  EXPECT_EQ(mention["line"], "spoke of project alpha today");

  // A line that changed since the page read it is left alone; the target is named without its
  // extension, as the page may send it.
  EXPECT_EQ(Ok("LinkUnlinkedReference", {"Log.md", "Work/Project Alpha", 0, "stale line"}), false);
  // Here the source note comes without its extension too. The link replaces the words "project
  // alpha" and is written from the target's path, so the folder and the capitals of the file name
  // appear in it.
  EXPECT_EQ(Ok("LinkUnlinkedReference",
               {"Log", "Work/Project Alpha", mention["ordinal"], mention["line"]}),
            true);
  EXPECT_TRUE(FileText("Log.md").ends_with("# Log\n\nspoke of [[Work › Project Alpha]] today\n"))
      << FileText("Log.md");
  EXPECT_TRUE(Ok("RelatedNotes", {"Plan.md"}).is_array());

  // One method sets the switch and another reads it, so going through both values shows that the
  // setting arrives and is not just a constant answer.
  Ok("SetUnlinkedMentions", {false});
  EXPECT_EQ(Ok("UnlinkedMentions", Json::array()), false);
  Ok("SetUnlinkedMentions", {true});
  EXPECT_EQ(Ok("UnlinkedMentions", Json::array()), true);
}

TEST_F(LinkAndTaskMethodsTest, TaskEditsAndCarryingIntoToday) {
  // The day under test is the 19th. Around it lie an earlier note with an open and a done task, an
  // earlier one with nothing open, and a later one with an open task.
  ASSERT_NO_FATAL_FAILURE(
      OpenWith({{"Work.md", "- [ ] call Ann\n- [ ] write\n"},
                {"Daily Notes/2026-12-17.md", "- [ ] old task\n- [x] done task\n"},
                {"Daily Notes/2026-12-18.md", "- [x] all done\n"},
                {"Daily Notes/2026-12-19.md", "- [ ] old task\n"},
                {"Daily Notes/2026-12-20.md", "- [ ] later\n"}}));
  // A task is named by its index in the note, from 0, together with the text the page last read
  // there.
  Ok("SetTaskChecked", {"Work.md", 0, "call Ann", true});
  Ok("SetTaskText", {"Work.md", 1, "write", "write the plan"});
  EXPECT_TRUE(FileText("Work.md").ends_with("- [x] call Ann\n- [ ] write the plan\n"))
      << FileText("Work.md");
  // Task 1 now reads "write the plan", so the old text "write" no longer matches. The attribute
  // edit that follows has to pass the new text.
  auto stale = Call("SetTaskText", {"Work.md", 1, "write", "again"});
  EXPECT_FALSE(stale.ok()) << "a task whose text changed since the page read it is not edited";
  Ok("SetTaskAttr", {"Work.md", 1, "write the plan", "due", "2026-12-24"});
  EXPECT_NE(FileText("Work.md").find("2026-12-24"), std::string::npos) << FileText("Work.md");
  auto none = Call("SetTaskChecked", {"None.md", 0, "x", true});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(), "reconcile: no document for path");

  // Only earlier daily notes with an open task are offered; the later one is not.
  Json offered = Ok("CarryCandidates", {"2026-12-19"});
  // The 18th has no open task, the 19th is the day itself and the 20th is later, which leaves the
  // 17th.
  ASSERT_EQ(offered.size(), 1u) << offered.dump();
  EXPECT_EQ(offered[0]["rel"], "Daily Notes/2026-12-17.md");
  EXPECT_EQ(offered[0]["date"], "2026-12-17");
  ASSERT_EQ(offered[0]["tasks"].size(), 1u);
  Json task = offered[0]["tasks"][0];
  EXPECT_EQ(task["text"], "old task");

  // A candidate gives the note's path once, beside its list of tasks, while CarryTasks takes it
  // inside each task, so it is copied in first.
  task["rel"] = offered[0]["rel"];
  // The answer counts the tasks: 1 here, though the note of the 19th already held a task with the
  // same text.
  EXPECT_EQ(Ok("CarryTasks", Json::array({"2026-12-19", Json::array({task})})), 1);
  EXPECT_TRUE(FileText("Daily Notes/2026-12-17.md").ends_with("- [x] done task\n"))
      << FileText("Daily Notes/2026-12-17.md");
  // The note of the 17th exists and that of the 25th does not, so the error concerns the day
  // carried into: CarryTasks does not make a missing day's note.
  auto missing = Call("CarryTasks", Json::array({"2026-12-25", Json::array({task})}));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().Text(), "reconcile: no document for path");
  // The task list is empty, yet the call still fails: the day is checked even when there is
  // nothing to carry.
  auto hostile = Call("CarryTasks", Json::array({"../../x", Json::array()}));
  ASSERT_FALSE(hostile.ok());
  EXPECT_TRUE(hostile.error().Text().starts_with("not a path in this vault"))
      << hostile.error().Text();
}

TEST_F(LinkAndTaskMethodsTest, WithoutHistory) {
  ASSERT_NO_FATAL_FAILURE(OpenWithoutHistory({{"Work.md", "- [ ] call\n"}}));
  // The wording depends on the method: task edits and carrying say the vault is still opening, the
  // two link methods that it is not ready.
  struct Case {
    const char* method;
    Json args;
    std::string error;
  } cases[] = {
      {"SetTaskChecked",
       {"Work.md", 0, "call", true},
       "the vault is still opening; try again in a moment"},
      {"CarryTasks", Json::array({"2026-12-19", Json::array()}),
       "the vault is still opening; try again in a moment"},
      {"RepointLink", {"Work.md", "Work.md", "a", "b"}, "the vault is not ready yet"},
      {"LinkUnlinkedReference", {"Work.md", "Work.md", 0, "x"}, "the vault is not ready yet"},
  };
  for (const Case& c : cases) {
    auto r = Call(c.method, c.args);
    ASSERT_FALSE(r.ok()) << c.method;
    EXPECT_EQ(r.error().Text(), c.error) << c.method;
  }
  // Listing the candidates is no error without history. It answers null, which differs from the
  // array given once history is open.
  EXPECT_TRUE(Ok("CarryCandidates", {"2026-12-19"}).is_null());
}

}  // namespace
}  // namespace tavry
