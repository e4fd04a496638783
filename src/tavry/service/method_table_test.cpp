// The note methods called through the method table with JSON as the shell sends it, over real
// vault folders: the tree, reading and saving, creating, renaming, moving and trashing, live
// editing from two windows, and hostile paths against every method that takes one.
#include "tavry/service/method_table.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <thread>

#include "base/quote.h"
#include "tavry/service/method_table_test_util.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
using appshell::Json;
using testing::MethodTableTest;
namespace fs = std::filesystem;

// The key files of the vault's own folder, by name, with their bytes.
std::map<std::string, std::string> StateFiles(const fs::path& state) {
  // A file that cannot be opened gets no entry, so comparing two of these maps shows a key file
  // that vanished as well as one whose bytes changed.
  std::map<std::string, std::string> out;
  for (const char* name : {"keyring.json", "device.json"}) {
    std::ifstream in(state / name);
    if (in) out[name] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

TEST_F(MethodTableTest, TreeReadSaveAndCreate) {
  // A fatal assertion inside a helper returns only from the helper. This wrapper ends the test
  // too, so the steps below do not run on a vault that failed to open.
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n\nfirst\n"}, {"Work/Log.md", "log\n"}}));
  Json tree = Ok("Tree", Json::array());
  ASSERT_TRUE(tree.is_array());
  // Collected into a set, so neither the order of the tree nor further entries at the top matter.
  std::set<std::string> top;
  for (const Json& n : tree) top.insert(n["relPath"].get<std::string>());
  EXPECT_TRUE(top.count("Plan.md") && top.count("Work")) << tree.dump();
  for (const Json& n : tree) {
    if (n["relPath"] == "Work") {
      EXPECT_TRUE(n["isDir"].get<bool>());
      ASSERT_EQ(n["children"].size(), 1u);
      EXPECT_EQ(n["children"][0]["relPath"], "Work/Log.md");
    } else if (!n["isDir"].get<bool>()) {
      // A file has no "children" key at all, rather than an empty list.
      EXPECT_FALSE(n.contains("children"));
    }
  }

  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), "# Plan\n\nfirst\n");
  Ok("SaveNote", {"Plan.md", "# Plan\n\nsecond\n"});
  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), "# Plan\n\nsecond\n");
  auto missing = Call("ReadNote", {"Nope.md"});
  ASSERT_FALSE(missing.ok());
  // Only part of the message is compared, so text around it may change.
  EXPECT_NE(missing.error().Text().find("file does not exist"), std::string::npos);

  // A plain-files vault writes a note the engine does not know as a file (which the engine may
  // have taken in and stamped with its id by now).
  Ok("SaveNote", {"Fresh.md", "fresh\n"});
  EXPECT_TRUE(FileText("Fresh.md").ends_with("fresh\n")) << FileText("Fresh.md");

  EXPECT_EQ(Ok("CreateNote", {"Work", "Ideas"}), "Work/Ideas.md");
  // The answer is the path really made: the name is taken by the first call, so the second gets
  // "Ideas 2". Callers must use the answer and not build the path from the name they sent.
  EXPECT_EQ(Ok("CreateNote", {"Work", "Ideas"}), "Work/Ideas 2.md");
  // The text looked for starts with a line break, so the heading is expected below something else
  // and not on the first line of the file.
  EXPECT_NE(FileText("Work/Ideas.md").find("\n# Ideas\n"), std::string::npos);
  EXPECT_EQ(Ok("CreateNote", {"", ""}), "Untitled.md");
  Json board = Ok("CreateWhiteboard", {"", "Sketch"});
  EXPECT_EQ(board, "Sketch.svg");
  EXPECT_TRUE(fs::exists(fs::path(root_dir_) / "Sketch.svg"));
  EXPECT_EQ(Ok("CreateFolder", {"", ""}), "New folder");
  EXPECT_EQ(Ok("CreateFolder", {"", ""}), "New folder 2");
  EXPECT_TRUE(fs::is_directory(fs::path(root_dir_) / "New folder 2"));
  EXPECT_EQ(Ok("NoteRole", {"Plan.md"}), "owner");

  // The 7 stands at index 1, which the message counts as argument 2.
  auto bad = Call("SaveNote", {"Plan.md", 7});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "argument 2 is not text");
}

