// The note methods called through the method table with JSON as the shell sends it, over real
// vault folders: the tree, reading and saving, creating, renaming, moving and trashing, live
// editing from two windows, and hostile paths against every method that takes one.
#include "tavry/method_table.h"

#include <gtest/gtest.h>

#include <set>

#include "base/quote.h"
#include "tavry/vault_host_test_util.h"

namespace tavry {
namespace {

using namespace std::chrono_literals;
using appshell::Json;
using testing::HostTest;
namespace fs = std::filesystem;

// Each test calls bound methods by name and checks their answers, the files on disk or the
// recorded events. It first either runs OpenWith, which also fills root_dir_, or binds the table
// itself with no vault open; before that, Call finds no method.
class MethodTableTest : public HostTest {
 protected:
  // A vault with the notes open in window 1, its coordinator settled.
  void OpenWith(const std::vector<std::pair<std::string, std::string>>& notes) {
    std::string root = Folder("Notes", notes);
    if (notes.empty()) std::ofstream(fs::path(root) / "Start.md") << "start\n";
    // Chosen before the vault is created: FileText and the tests' direct writes to notes rely on
    // notes being plain text on disk.
    auto chose = Svc().ChoosePlainFilesForFolder(root);
    ASSERT_TRUE(chose.ok()) << chose.error().Text();
    auto made = Svc().CreateVault({1}, root);
    ASSERT_TRUE(made.ok()) << made.error().Text();
    RuntimePtr rt = Svc().Rt({1});
    ASSERT_NE(rt, nullptr);
    // Window 2 shows the same runtime as window 1, so a test can edit one note from both.
    Svc().BindView(2, rt);
    auto got = Svc().CoordinatorWait({1}, 30s);
    ASSERT_NE(got.coord, nullptr) << got.reason;
    (void)got.coord->Settle();
    root_dir_ = root;
    BindMethodTable(b_, Svc());
  }

  base::Result<Json> Call(const std::string& name, Json args, appshell::ViewId view = 1) {
    const appshell::Method* m = b_.Find(name);
    EXPECT_NE(m, nullptr) << name;
    if (m == nullptr) return base::Error::New("no method " + name);
    return (*m)(appshell::CallContext{view}, args);
  }
  // For calls that must succeed. A failure is recorded and gives a null Json, so the test runs on
  // and a comparison with the expected value fails too.
  Json Ok(const std::string& name, Json args, appshell::ViewId view = 1) {
    auto r = Call(name, std::move(args), view);
    EXPECT_TRUE(r.ok()) << name << ": " << r.error().Text();
    return r.ok() ? *r : Json();
  }
  std::string FileText(const std::string& rel) {
    // Reads the disk directly, past the method table; a file that cannot be opened gives empty
    // text.
    std::ifstream in(fs::path(root_dir_) / rel);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  appshell::Bindings b_;
  std::string root_dir_;
};

TEST_F(MethodTableTest, TreeReadSaveAndCreate) {
  OpenWith({{"Plan.md", "# Plan\n\nfirst\n"}, {"Work/Log.md", "log\n"}});
  Json tree = Ok("Tree", Json::array());
  ASSERT_TRUE(tree.is_array());
  std::set<std::string> top;
  for (const Json& n : tree) top.insert(n["relPath"].get<std::string>());
  EXPECT_TRUE(top.count("Plan.md") && top.count("Work")) << tree.dump();
  for (const Json& n : tree) {
    if (n["relPath"] == "Work") {
      EXPECT_TRUE(n["isDir"].get<bool>());
      ASSERT_EQ(n["children"].size(), 1u);
      EXPECT_EQ(n["children"][0]["relPath"], "Work/Log.md");
    } else if (!n["isDir"].get<bool>()) {
      EXPECT_FALSE(n.contains("children"));
    }
  }

  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), "# Plan\n\nfirst\n");
  Ok("SaveNote", {"Plan.md", "# Plan\n\nsecond\n"});
  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), "# Plan\n\nsecond\n");
  auto missing = Call("ReadNote", {"Nope.md"});
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().Text().find("file does not exist"), std::string::npos);

  // A plain-files vault writes a note the engine does not know as a file.
  Ok("SaveNote", {"Fresh.md", "fresh\n"});
  EXPECT_EQ(FileText("Fresh.md"), "fresh\n");

  EXPECT_EQ(Ok("CreateNote", {"Work", "Ideas"}), "Work/Ideas.md");
  EXPECT_EQ(Ok("CreateNote", {"Work", "Ideas"}), "Work/Ideas 2.md");
  // The leading newline means that the heading must start a line and that something must stand
  // before it in the file.
  EXPECT_NE(FileText("Work/Ideas.md").find("\n# Ideas\n"), std::string::npos);
  EXPECT_EQ(Ok("CreateNote", {"", ""}), "Untitled.md");
  Json board = Ok("CreateWhiteboard", {"", "Sketch"});
  EXPECT_EQ(board, "Sketch.svg");
  EXPECT_TRUE(fs::exists(fs::path(root_dir_) / "Sketch.svg"));
  EXPECT_EQ(Ok("CreateFolder", {"", ""}), "New folder");
  EXPECT_EQ(Ok("CreateFolder", {"", ""}), "New folder 2");
  EXPECT_TRUE(fs::is_directory(fs::path(root_dir_) / "New folder 2"));
  EXPECT_EQ(Ok("NoteRole", {"Plan.md"}), "owner");

  // The 7 sits at index 1 of the array; the message counts arguments from one, so it names
  // argument 2.
  auto bad = Call("SaveNote", {"Plan.md", 7});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().Text(), "argument 2 is not text");
}

