// The tools over a real vault folder, through an agent whose grant reads Work, comments at Team,
// writes in Inbox and has nothing at Private.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "agentdoor/args.h"
#include "agentdoor/tools_test_util.h"
#include "app/app_suggestions.h"
#include "base/utf8.h"
#include "canvas/board_text.h"

namespace tavry::agentdoor {
namespace {

using app::Caller;
using app::UICaller;

// A whiteboard is an SVG file. The reading test expects the words of its text element back, not
// this markup.
constexpr char kBoard[] =
    "<svg><title>Board</title><text data-v-id=\"a\" x=\"1\" y=\"2\">Ship the launch plan</text>"
    "</svg>\n";

// Gives every folder the same four notes, so that one row of the grant test can run against all of
// them. R, M and T are there to be renamed, moved and trashed, which leaves A in place for the
// other rows. The words alpha and beta stand once in each of these notes, as an edit needs its old
// text to be unique.
std::vector<std::pair<std::string, std::string>> Files() {
  std::vector<std::pair<std::string, std::string>> files;
  for (const char* folder : {"Work", "Team", "Inbox", "Private"}) {
    for (const char* name : {"A", "R", "M", "T"}) {
      files.push_back({std::string(folder) + "/" + name + ".md",
                       std::string("# ") + name + "\n\nalpha beta in " + folder + "\n"});
    }
  }
  files.push_back({"Inbox/Board.svg", kBoard});
  // Makes Inbox/Sub exist as a folder that a note can be moved into.
  files.push_back({"Inbox/Sub/Keep.md", "# Keep\n"});
  files.push_back({"Templates/Daily.md", "# Daily\n"});
  return files;
}

// A fresh vault, app and agent for each test. Calls under test go through Run() as the agent,
// while Version() and Body() read as the UI caller, so a test can look at notes that the agent
// itself may not see.
class Tools : public ::testing::Test {
 protected:
  Tools() : vault_(Files()), app_(vault_.shell()) {
    (void)vault_.v().settings().UpdateSettings(
        [](vault::Settings& s) { s.templates_folder = "Templates"; });
    agent_ = vault_.Agent({{"Work", "reader"}, {"Team", "commenter"}, {"Inbox", "writer"}});
    // Writing in Inbox is not enough for trash_note; the grant has to carry this flag too.
    agent_.grant.trash = true;
  }

  Ran Run(std::string_view tool, const Args& args) { return RunTool(app_, agent_, tool, args); }
  // Gives an empty version for a note that cannot be read, so rows on a missing note can still
  // build their arguments.
  std::string Version(const std::string& path) {
    auto read = app_.ReadNoteAt(path, UICaller());
    return read.ok() ? read->version : "";
  }
  std::string Body(const std::string& path) {
    auto read = app_.ReadNoteAt(path, UICaller());
    // On failure the error text comes back in place of the body, so a failed comparison prints the
    // reason.
    return read.ok() ? read->body : read.error().Text();
  }