TEST_F(MethodTableTest, RenameMoveTrash) {
  ASSERT_NO_FATAL_FAILURE(OpenWith(
      {{"Plan.md", "# Plan\n"}, {"Index.md", "see [[Plan]]\n"}, {"Work/Log.md", "log\n"}}));
  EXPECT_EQ(Ok("RenameNote", {"Plan.md", "Roadmap"}), "Roadmap.md");
  EXPECT_EQ(Ok("RenameNote", {"Roadmap.md", "Roadmap"}), "Roadmap.md") << "nothing changes";
  // Index.md was written with a link to Plan, so finding the new name there shows that the rename
  // carried the link along.
  EXPECT_NE(FileText("Index.md").find("Roadmap"), std::string::npos) << FileText("Index.md");

  EXPECT_EQ(Ok("Move", {"Roadmap.md", "Work"}), "Work/Roadmap.md");
  EXPECT_TRUE(fs::exists(fs::path(root_dir_) / "Work/Roadmap.md"));

  EXPECT_EQ(Ok("RenameFolder", {"Work", "Work"}), "Work") << "the same name moves nothing";
  // This moves both notes in the folder, Log.md and Roadmap.md; the steps below rely on Log.md
  // being at Job/Log.md.
  EXPECT_EQ(Ok("RenameFolder", {"Work", "Job"}), "Job");
  EXPECT_TRUE(fs::exists(fs::path(root_dir_) / "Job/Log.md"));
  EXPECT_FALSE(fs::exists(fs::path(root_dir_) / "Work"));
  // The empty path stands for the vault root, which is a folder but cannot take a new name.
  auto root = Call("RenameFolder", {"", "X"});
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.error().Text(), "cannot rename the vault root");

  Ok("MoveToTrash", {"Job/Log.md"});
  EXPECT_FALSE(fs::exists(fs::path(root_dir_) / "Job/Log.md"));

  // The trash lists the deleted note and a deleted file, newest first; both come back.
  std::ofstream(fs::path(root_dir_) / "pic.png") << "png";
  // The picture is trashed through the vault itself and not through a table method.
  ASSERT_TRUE(Svc().Rt({1})->v->moves().MoveToTrash("pic.png").ok());
  // Gives the trashed file a numbered name, so that RestoreFile below has a ".1" to drop:
  // "pic.png.1" comes back as "pic.png".
  fs::rename(fs::path(root_dir_) / ".tavry/trash/pic.png",
             fs::path(root_dir_) / ".tavry/trash/pic.png.1");
  Json trash = Ok("Trash", Json::array());
  ASSERT_EQ(trash.size(), 2u) << trash.dump();
  // Looked up by kind, since the order of the two entries hangs on their deletion times. Those
  // times may be equal, which is why the order check below allows equality.
  std::map<std::string, Json> by_kind;
  for (const Json& e : trash) by_kind[e["kind"].get<std::string>()] = e;
  EXPECT_EQ(by_kind["note"]["rel"], "Job/Log.md");
  EXPECT_EQ(by_kind["note"]["name"], "Log");
  EXPECT_EQ(by_kind["file"]["rel"], "pic.png.1");
  // The three bytes are the text "png" written above.
  EXPECT_EQ(by_kind["file"]["size"], 3);
  EXPECT_GE(trash[0]["deleted"].get<int64_t>(), trash[1]["deleted"].get<int64_t>());

  // A deleted note's text, found by its id in either case and answered with the id as asked.
  std::string upper = by_kind["note"]["id"].get<std::string>();
  // toupper takes the value of an unsigned char; a negative char passed straight in would be
  // undefined behavior.
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  Json shown = Ok("TrashedNoteBody", {upper});
  EXPECT_TRUE(shown["found"].get<bool>()) << shown.dump();
  EXPECT_EQ(shown["entry"]["id"], upper);
  EXPECT_EQ(shown["entry"]["name"], "Log");
  EXPECT_TRUE(shown["body"].get<std::string>().ends_with("log\n")) << shown.dump();
  // An id that is well formed but names no trashed note is answered with found as false; the call
  // itself succeeds.
  EXPECT_FALSE(Ok("TrashedNoteBody", {std::string(32, '0')})["found"].get<bool>());

  EXPECT_EQ(Ok("RestoreFile", {"pic.png.1"}), "pic.png") << "the trash's number is dropped";
  EXPECT_TRUE(fs::exists(fs::path(root_dir_) / "pic.png"));
  // Json::array is spelled out because braces around a single Json value may be taken as a copy of
  // that value instead of a list holding it. The call needs a list of one argument.
  EXPECT_EQ(Ok("RestoreNote", Json::array({by_kind["note"]["id"]})), "Job/Log.md");
  EXPECT_EQ(Ok("ReadNote", {"Job/Log.md"}), "log\n");
  // Both entries were restored, so the trash must be empty again.
  EXPECT_EQ(Ok("Trash", Json::array()), Json::array());
  auto bad_id = Call("RestoreNote", {"xyz"});
  ASSERT_FALSE(bad_id.ok());
  EXPECT_EQ(bad_id.error().Text(), "invalid note id");

  Json recent = Ok("RecentChanges", {2});
  EXPECT_EQ(recent.size(), 2u) << recent.dump();
}