TEST_F(MethodTableTest, RenameMoveTrash) {
  OpenWith({{"Plan.md", "# Plan\n"}, {"Index.md", "see [[Plan]]\n"}, {"Work/Log.md", "log\n"}});
  EXPECT_EQ(Ok("RenameNote", {"Plan.md", "Roadmap"}), "Roadmap.md");
  EXPECT_EQ(Ok("RenameNote", {"Roadmap.md", "Roadmap"}), "Roadmap.md") << "nothing changes";
  // Index.md began with only a link to Plan, so finding Roadmap in it shows that the rename also
  // updated the note that links to it.
  EXPECT_NE(FileText("Index.md").find("Roadmap"), std::string::npos) << FileText("Index.md");

  EXPECT_EQ(Ok("Move", {"Roadmap.md", "Work"}), "Work/Roadmap.md");
  EXPECT_TRUE(fs::exists(fs::path(root_dir_) / "Work/Roadmap.md"));

  EXPECT_EQ(Ok("RenameFolder", {"Work", "Work"}), "Work") << "the same name moves nothing";
  EXPECT_EQ(Ok("RenameFolder", {"Work", "Job"}), "Job");
  EXPECT_TRUE(fs::exists(fs::path(root_dir_) / "Job/Log.md"));
  EXPECT_FALSE(fs::exists(fs::path(root_dir_) / "Work"));
  auto root = Call("RenameFolder", {"", "X"});
  ASSERT_FALSE(root.ok());
  EXPECT_EQ(root.error().Text(), "cannot rename the vault root");

  Ok("MoveToTrash", {"Job/Log.md"});
  EXPECT_FALSE(fs::exists(fs::path(root_dir_) / "Job/Log.md"));
}