  // Declared before app_, which is built from this vault's shell; members are constructed in order
  // of declaration and destroyed in reverse.
  app::AgentVault vault_;
  app::App app_;
  Caller agent_;
};

// A successful run has an empty error, so success and failure can share one expected string.
constexpr char kOk[] = "";
constexpr char kMayNot[] = "this connection may not do that here";
const std::string kNotFound = ErrNotFound.Text();

// Each tool on a note of each folder and on a missing note: the answer, or the exact error.
TEST_F(Tools, EachToolAtEachFolderAnswersAsTheGrantSays) {
  struct Row {
    const char* tool;
    const char* name;  // the note of the folder the row works on
    // Called just before its row runs at a folder, not when the table is built, so that Version()
    // picks up what earlier rows have written.
    std::function<Args(const std::string& folder, const std::string& path)> args;
    std::vector<std::string> want;  // Work, Team, Inbox, Private, missing
  };
  auto note = [](const std::string&, const std::string& p) { return Args{{"note", p}}; };
  // The rows run in order on one vault, and their writes add up. Private and the missing folder
  // must give the same answer in every row, so that an agent cannot find out which notes exist out
  // of its reach. Work shows the other refusal: a note it may read but not write is refused
  // openly.
  const std::vector<Row> rows = {
      {"read_note", "A", note, {kOk, kOk, kOk, kNotFound, kNotFound}},
      {"note_graph", "A", note, {kOk, kOk, kOk, kNotFound, kNotFound}},
      {"note_history", "A", note, {kOk, kOk, kOk, kNotFound, kNotFound}},
      {"add_comment",
       "A",
       [](auto&, auto& p) {
         return Args{{"note", p}, {"text", "Looks right."}};
       },
       {kMayNot, kOk, kOk, kNotFound, kNotFound}},
      {"propose_edit",
       "A",
       [this](auto&, auto& p) {
         // propose_edit can cover several notes, so its errors start with the path of the one that
         // failed, even when there is only one. Filing a suggestion leaves the note's text as it
         // was.
         return Args{{"note", p},
                     {"version", Version(p)},
                     {"edits", {{{"old", "alpha"}, {"new", "gamma"}}}}};
       },
       {"Work/A.md: " + std::string(kMayNot), kOk, kOk, "Private/A.md: " + kNotFound,
        "Nowhere/A.md: " + kNotFound}},
      {"proposal_status",
       "A",
       [](auto&, auto& p) {
         // No suggestion was filed under this id. Work still answers that the connection may not
         // do that, which shows that the role is checked before the suggestion is looked up.
         return Args{{"note", p}, {"suggestion", "0000000000000000"}};
       },
       {kMayNot, "no such suggestion on that note", "no such suggestion on that note", kNotFound,
        kNotFound}},
      {"set_property",
       "A",
       [](auto&, auto& p) {
         return Args{{"note", p}, {"name", "status"}, {"value", "done"}};
       },
       {kMayNot, kMayNot, kOk, kNotFound, kNotFound}},
      {"remove_property",
       "A",
       [](auto&, auto& p) {
         // Inbox/A.md has this property because the row before has just set it.
         return Args{{"note", p}, {"name", "status"}};
       },
       {kMayNot, kMayNot, kOk, kNotFound, kNotFound}},
      {"edit_note",
       "A",
       [this](auto&, auto& p) {
         // Replaces beta and leaves alpha alone, which the check at the end of the test relies on.
         return Args{{"note", p},
                     {"version", Version(p)},
                     {"edits", {{{"old", "beta"}, {"new", "delta"}}}}};
       },
       {kMayNot, kMayNot, kOk, kNotFound, kNotFound}},
      {"append_to_note",
       "A",
       [](auto&, auto& p) {
         return Args{{"note", p}, {"text", "- one more"}};
       },
       {kMayNot, kMayNot, kOk, kNotFound, kNotFound}},
      {"rename_note",
       "R",
       [](auto&, auto& p) {
         return Args{{"note", p}, {"title", "Renamed"}};
       },
       {kMayNot, kMayNot, kOk, kNotFound, kNotFound}},
      {"move_note",
       "M",
       [](auto&, auto& p) {
         // The slashes at both ends are accepted. The target is writable for this agent, so the
         // refusals at Work and Team come from where the note lies now.
         return Args{{"note", p}, {"folder", "/Inbox/Sub/"}};
       },
       {kMayNot, kMayNot, kOk, kNotFound, kNotFound}},
      {"trash_note", "T", note, {kMayNot, kMayNot, kOk, kNotFound, kNotFound}},
  };
  const std::vector<std::string> folders = {"Work", "Team", "Inbox", "Private", "Nowhere"};
  for (const Row& row : rows) {
    for (size_t i = 0; i < folders.size(); ++i) {
      std::string path = folders[i] + "/" + row.name + ".md";
      Ran ran = Run(row.tool, row.args(folders[i], path));
      // Compares the error in every case, so a call that unexpectedly succeeds fails the test as
      // well.
      EXPECT_EQ(ran.error, row.want[i]) << row.tool << " at " << path;
      if (ran.ok()) {
        EXPECT_TRUE(ran.result.data.is_object()) << row.tool;
        // note_graph is let off because the test notes do not link to one another, so it may have
        // no other note to name.
        if (row.tool != std::string("note_graph")) {
          EXPECT_FALSE(ran.result.notes.empty()) << row.tool;
        }
      }
    }
  }
  // Writes that name folders.
  auto create = [&](const char* folder) {
    // A folder out of reach answers kMayNot here, unlike a note out of reach, which is reported as
    // not found.
    return Run("create_note", {{"folder", folder}, {"title", "Fresh"}}).error;
  };
  EXPECT_EQ(create("Inbox"), kOk);
  EXPECT_EQ(create("Work"), kMayNot);
  EXPECT_EQ(create("Private"), kMayNot);
  // Moving needs the right to write at both ends: the note lies in Inbox, but the target may only
  // be read.
  EXPECT_EQ(Run("move_note", {{"note", "Inbox/A.md"}, {"folder", "Work"}}).error, kMayNot);
  // The templates folder has its own refusal, apart from the one for missing rights.
  EXPECT_EQ(Run("move_note", {{"note", "Inbox/A.md"}, {"folder", "Templates"}}).error,
            "the templates folder is not written by agents");
  // Finding "alpha delta" shows three things at once: edit_note wrote its change, the suggestion
  // to turn alpha into gamma did not touch the note, and the two refused moves left it where it
  // was.
  EXPECT_EQ(Body("Inbox/A.md").find("alpha delta in Inbox") != std::string::npos, true)
      << Body("Inbox/A.md");
}

TEST_F(Tools, ReadsWithoutANoteNameOnlyWhatTheGrantReaches) {
  Ran list = Run("list_notes", Args::object());
  ASSERT_TRUE(list.ok()) << list.error;
  std::string listed = list.result.data.dump();
  EXPECT_THAT(listed, testing::HasSubstr("Work/A.md"));
  // Searches the whole dumped answer, so the folder's name may not slip out through any field.
  EXPECT_THAT(listed, testing::Not(testing::HasSubstr("Private")));
  EXPECT_FALSE(list.result.data.contains("truncated"));

  Ran work = Run("list_notes", {{"folder", "/Work/"}});
  ASSERT_TRUE(work.ok()) << work.error;
  // The notes A, M, R and T. The folder is given with slashes at both ends and is still found.
  ASSERT_EQ(work.result.data["entries"].size(), 4u) << "Work's contents without Work itself";
  EXPECT_EQ(work.result.data["entries"][0]["path"], "Work/A.md");
  // The message covers a missing folder and a forbidden one in the same words, so it gives neither
  // away.
  EXPECT_EQ(Run("list_notes", {{"folder", "Private"}}).error,
            "no such folder (or not one this connection may read)");

  // A query of nothing but spaces counts as empty.
  EXPECT_EQ(Run("search", {{"query", "  "}}).error, "query is empty");
  // A limit above 25 is not an error; the answer just may not hold more than 25 hits.
  Ran search = Run("search", {{"query", "alpha"}, {"limit", 100}});
  ASSERT_TRUE(search.ok()) << search.error;
  EXPECT_LE(search.result.data["hits"].size(), 25u);
  EXPECT_THAT(search.result.data.dump(), testing::Not(testing::HasSubstr("Private")));

  // The text "0" is read as a number, and a limit of 0 yields at most one change instead of a
  // failure.
  Ran changes = Run("recent_changes", {{"since", "0"}, {"limit", 0}});
  ASSERT_TRUE(changes.ok()) << changes.error;
  ASSERT_LE(changes.result.data["changes"].size(), 1u);
  int64_t next = changes.result.data["next"];
  Ran after = Run("recent_changes", {{"since", next}});
  ASSERT_TRUE(after.ok());
  // Strictly greater: a change made exactly at next was covered by the first call and must not
  // come again.
  for (const auto& c : after.result.data["changes"]) EXPECT_GT(c["modified"].get<int64_t>(), next);
  // The time handed back never goes backwards, so a client that keeps passing it on does not see
  // old changes again.
  EXPECT_EQ(after.result.data["next"].get<int64_t>() >= next, true);

  EXPECT_EQ(Run("read_note", {{"note", " "}}).error, "say which note: its id or its path");
  // Path mode needs a second note in to. Leaving it out gives the same words as leaving out the
  // note itself.
  EXPECT_EQ(Run("note_graph", {{"note", "Work/A.md"}, {"mode", "path"}}).error,
            "say which note: its id or its path");
}

// Pages of 8000 code points over a 20,000-character note with emoji on both sides of each
// boundary.
TEST_F(Tools, ReadingPagesByCodePoint) {
  std::string body = "# Long\n\n";
  while (base::RuneCount(body) < 20000) {
    // An emoji is one code point but four bytes in UTF-8, so a reader that counted bytes would cut
    // in the wrong places or inside a character. While the text is built, positions 7998 and 7999
    // of every 8000 get one.
    body += base::RuneCount(body) % 8000 >= 7998 ? "\xF0\x9F\x98\x80" : "x";
  }
  ASSERT_TRUE(app_.CreateNote("Inbox", "Long", body, UICaller()).ok());
  // Gives the note a property, so that the first page has properties to return.
  ASSERT_TRUE(app_.SetProperty("Inbox/Long.md", "status", "draft", UICaller()).ok());
  const std::string full = Body("Inbox/Long.md");
  const int64_t total = static_cast<int64_t>(base::RuneCount(full));
  // More than 16000 code points means that the text needs a third page.
  ASSERT_GT(total, 16000);

  std::string joined;
  int64_t cursor = 0;
  std::vector<int64_t> cursors;
  // Stops after five pages, so a cursor that never runs out fails the test instead of hanging it.
  for (int page = 0; page < 5; ++page) {
    Args args{{"note", "Inbox/Long"}};
    // The first page is asked for without a cursor, as a client would begin.
    if (page > 0) args["cursor"] = cursor;
    Ran ran = Run("read_note", args);
    ASSERT_TRUE(ran.ok()) << ran.error;
    const Json& d = ran.result.data;
    EXPECT_EQ(d["total"], total);
    EXPECT_EQ(d.contains("properties"), page == 0) << "page " << page;
    std::string text = d["text"];
    EXPECT_TRUE(base::ValidUTF8(text));
    // The recorded size counts code points, like total and the cursor, and not bytes.
    EXPECT_EQ(ran.result.chars, static_cast<int64_t>(base::RuneCount(text)));
    joined += text;
    cursors.push_back(cursor);
    // A missing cursor is the only sign that the text has ended.
    if (!d.contains("cursor")) break;
    cursor = d["cursor"];
  }
  EXPECT_EQ(cursors, (std::vector<int64_t>{0, 8000, 16000}));
  // The pages joined give the text exactly, so nothing is lost or repeated where one ends and the
  // next begins.
  EXPECT_EQ(joined, full);

  // A negative cursor reads from the start and so counts as the first page, with properties and a
  // next cursor of 8000.
  Ran before = Run("read_note", {{"note", "Inbox/Long"}, {"cursor", -5}});
  EXPECT_TRUE(before.result.data.contains("properties"));
  EXPECT_EQ(before.result.data["cursor"], 8000);
  // A cursor past the end is no error: the page is empty, and without a cursor of its own it ends
  // the reading.
  Ran beyond = Run("read_note", {{"note", "Inbox/Long"}, {"cursor", total + 10}});
  EXPECT_EQ(beyond.result.data["text"], "");
  EXPECT_FALSE(beyond.result.data.contains("cursor"));
  EXPECT_FALSE(beyond.result.data.contains("properties"));

  Ran board = Run("read_note", {{"note", "Inbox/Board.svg"}});
  ASSERT_TRUE(board.ok()) << board.error;
  EXPECT_EQ(board.result.data["kind"], "whiteboard");
  std::string board_text = canvas::IndexText(app_.ReadNote("Inbox/Board.svg", UICaller()).value());
  EXPECT_THAT(board_text, testing::HasSubstr("Ship the launch plan"));
  EXPECT_EQ(board.result.data["text"], board_text);
  // The total is that of the extracted text, so paging over a board works in the same units as
  // over a note.
  EXPECT_EQ(board.result.data["total"], base::RuneCount(board_text));
}

TEST_F(Tools, EditsNameTheCurrentVersionAndWriteOnce) {
  const std::string v1 = Version("Inbox/A.md");
  Args edit{
      {"note", "Inbox/A.md"}, {"version", v1}, {"edits", {{{"old", "alpha"}, {"new", "one"}}}}};
  Ran first = Run("edit_note", edit);
  ASSERT_TRUE(first.ok()) << first.error;
  const std::string v2 = first.result.data["version"];
  // The answer carries the version the write produced, so an agent can edit again without reading
  // the note first.
  EXPECT_EQ(v2, Version("Inbox/A.md"));
  EXPECT_EQ(first.result.written.size(), 1u);
  // The same call again is refused for its old version. That check comes before the replacements,
  // since alpha is no longer in the note and would otherwise have given a different error.
  EXPECT_EQ(Run("edit_note", edit).error,
            "the note changed since that version; it is now at version " + v2 + ": read it again");

  // The letter e stands in both "one" and "beta", so the place to replace is not clear.
  // Replacements are numbered from 1 in the message.
  Ran twice =
      Run("edit_note",
          {{"note", "Inbox/A.md"}, {"version", v2}, {"edits", {{{"old", "e"}, {"new", "E"}}}}});
  EXPECT_EQ(twice.error,
            "replacement 1: the text to replace is in the note more than once; "
            "give more of it")
      << Body("Inbox/A.md");
  EXPECT_EQ(
      Run("edit_note", {{"note", "Inbox/A.md"}, {"version", v2}, {"edits", Args::array()}}).error,
      "no replacements given");
  // Still against v2, which is current because the two refused calls wrote nothing. Replacing a
  // text with itself succeeds but is reported as unchanged.
  Ran itself =
      Run("edit_note",
          {{"note", "Inbox/A.md"}, {"version", v2}, {"edits", {{{"old", "one"}, {"new", "one"}}}}});
  ASSERT_TRUE(itself.ok()) << itself.error;
  EXPECT_EQ(itself.result.data["unchanged"], "the note already says this; nothing was written");

  // The note has no Log section yet, so the first call makes it. The second finds the same text
  // already there and writes nothing, which lets an agent repeat a call whose answer it lost.
  Args append{{"note", "Inbox/R.md"}, {"heading", "Log"}, {"text", "- shipped\n"}};
  Ran once = Run("append_to_note", append);
  ASSERT_TRUE(once.ok()) << once.error;
  EXPECT_FALSE(once.result.data.contains("unchanged"));
  Ran again = Run("append_to_note", append);
  ASSERT_TRUE(again.ok()) << again.error;
  EXPECT_TRUE(again.result.data.contains("unchanged"));
  std::string body = Body("Inbox/R.md");
  EXPECT_EQ(body.find("- shipped"), body.rfind("- shipped"));
}

TEST_F(Tools, ProposalsInBatchesKeepWhatWasFiledBeforeAFailure) {
  // An empty changes list counts as not given, so the note named at the top level is used.
  Args one{{"note", "Inbox/A.md"},
           {"version", Version("Inbox/A.md")},
           {"edits", {{{"old", "alpha"}, {"new", "gamma"}}}},
           {"changes", Args::array()}};
  Ran single = Run("propose_edit", one);
  ASSERT_TRUE(single.ok()) << single.error;
  EXPECT_EQ(single.result.data["suggestions"].size(), 1u);
  // A single suggestion gets no batch id; only several filed together share one.
  EXPECT_FALSE(single.result.data.contains("batch"));

  Ran status = Run(
      "proposal_status",
      {{"note", "Inbox/A.md"}, {"suggestion", single.result.data["suggestions"][0]["suggestion"]}});
  ASSERT_TRUE(status.ok()) << status.error;
  EXPECT_EQ(status.result.data["state"], "open");
  for (const auto& c : status.result.data["changes"]) EXPECT_EQ(c["status"], "applies");

  auto change = [&](const std::string& path, std::string version) {
    return Args{{"note", path}, {"version", version}, {"text", "# New\n\nall new\n"}};
  };
  // Inbox/A.md already has an open suggestion from above, and that does not stop another.
  Ran three =
      Run("propose_edit",
          {{"changes",
            {change("Inbox/A.md", Version("Inbox/A.md")), change("Team/A.md", Version("Team/A.md")),
             change("Inbox/R.md", Version("Inbox/R.md"))}}});
  ASSERT_TRUE(three.ok()) << three.error;
  EXPECT_EQ(three.result.data["suggestions"].size(), 3u);
  std::string batch = three.result.data["batch"];
  EXPECT_THAT(batch, testing::MatchesRegex("b_[0-9a-f]{16}"));

  // The notes are filed in order. Team/A.md fails on its version, so Inbox/A.md is already filed
  // and Inbox/R.md is never reached.
  Ran stale = Run("propose_edit",
                  {{"changes",
                    {change("Inbox/A.md", Version("Inbox/A.md")), change("Team/A.md", "old"),
                     change("Inbox/R.md", Version("Inbox/R.md"))}}});
  EXPECT_THAT(stale.error, testing::StartsWith("Team/A.md: the note changed since that version"));
  // The result keeps its records although the call ends in an error, so what was filed before the
  // failure is still accounted for.
  EXPECT_EQ(stale.result.written.size(), 1u) << "the first stays filed and recorded";
  EXPECT_EQ(stale.result.threads.size(), 1u);
  EXPECT_EQ(stale.result.notes.size(), 1u);

  Args many{{"changes", Args::array()}};
  // 201 is one more than kMostChanges allows. The version "v" matches no note, so getting the
  // error about the number shows that the list is counted before any item is looked at.
  for (int i = 0; i < 201; ++i) many["changes"].push_back(change("Inbox/A.md", "v"));
  Ran too_many = Run("propose_edit", many);
  EXPECT_EQ(too_many.error, "at most 200 notes in one suggestion");
  EXPECT_TRUE(too_many.result.written.empty());
  // An item that is a bare path instead of an object refuses the call.
  EXPECT_EQ(Run("propose_edit", {{"changes", {"Inbox/A.md"}}}).error,
            "changes must be a list of {note, version, edits | text}");
}

TEST_F(Tools, CreatingAndSettingProperties) {
  // The refusal names the note's path and id, so the agent can go on to edit that note.
  Ran taken = Run("create_note", {{"folder", "Inbox"}, {"title", "A"}});
  auto id = app_.NoteFacts("Inbox/A.md", UICaller())->id;
  EXPECT_EQ(taken.error, "a note of that name exists: Inbox/A.md (id " + id +
                             "); edit it, or choose another title");
  // Refused before anything is created: the next call makes a note with the same title and finds
  // the name free.
  EXPECT_EQ(Run("create_note", {{"folder", "Inbox"}, {"properties", "x"}, {"title", "P"}}).error,
            "properties must be an object, name \u2192 value");
  Ran made = Run("create_note",
                 {{"folder", "Inbox"}, {"title", "P"}, {"properties", {{"status", "open"}}}});
  ASSERT_TRUE(made.ok()) << made.error;
  EXPECT_EQ(made.result.data["path"], "Inbox/P.md");

  // Leaving the value out is not the same as passing null, which the next call does and which
  // empties the property.
  EXPECT_EQ(Run("set_property", {{"note", "Inbox/P.md"}, {"name", "status"}}).error,
            "a value is needed; null empties the property, remove_property removes it");
  Ran emptied =
      Run("set_property", {{"note", "Inbox/P.md"}, {"name", "status"}, {"value", nullptr}});
  ASSERT_TRUE(emptied.ok()) << emptied.error;
  EXPECT_TRUE(emptied.result.data.contains("path"));
  // An object is not a value that a property can hold.
  EXPECT_EQ(Run("set_property", {{"note", "Inbox/P.md"}, {"name", "status"}, {"value", {{"a", 1}}}})
                .error,
            app::ErrProperty.Text());
}

// A title a file name cannot hold as it stands: slashes are refused, anything else dropped from the
// name is told in the answer, and a plain title says nothing more.
TEST_F(Tools, TitlesAFileNameCannotHold) {
  // The two tools share this beginning; what follows tells the agent the right way to name a
  // folder in that tool.
  const std::string refused =
      "a title cannot hold \"/\" or \"\\\": it is also the note's file name; ";
  EXPECT_EQ(Run("create_note", {{"folder", "Inbox"}, {"title", "../Plan"}}).error,
            refused + "give the folder as folder");
  // The C++ literal holds a single backslash.
  EXPECT_EQ(Run("create_note", {{"folder", "Inbox"}, {"title", "a\\b"}}).error,
            refused + "give the folder as folder");
  EXPECT_EQ(Run("rename_note", {{"note", "Inbox/A.md"}, {"title", "Work/A"}}).error,
            refused + "move_note moves a note to another folder");
  // The refused rename left the heading alone as well as the file.
  EXPECT_EQ(Body("Inbox/A.md").substr(0, 4), "# A\n");

  // The colon and the question mark are dropped and the rest kept, so "Q3: plan?" becomes "Q3
  // plan". The answer says so, because the path no longer matches the title the agent gave.
  Ran colon = Run("create_note", {{"folder", "Inbox"}, {"title", "Q3: plan?"}});
  ASSERT_TRUE(colon.ok()) << colon.error;
  EXPECT_EQ(colon.result.data["path"], "Inbox/Q3 plan.md");
  EXPECT_EQ(colon.result.data["fileName"],
            "the file is named Q3 plan.md: a file name cannot hold : * ? \" < > |, control "
            "characters or a dot at its end");
  Ran renamed = Run("rename_note", {{"note", "Inbox/A.md"}, {"title", "Notes <draft>"}});
  ASSERT_TRUE(renamed.ok()) << renamed.error;
  EXPECT_EQ(renamed.result.data["path"], "Inbox/Notes draft.md");
  EXPECT_TRUE(renamed.result.data.contains("fileName"));
  Ran plain = Run("create_note", {{"folder", "Inbox"}, {"title", "Plain"}});
  ASSERT_TRUE(plain.ok()) << plain.error;
  EXPECT_FALSE(plain.result.data.contains("fileName")) << plain.result.data;
}

// An assistant that answers what the test gives it.
class FixedAsker final : public app::Asker {
 public:
  explicit FixedAsker(app::Answer answer) : answer_(std::move(answer)) {}
  // Ignores both the question and the callback, so what is tested is how the tool words an answer,
  // not how one is found.
  base::Result<app::Answer> AskForAgent(std::string_view,
                                        const std::function<bool(const std::string&)>&) override {
    return answer_;
  }