TEST_F(MethodTableTest, LiveEditingFromTwoWindows) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n\nfirst\n"}}));
  events_.Clear();
  Json a = Ok("OpenDoc", {"Plan.md"}, 1);
  Json b = Ok("OpenDoc", {"Plan.md"}, 2);
  ASSERT_FALSE(a["handle"].get<std::string>().empty()) << a.dump();
  EXPECT_EQ(a["body"], "# Plan\n\nfirst\n");
  // Both windows start from the same version, which the merge below depends on.
  EXPECT_EQ(a["version"], b["version"]);

  // Window 1 types; window 2 pushes from the old version and gets both edits merged back.
  Json p1 = Ok("PushEdit", {a["handle"], a["version"], "# Plan\n\nfirst\nfrom one\n", 5, 5}, 1);
  EXPECT_FALSE(p1["changed"].get<bool>());
  // The editor shows that text already: it is not sent back.
  EXPECT_EQ(p1["body"], "");
  EXPECT_FALSE(p1.contains("lost") || p1.contains("wait")) << p1.dump();
  // This text lacks "from one" because window 2 has not seen it. The old version sent along lets
  // the merge treat that line as an addition made elsewhere and not as a deletion here: "from two"
  // goes in at the top and "from one" stays at the end.
  Json p2 = Ok("PushEdit", {b["handle"], b["version"], "from two\n# Plan\n\nfirst\n", -1, -1}, 2);
  EXPECT_TRUE(p2["changed"].get<bool>());
  EXPECT_EQ(p2["body"], "from two\n# Plan\n\nfirst\nfrom one\n");
  // Read back through the note and not a handle, to show that the merged text is the note's text
  // and not only the answer to window 2.
  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), "from two\n# Plan\n\nfirst\nfrom one\n");

  // A closed handle is lost, with nothing written; reopening gives a new one.
  Ok("CloseDoc", Json::array({b["handle"]}), 2);
  Json lost = Ok("PushEdit", {b["handle"], p2["version"], "gone", -1, -1}, 2);
  // The whole object is compared, so no further key may appear. A handle that was closed is a
  // normal answer with "lost" set, while the empty handle below is an error.
  EXPECT_EQ(lost, (Json{{"body", ""}, {"version", ""}, {"changed", false}, {"lost", true}}));
  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), "from two\n# Plan\n\nfirst\nfrom one\n");
  // The window sends the text it was last given, and must use the new handle from then on, since
  // the old one stays lost.
  Json again = Ok("ReopenDoc", {"Plan.md", p2["body"]}, 2);
  EXPECT_FALSE(again["handle"].get<std::string>().empty());
  EXPECT_NE(again["handle"], b["handle"]);

  auto none = Call("PushEdit", {"", "", "x", -1, -1});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(), "no live document for this editor");
  // Closing an empty handle, or closing with no argument at all, succeeds, so a window may close
  // without knowing whether it ever had a document.
  Ok("CloseDoc", {""});
  Ok("CloseDoc", Json::array());

  // An edit made from a command shell reaches the windows as "note:changed".
  events_.Clear();
  // The temporary stream is destroyed at the end of the statement, so the file is written and
  // closed before the wait starts. The events were cleared first, so an earlier "note:changed"
  // cannot satisfy it.
  std::ofstream(fs::path(root_dir_) / "Plan.md") << "# Plan\n\nfrom the shell\n";
  EXPECT_TRUE(events_.WaitFor("note:changed"));
}