TEST_F(MethodTableTest, LiveEditingFromTwoWindows) {
  OpenWith({{"Plan.md", "# Plan\n\nfirst\n"}});
  events_.Clear();
  Json a = Ok("OpenDoc", {"Plan.md"}, 1);
  Json b = Ok("OpenDoc", {"Plan.md"}, 2);
  ASSERT_FALSE(a["handle"].get<std::string>().empty()) << a.dump();
  EXPECT_EQ(a["body"], "# Plan\n\nfirst\n");
  // Equal versions show that both windows start from the same text, which the merge below depends
  // on.
  EXPECT_EQ(a["version"], b["version"]);

  // Window 1 types; window 2 pushes from the old version and gets both edits merged back.
  Json p1 = Ok("PushEdit", {a["handle"], a["version"], "# Plan\n\nfirst\nfrom one\n", 5, 5}, 1);
  EXPECT_FALSE(p1["changed"].get<bool>());
  EXPECT_FALSE(p1.contains("lost") || p1.contains("wait")) << p1.dump();
  Json p2 = Ok("PushEdit", {b["handle"], b["version"], "from two\n# Plan\n\nfirst\n", -1, -1}, 2);
  EXPECT_TRUE(p2["changed"].get<bool>());
  // Both edits start from the text that ends in "first": window 1 added a line at the end and
  // window 2 one at the top, so the merge keeps both and window 2 gets a body it did not send.
  EXPECT_EQ(p2["body"], "from two\n# Plan\n\nfirst\nfrom one\n");
  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), "from two\n# Plan\n\nfirst\nfrom one\n");

  // A closed handle is lost, with nothing written; reopening gives a new one.
  Ok("CloseDoc", {b["handle"]}, 2);
  // The version is the one window 2 was last given, so the closed handle is what makes this push
  // lost.
  Json lost = Ok("PushEdit", {b["handle"], p2["version"], "gone", -1, -1}, 2);
  EXPECT_EQ(lost, (Json{{"body", ""}, {"version", ""}, {"changed", false}, {"lost", true}}));
  EXPECT_EQ(Ok("ReadNote", {"Plan.md"}), "from two\n# Plan\n\nfirst\nfrom one\n");
  Json again = Ok("ReopenDoc", {"Plan.md", p2["body"]}, 2);
  EXPECT_FALSE(again["handle"].get<std::string>().empty());
  EXPECT_NE(again["handle"], b["handle"]);

  // An empty handle is an error, unlike the closed one above, which gets a normal answer marked
  // lost.
  auto none = Call("PushEdit", {"", "", "x", -1, -1});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().Text(), "no live document for this editor");
  Ok("CloseDoc", {""});
  Ok("CloseDoc", Json::array());

  // An edit made from a command shell reaches the windows as "note:changed".
  events_.Clear();
  // With the record cleared just before, an event already recorded from the earlier pushes cannot
  // end the wait.
  std::ofstream(fs::path(root_dir_) / "Plan.md") << "# Plan\n\nfrom the shell\n";
  EXPECT_TRUE(events_.WaitFor("note:changed"));
}

TEST_F(MethodTableTest, NoVaultOpen) {
  BindMethodTable(b_, Svc());
  for (const char* name : {"Tree", "ReadNote", "CreateNote", "CreateFolder", "RenameFolder"}) {
    // With a vault open, RenameFolder refuses an empty path as the vault root; here it must report
    // the absent vault instead.
    auto r = Call(name, {"", ""});
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error().Text(), kNoVaultOpen) << name;
  }
  EXPECT_EQ(Ok("NoteRole", {"Plan.md"}), "");
  Ok("CloseDoc", {"abc"});
}

TEST_F(MethodTableTest, HostilePathsAreRefusedByEveryMethod) {
  OpenWith({{"Plan.md", "# Plan\n"}});
  fs::create_directories(root_ / "outside");
  std::ofstream(root_ / "outside" / "Secret.md") << "secret\n";
  // Link/Secret.md has no parent step and looks like a path inside the vault, yet leads out of it
  // through this link.
  fs::create_symlink(root_ / "outside", fs::path(root_dir_) / "Link");
  const std::vector<std::string> hostile = {"../outside/Secret.md",
                                            "/etc/passwd",
                                            "Work/../../x.md",
                                            "a\\b.md",
                                            "bad\nname.md",
                                            "tab\t.md",
                                            "Link/Secret.md",
                                            "..",
                                            "ok/..",
                                            "del\x7f.md"};
  for (auto area : {NoteMethods(), LiveDocMethods()}) {
    for (const MethodEntry& e : area) {
      // path_args gives the positions of a method's path arguments, so a method added to either
      // table is tried here without a change to the test.
      for (int pos : e.path_args) {
        for (const std::string& path : hostile) {
          Json args = {"Plan.md", "", "text", -1, -1};
          // Move's second argument is a folder, and the empty string means the root. It is set
          // before args[pos], or it would overwrite the tried path when pos is 1.
          if (e.name == "Move") args[1] = "";
          args[pos] = path;
          auto r = Call(std::string(e.name), args);
          if (e.name == "NoteRole") {
            // NoteRole refuses by answering an empty role. A failed call becomes a null Json,
            // which does not equal the empty string, so an error fails the check too.
            EXPECT_EQ(r.ok() ? *r : Json(), "") << path;
            continue;
          }
          ASSERT_FALSE(r.ok()) << e.name << " took " << base::Quote(path);
          EXPECT_EQ(r.error().Text().rfind("not a path in this vault: ", 0), 0u)
              << e.name << ": " << r.error().Text();
        }
      }
    }
  }
  // A refusal alone does not show that nothing was touched. Work/../../x.md would land beside the
  // vault folder, at root_/x.md.
  EXPECT_EQ(FileText("../outside/Secret.md"), "secret\n");
  EXPECT_FALSE(fs::exists(root_ / "x.md"));
}

}  // namespace
}  // namespace tavry