 private:
  app::Answer answer_;
};

TEST_F(Tools, AskAnswersSentencesOrTheRefusal) {
  // Run before an assistant is set, when the tool has nobody to ask.
  EXPECT_EQ(Run("ask", {{"question", "when?"}}).error, app::ErrNoAssistant.Text());
  FixedAsker refused({{}, {}, true});
  // The shell is given the address of a local object, which is why the assistant is set back to
  // null at the end of the test: the vault outlives these locals.
  vault_.shell().SetAssistant(&refused);
  Ran none = Run("ask", {{"question", "when?"}});
  ASSERT_TRUE(none.ok()) << none.error;
  EXPECT_EQ(none.result.data.dump(),
            R"({"answer":"","refused":"nothing in the notes this connection may read says so"})");
  // The flag is true here as well, yet the answer has sentences. Those win, and "refused" is left
  // out.
  FixedAsker partly({{"In May.", "Maybe June."}, {{"Work/A.md", "A"}}, true});
  vault_.shell().SetAssistant(&partly);
  Ran some = Run("ask", {{"question", "when?"}});
  ASSERT_TRUE(some.ok()) << some.error;
  EXPECT_EQ(some.result.data.dump(),
            R"({"answer":"In May. Maybe June.","cited":[{"path":"Work/A.md","title":"A"}]})");
  // Counts the sentences without the space that joins them: 7 for "In May." and 11 for "Maybe
  // June." make 18.
  EXPECT_EQ(some.result.chars, 18);
  vault_.shell().SetAssistant(nullptr);
}

TEST_F(Tools, ASuggestionsChangeConflictsOnceThePersonEditsThere) {
  Ran filed = Run("propose_edit", {{"note", "Team/A.md"},
                                   {"version", Version("Team/A.md")},
                                   {"edits", {{{"old", "alpha"}, {"new", "gamma"}}}}});
  ASSERT_TRUE(filed.ok()) << filed.error;
  Args ask{{"note", "Team/A.md"},
           {"suggestion", filed.result.data["suggestions"][0]["suggestion"]}};
  EXPECT_EQ(Run("proposal_status", ask).result.data["changes"][0]["status"], "applies");
  // A second caller with the writer role at Team, since the test's own agent may only comment
  // there.
  Caller person = vault_.Agent({{"Team", "writer"}}, "editor");
  // Takes away the word alpha, the very text the suggestion wants to replace.
  ASSERT_TRUE(app_.EditNote("Team/A.md", Version("Team/A.md"), {{"alpha", "omega"}}, person).ok());
  Ran now = Run("proposal_status", ask);
  ASSERT_TRUE(now.ok()) << now.error;
  // The conflict shows on the change alone. The suggestion stays open, for nobody has accepted or
  // declined it.
  EXPECT_EQ(now.result.data["state"], "open");
  EXPECT_EQ(now.result.data["changes"][0]["status"], "the note changed here since");
}

TEST_F(Tools, TrashingAnswersTrashedAndSearchKeepsItsLimit) {
  // The note is named without its extension; the answer gives the full path.
  Ran trashed = Run("trash_note", {{"note", "Inbox/T"}});
  ASSERT_TRUE(trashed.ok()) << trashed.error;
  EXPECT_EQ(trashed.result.data["trashed"], true);
  EXPECT_EQ(trashed.result.data["path"], "Inbox/T.md");
  // Once in the trash, a note answers like one that never existed.
  EXPECT_EQ(Run("read_note", {{"note", "Inbox/T"}}).error, kNotFound);
  // The same agent with only the trash flag taken away, so the refusal cannot come from its role
  // in Inbox.
  Caller no_trash = agent_;
  no_trash.grant.trash = false;
  EXPECT_EQ(RunTool(app_, no_trash, "trash_note", {{"note", "Inbox/R"}}).error, kMayNot);

  // A limit of 0 is treated like the smallest one and gives at most a single hit.
  Ran one = Run("search", {{"query", "alpha"}, {"limit", 0}});
  ASSERT_TRUE(one.ok()) << one.error;
  EXPECT_LE(one.result.data["hits"].size(), 1u);
}

// A note with many backlinks whose neighbours also link among themselves, and a folder longer
// than a page of the listing.
std::vector<std::pair<std::string, std::string>> HubFiles() {
  std::vector<std::pair<std::string, std::string>> files = {
      {"Work/Hub.md", "# Hub\n\n[[Out1]] [[Out2]]\n"},
      {"Work/Out1.md", "# Out1\n"},
      {"Work/Out2.md", "# Out2\n"}};
  // The citing notes form a ring in which each links to the hub and to the next three; the
  // remainder wraps the end round, so C25 links to C0, C1 and C2. That makes 26 + 2 = 28 links at
  // the hub and 26 * 3 = 78 among its neighbours, more than the 50 edges an answer may hold.
  constexpr int kCiting = 26;
  for (int i = 0; i < kCiting; ++i) {
    std::string body = "# C" + std::to_string(i) + "\n\n[[Hub]]";
    for (int j = 1; j <= 3; ++j) body += " [[C" + std::to_string((i + j) % kCiting) + "]]";
    files.push_back({"Work/C" + std::to_string(i) + ".md", body + "\n"});
  }
  for (int i = 0; i < 520; ++i) {
    // Starting at 1000 gives all names four digits, so sorting by name is also sorting by number.
    files.push_back({"Bulk/N" + std::to_string(1000 + i) + ".md", "# N\n"});
  }
  return files;
}

TEST(GraphAndListTools, EveryBacklinkFirstAndCutsSaidAndListsPageOn) {
  app::AgentVault vault(HubFiles());
  app::App app(vault.shell());
  Caller agent = vault.Agent({{"Work", "reader"}, {"Bulk", "reader"}});

  Ran graph = RunTool(app, agent, "note_graph", {{"note", "Work/Hub"}});
  ASSERT_TRUE(graph.ok()) << graph.error;
  const Json& edges = graph.result.data["edges"];
  ASSERT_EQ(edges.size(), 50u);
  // The 26 backlinks come first and the hub's own two links next, so the cut at 50 falls on less
  // direct edges.
  for (size_t i = 0; i < 26; ++i) EXPECT_EQ(edges[i]["kind"], "backlink") << i << edges[i];
  EXPECT_EQ(edges[26]["kind"], "link");
  EXPECT_EQ(edges[27]["kind"], "link");
  EXPECT_EQ(graph.result.data["truncated"], true);
  Ran few = RunTool(app, agent, "note_graph", {{"note", "Work/Out1"}});
  ASSERT_TRUE(few.ok()) << few.error;
  // A note with few edges carries no truncated key at all, not a false one.
  EXPECT_FALSE(few.result.data.contains("truncated")) << few.result.data;

  std::set<std::string> seen;
  // Null stands for the first page, and again for the end once a page comes back without a cursor.
  Json cursor = nullptr;
  int pages = 0;
  do {
    Args args = {{"folder", "Bulk"}};
    if (!cursor.is_null()) args["cursor"] = cursor;
    Ran page = RunTool(app, agent, "list_notes", args);
    ASSERT_TRUE(page.ok()) << page.error;
    for (const Json& e : page.result.data["entries"]) seen.insert(e["path"].get<std::string>());
    cursor = page.result.data.value("cursor", Json());
    // The two go together: a cut listing always says how to go on, and a complete one says
    // neither.
    EXPECT_EQ(page.result.data.contains("truncated"), !cursor.is_null());
    // Counted so that the loop gives up after five pages if the cursor never ends.
    ++pages;
  } while (!cursor.is_null() && pages < 5);
  // 520 notes at 500 a page: one full page and one of 20.
  EXPECT_EQ(pages, 2);
  // The set counts a path once however often it is listed, so 520 means that every note came
  // through.
  EXPECT_EQ(seen.size(), 520u);
}

}  // namespace
}  // namespace tavry::agentdoor