// The engine writes a note's file keeping the mode its owner gave it; a new note's file follows
// the umask.
TEST_F(MethodTableTest, NoteFilesKeepTheirModeAndNewOnesFollowTheUmask) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  const fs::path plan = fs::path(root_dir_) / "Plan.md";
  fs::permissions(plan, fs::perms::owner_read | fs::perms::owner_write);
  // Masked to the read, write and execute bits, so that set-id and sticky bits play no part in the
  // comparison.
  auto mode = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  auto file_holds = [&](const std::string& rel, const std::string& text) {
    // The file may be written after the call has answered, so this looks every 20 ms and gives up
    // with false after 30 s.
    for (auto end = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < end;
         std::this_thread::sleep_for(20ms)) {
      if (FileText(rel).find(text) != std::string::npos) return true;
    }
    return false;
  };
  Ok("SaveNote", {"Plan.md", "# Plan\n\nprivate\n"});
  ASSERT_TRUE(file_holds("Plan.md", "private")) << FileText("Plan.md");
  // The text was seen in the file first; without that wait this could look at the mode from before
  // the engine's write and prove nothing.
  EXPECT_EQ(mode(plan), fs::perms::owner_read | fs::perms::owner_write);

  // The mask 077 removes the bits for group and others, so a file created with 0666 ends up as
  // 0600, the mode expected below. The mask belongs to the whole process, so it must stay set
  // until the file has been written.
  const mode_t old_mask = umask(077);
  const std::string fresh = Ok("CreateNote", {"", "Fresh"}).get<std::string>();
  const bool written = file_holds(fresh, "Fresh");
  // Restored before the assertion, which returns from the test when it fails and would leave the
  // mask in force for later tests.
  umask(old_mask);
  ASSERT_TRUE(written);
  EXPECT_EQ(mode(fs::path(root_dir_) / fresh), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(MethodTableTest, SearchAndViews) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n\nthe budget for spring\n"},
                                    {"Work/Log.md", "- [ ] call about the budget\n"},
                                    {"Other.md", "nothing here\n"}}));
  Ok("PrewarmSearch", Json::array());
  Json found = Ok("Search", {"budget"});
  // A set, because the order of the results is not what is tested here.
  std::set<std::string> paths;
  for (const Json& r : found["results"]) paths.insert(r["relPath"].get<std::string>());
  EXPECT_EQ(paths, (std::set<std::string>{"Plan.md", "Work/Log.md"})) << found.dump();
  EXPECT_FALSE(found["question"].get<bool>());
  // The same word inside a question: only the wording of the query turns the flag on.
  EXPECT_TRUE(Ok("Search", {"what is the budget"})["question"].get<bool>());

  Json view = Ok("RunView", {"in:Work", 0});
  // Only Work/Log.md lies in that folder, hence a total of 1.
  EXPECT_EQ(view["total"], 1) << view.dump();
  // The outer array is the argument list and the inner one its single argument, the list of
  // queries. The second query leaves out "page", which must be accepted.
  Json answers = Ok("RunViews", Json::array({Json::array({{{"query", "budget"}, {"page", 0}},
                                                          {{"query", "in:Work task:open"}}})}));
  ASSERT_EQ(answers.size(), 2u);
  // "budget" stands in Plan.md and Work/Log.md, so 2; the second query is met only by the open
  // task in Work/Log.md, so 1.
  EXPECT_EQ(answers[0]["result"]["total"], 2) << answers.dump();
  EXPECT_EQ(answers[1]["result"]["total"], 1) << answers.dump();
  auto bad_page = Call("RunView", {"in:Work", -3});
  ASSERT_FALSE(bad_page.ok());

  // One argument of two lines gives two results: 2 * 3 is 6, and the count is the 1 that RunView
  // found for the same query.
  Json lines = Ok("Calc", {"a = 2 * 3\nb = count(\"in:Work\")"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["value"], "6") << lines.dump();
  EXPECT_EQ(lines[1]["value"], "1") << lines.dump();
}

TEST_F(MethodTableTest, SavedViewsMoveBetweenPersonalAndShared) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({}));
  events_.Clear();
  // An empty id asks for a new one, which comes back with 16 characters; the spaces around the
  // name are trimmed.
  Json mine = Ok("SaveView", {{{"id", ""}, {"name", " Open tasks "}, {"query", "task:open"}}});
  ASSERT_EQ(mine["id"].get<std::string>().size(), 16u) << mine.dump();
  EXPECT_EQ(mine["name"], "Open tasks");
  EXPECT_TRUE(events_.WaitFor("vault:savedViews"));

  // Shared views come first; a new shared view goes after the highest order.
  Json a = Ok("SaveView", {{{"id", "aaaa"}, {"name", "A"}, {"query", "x"}, {"shared", true}}});
  Ok("SaveView", {{{"id", "bbbb"}, {"name", "B"}, {"query", "y"}, {"shared", true}}});
  Ok("SaveView", {{{"id", "aaaa"}, {"name", "A2"}, {"query", "x"}, {"shared", true}}});
  Json all = Ok("SavedViews", Json::array());
  // Four saves but three views: the third shared save reuses the id "aaaa" and replaces that view.
  ASSERT_EQ(all.size(), 3u) << all.dump();
  EXPECT_EQ(all[0]["name"], "A2") << "an existing shared view keeps its place";
  EXPECT_EQ(all[1]["id"], "bbbb");
  EXPECT_TRUE(all[1]["shared"].get<bool>());
  EXPECT_EQ(all[2]["id"], mine["id"]);
  EXPECT_FALSE(all[2].contains("shared"));

  // Turning the personal view shared removes it from the personal list, and back again.
  Json moved = mine;
  // Only the copy is changed; `mine` stays personal and is saved again below to move the view
  // back.
  moved["shared"] = true;
  Ok("SaveView", Json::array({moved}));
  all = Ok("SavedViews", Json::array());
  // Still three: a view left behind in the personal list would make four. It stays last, now as a
  // shared view placed after "bbbb".
  ASSERT_EQ(all.size(), 3u) << all.dump();
  EXPECT_EQ(all[2]["id"], mine["id"]);
  EXPECT_TRUE(all[2]["shared"].get<bool>());
  Ok("SaveView", Json::array({mine}));
  all = Ok("SavedViews", Json::array());
  ASSERT_EQ(all.size(), 3u) << all.dump();
  EXPECT_FALSE(all[2].contains("shared"));

  // The name is trimmed before it is checked, so a single space counts as no name.
  auto unnamed = Call("SaveView", {{{"id", "cccc"}, {"name", " "}, {"query", "x"}}});
  ASSERT_FALSE(unnamed.ok());
  EXPECT_EQ(unnamed.error().Text(), "a saved view needs a name");

  Ok("DeleteSavedView", {"aaaa"});
  events_.Clear();
  Ok("DeleteSavedView", {"nowhere"});
  EXPECT_GE(events_.Count("vault:savedViews"), 1) << "deleting what exists nowhere still tells";
  // Only "aaaa" was really deleted, so three views become two.
  EXPECT_EQ(Ok("SavedViews", Json::array()).size(), 2u);
}

TEST_F(MethodTableTest, LinksEmbedsAndBacklinks) {
  // Index.md has one link that resolves, with a heading after the "#", and one whose note does not
  // exist.
  std::vector<std::pair<std::string, std::string>> notes = {
      {"Plan.md", "# Plan\n\n## Goals\ngrow\n"}, {"Index.md", "see [[Plan#Goals]] and [[Gone]]\n"}};
  std::string many = "# Many\n";
  for (int i = 0; i < 30; i++) {
    notes.push_back({"E/N" + std::to_string(i) + ".md", "note " + std::to_string(i) + "\n"});
    many += "![[N" + std::to_string(i) + "]]\n";
    if (i == 0) many += "![[N0]]\n";
  }
  // Many.md holds 31 embeds of 30 different notes, since N0 is embedded twice. Counted once each
  // and cut at 24, they run from N0 to N23; if the second N0 counted, index 1 would be N0 again
  // and the last would be N22.
  notes.push_back({"E/Many.md", many});
  ASSERT_NO_FATAL_FAILURE(OpenWith(notes));

  Json link = Ok("ResolveLink", {"Index.md", "Plan#Goals"});
  EXPECT_EQ(link["relPath"], "Plan.md");
  EXPECT_TRUE(link["found"].get<bool>());
  EXPECT_EQ(link["fragment"], "Goals");
  EXPECT_EQ(link["place"]["kind"], "heading") << link.dump();
  // A link to a missing note is a normal answer with found as false, not an error.
  EXPECT_FALSE(Ok("ResolveLink", {"Index.md", "Gone"})["found"].get<bool>());

  Json embeds = Ok("NoteEmbeds", {"E/Many.md"});
  ASSERT_EQ(embeds.size(), 24u) << "two embeds of one target count once, 24 at most";
  EXPECT_EQ(embeds[0]["target"], "N0");
  EXPECT_EQ(embeds[1]["target"], "N1");
  EXPECT_EQ(embeds[23]["target"], "N23");
  // The target is written without its folder and still resolves to the note in E.
  EXPECT_EQ(embeds[0]["result"]["relPath"], "E/N0.md") << embeds[0].dump();

  Json headings = Ok("NoteHeadings", {"Plan.md"});
  // The two headings are "# Plan" and "## Goals", in the order of the text.
  ASSERT_EQ(headings.size(), 2u) << headings.dump();
  EXPECT_EQ(headings[1]["text"], "Goals");
  Json backlinks = Ok("Backlinks", {"Plan.md"});
  ASSERT_EQ(backlinks.size(), 1u) << backlinks.dump();
  EXPECT_EQ(backlinks[0]["relPath"], "Index.md");
}

TEST_F(MethodTableTest, ViewStateSurvivesReopening) {
  ASSERT_NO_FATAL_FAILURE(
      OpenWith({{"Plan.md", "# Plan\n\n## One\nalpha\n\n## Two\nbeta\n"}, {"Board.svg", ""}}));
  // A burst of caret saves writes the newest one.
  for (int i = 1; i <= 20; i++) Ok("SaveCaret", {"Plan.md", i, i + 1});
  Ok("SaveFolds", {"Plan.md", Json::array({8, 24})});
  Ok("SaveCanvasView", {"Board.svg", 10.5, -3, 2});
  Ok("SaveNoteScroll", {"Plan.md", 120});
  EXPECT_EQ(Ok("LoadNoteScroll", {"Plan.md"}), 120) << "the scroll is stored within the call";
  // A burst's saves may run as more than one task, the first taking an early value while the
  // rest queue behind it: the wait is for every newest value, not for any.
  const Json newest = Json::array({Json{{"anchor", 20}, {"head", 21}}, Json::array({8, 24}),
                                   Json{{"x", 10.5}, {"y", -3.0}, {"zoom", 2.0}}});
  // All three values are read together and compared at once, so the wait ends only when none of
  // them is still an early one.
  auto stored = [&] {
    return Json::array({Ok("LoadCaret", {"Plan.md"}), Ok("LoadFolds", {"Plan.md"}),
                        Ok("LoadCanvasView", {"Board.svg"})});
  };
  // At most 1500 waits of 20 ms, about 30 s. Running out of time does not fail here; the
  // comparisons after the restart do that.
  for (int i = 0; i < 1500 && stored() != newest; i++) std::this_thread::sleep_for(20ms);

  Restart();
  // The bound closures refer to one particular service, so after the restart the table is bound
  // again, to the service that Svc() answers now.
  BindMethodTable(b_, Svc());
  auto rt = Svc().opening().OpenPath({1}, root_dir_);
  ASSERT_TRUE(rt.ok()) << rt.error().Text();
  ASSERT_NE(Svc().CoordinatorWait({1}, 30s).coord, nullptr);
  EXPECT_EQ(Ok("LoadCaret", {"Plan.md"}), (Json{{"anchor", 20}, {"head", 21}}));
  EXPECT_EQ(Ok("LoadFolds", {"Plan.md"}), Json::array({8, 24}));
  EXPECT_EQ(Ok("LoadCanvasView", {"Board.svg"}), (Json{{"x", 10.5}, {"y", -3.0}, {"zoom", 2.0}}));
  EXPECT_EQ(Ok("NoteScrolls", Json::array()), (Json{{"Plan.md", 120}}));
  // No caret was ever saved for this path, so the answer is the start of the text and not an
  // error.
  EXPECT_EQ(Ok("LoadCaret", {"Board.svg"}), (Json{{"anchor", 0}, {"head", 0}}));

  // Saves still queued when the vault closes are dropped, not run on a closed coordinator.
  for (int i = 0; i < 50; i++) Ok("SaveCaret", {"Plan.md", i, i});
  // Called at once, without the wait used above, so that some of the 50 saves may still be queued.
  // Nothing is compared afterwards; the shutdown has to get through cleanly.
  Svc().Shutdown();
}

TEST_F(MethodTableTest, NoVaultOpen) {
  // The table is bound without OpenWith, so every call below runs with no vault open.
  BindMethodTable(b_, Svc());
  for (const char* name : {"Tree", "ReadNote", "CreateNote", "CreateFolder", "RenameFolder"}) {
    // The empty arguments never come to matter: the missing vault has to be the error reported.
    auto r = Call(name, {"", ""});
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().Text(), app::kNoVaultOpen) << name;
  }
  // Unlike the methods above, this one answers with an empty role, so the page can ask at any
  // time.
  EXPECT_EQ(Ok("NoteRole", {"Plan.md"}), "");
  Ok("CloseDoc", {"abc"});
  for (const char* name : {"SavedViews", "SaveView", "DeleteSavedView", "RunViews", "Search"}) {
    // One object is sent to all five methods, though it does not fit each of them. Only the
    // refusal is checked, not its text, because the reason may differ.
    auto r = Call(name, {{{"id", "x"}, {"name", "n"}, {"query", "q"}}});
    ASSERT_FALSE(r.ok()) << name;
  }
  EXPECT_EQ(Ok("LoadCaret", {"Plan.md"}), (Json{{"anchor", 0}, {"head", 0}}));
  EXPECT_EQ(Ok("LoadFolds", {"Plan.md"}), Json::array());
  // Saving view state without a vault is accepted, not refused.
  Ok("SaveFolds", {"Plan.md", Json::array({1})});
  EXPECT_EQ(Ok("NoteScrolls", Json::array()), Json::object());
  Json lines = Ok("Calc", {"count(\"in:Work\")"});
  // Without a vault the call still succeeds, and the error belongs to the one line that uses
  // count.
  EXPECT_EQ(lines[0]["error"], "unknownFunc") << lines.dump();
}

TEST_F(MethodTableTest, HostilePathsAreRefusedByEveryMethod) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  // This folder lies beside the vault, directly under root_, so "../outside/Secret.md" really
  // leads to a file and a refusal cannot come from its absence.
  fs::create_directories(root_ / "outside");
  std::ofstream(root_ / "outside" / "Secret.md") << "secret\n";
  fs::create_symlink(root_ / "outside", fs::path(root_dir_) / "Link");
  // The vault's own folder holds the device's keys and the store: no spelling reaches it.
  const fs::path state = fs::path(root_dir_) / ".tavry";
  fs::create_directory_symlink(".tavry", fs::path(root_dir_) / "State");
  fs::create_directories(fs::path(root_dir_) / "assets");
  // A relative link target is resolved from the folder that holds the link, hence the ".." here
  // and none for "State" above.
  fs::create_directory_symlink("../.tavry", fs::path(root_dir_) / "assets" / "state");
  const std::map<std::string, std::string> keys = StateFiles(state);
  // Without both key files the comparison at the end would have nothing to compare and would pass
  // for no reason.
  ASSERT_TRUE(keys.count("keyring.json") && keys.count("device.json"));
  // The paths climb out, are absolute, hold control characters or backslashes, or reach the state
  // folder by case, by extra slashes or through a link. The last one has a zero byte inside, so
  // its length is given: 6 for ".tavry", 1 for the zero and 5 for "/x.md" make 12. Without the
  // length the string would end at the zero.
  const std::vector<std::string> hostile = {"../outside/Secret.md",
                                            "/etc/passwd",
                                            "Work/../../x.md",
                                            "a\\b.md",
                                            "bad\nname.md",
                                            "tab\t.md",
                                            "Link/Secret.md",
                                            "..",
                                            "ok/..",
                                            "del\x7f.md",
                                            ".tavry",
                                            ".tavry/",
                                            ".tavry/device.json",
                                            "./.tavry/keyring.json",
                                            ".tavry//device.json",
                                            "Work/../.tavry/device.json",
                                            ".TAVRY/device.json",
                                            "Work/.tavry/x.md",
                                            "State",
                                            "State/device.json",
                                            "assets/state/device.json",
                                            std::string(".tavry\0/x.md", 12)};
  for (auto area : MethodAreas()) {
    for (const MethodEntry& e : area) {
      // Driven by the positions each entry declares, so a path argument missing from path_args is
      // not tried here.
      for (int pos : e.path_args) {
        for (const std::string& path : hostile) {
          // One argument list serves all methods, with spare values at the end; only the position
          // under test is then replaced by the hostile path.
          Json args = {"Plan.md", "", "text", -1, -1};
          if (e.name == "Move") args[1] = "";
          args[pos] = path;
          auto r = Call(std::string(e.name), args);
          if (e.name == "NoteRole" || e.name == "NoteIdentity") {
            // A failed call gives null here, which is not equal to "", so these two methods must
            // succeed with an empty answer.
            EXPECT_EQ(r.ok() ? *r : Json(), "") << path;
            continue;
          }
          ASSERT_FALSE(r.ok()) << e.name << " took " << base::Quote(path);
          // rfind from position 0 matches only at the start of the text. The prefix shows that the
          // path check refused the call, and not some later step such as a missing file.
          EXPECT_EQ(r.error().Text().rfind("not a path in this vault: ", 0), 0u)
              << e.name << ": " << r.error().Text();
        }
      }
    }
  }
  EXPECT_EQ(FileText("../outside/Secret.md"), "secret\n");
  // "Work/../../x.md" seen from the vault is this very path, so a method that followed it would
  // have left a file here.
  EXPECT_FALSE(fs::exists(root_ / "x.md"));
  const std::map<std::string, std::string> after = StateFiles(state);
  for (const auto& [name, bytes] : keys) {
    EXPECT_EQ(after.count(name) ? after.at(name) : "<gone>", bytes) << name;
  }
}

// A folder or note is never renamed or made into the vault's own folder, however its new name is
// spelled; whatever a name becomes instead, the keys stay where and as they were.
TEST_F(MethodTableTest, NoNameMakesTheVaultsOwnFolder) {
  ASSERT_NO_FATAL_FAILURE(OpenWith({{"Plan.md", "# Plan\n"}}));
  const fs::path state = fs::path(root_dir_) / ".tavry";
  const std::map<std::string, std::string> keys = StateFiles(state);
  auto never_state = [&](const char* method, const Json& args) {
    auto r = Call(method, args);
    // A refusal is a good outcome; only a call that succeeds has a name to check.
    if (!r.ok()) return;
    EXPECT_FALSE(vault::NamesStateFolder(r->get<std::string>())) << method << " made " << *r;
  };
  for (const char* name : {".tavry", ".TAVRY", " .tavry ", ".tavry/", ".tavry/x", "x/../.tavry"}) {
    SCOPED_TRACE(name);
    // The path comes from the answer of the inner call and is not written out, because a refused
    // rename leaves "Source" behind and the next round then gets a numbered name.
    never_state("RenameFolder", {Ok("CreateFolder", {"", "Source"}), name});
    never_state("RenameNote", {Ok("CreateNote", {"", "Source"}), name});
    never_state("CreateFolder", {"", name});
    never_state("CreateNote", {"", name});
    never_state("CreateWhiteboard", {"", name});
    // Checked after each name, so that the trace names the spelling that did the damage.
    ASSERT_TRUE(fs::is_directory(state));
    EXPECT_EQ(StateFiles(state), keys);
  }
}

}  // namespace
}  // namespace tavry
