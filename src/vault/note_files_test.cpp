/*
 * Runs the note calls of a vault against real files below root_, using the v_ and Put of
 * VaultTest. A fake note list adds notes that have no file, and a hook in the atomic writer makes
 * chosen steps fail. The tests cover planned names and first texts, what a write does to the index
 * and the file mode, failed writes, and links that lead out of the vault.
 */
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>

#include "atomicfile/internal/fault.h"
#include "base/os_error.h"
#include "canvas/svg.h"
#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

using atomicfile::internal::Step;

// A note list that knows the paths it is given.
class FakeList : public NoteList {
 public:
  std::vector<std::string> paths;
  std::vector<std::string> folders;
  std::vector<std::string> ListFolders() override { return folders; }
  // Each call builds a new vector, so a list already handed out does not change when `paths` does.
  NoteEntries ListNotes() override {
    auto out = std::make_shared<std::vector<NoteEntry>>();
    for (const auto& p : paths) out->push_back({p, "id-" + p, "", 0, 0});
    return out;
  }
};

class NoteFilesTest : public VaultTest {};

TEST_F(NoteFilesTest, PlansNameNewNotes) {
  // A path can be taken in three ways, each set up here: by a file, by a folder with a note's
  // name, and by an entry of the note list alone.
  Put("Projects/Untitled.md", "x");
  std::filesystem::create_directories(root_ + "/Taken.md");
  auto list = std::make_shared<FakeList>();
  list->paths = {"Listed.md"};
  v_->providers().SetNoteList(list);
  // The empty title takes its heading from the numbered path, while the others keep their own. "
  // .. . " leaves nothing usable for a file name and becomes "Untitled.md", with no number because
  // the existing "Untitled.md" lies in Projects, not in the root.
  struct Case {
    std::string folder, title, path, text;
  } cases[] = {
      {"Projects", "", "Projects/Untitled 2.md", "# Untitled 2\n\n"},
      {"", "a/b: c?", "ab c.md", "# a/b: c?\n\n"},
      {"", " .. . ", "Untitled.md", "# .. .\n\n"},
      {"", "Taken", "Taken 2.md", "# Taken\n\n"},     // a folder of that name is taken
      {"", "Listed", "Listed 2.md", "# Listed\n\n"},  // known to the engine only
  };
  for (const auto& c : cases) {
    auto [path, text] = v_->notes().PlanNote(c.folder, c.title);
    EXPECT_EQ(path, c.path) << c.title;
    EXPECT_EQ(text, c.text) << c.title;
  }
  // The title is trimmed, and a taken path is reported as it is, not numbered.
  EXPECT_EQ(v_->notes().NotePathFor("Projects", " Untitled "),
            std::make_pair(std::string("Projects/Untitled.md"), true));
  EXPECT_EQ(v_->notes().NotePathFor("", "New"), std::make_pair(std::string("New.md"), false));
  EXPECT_FALSE(v_->notes().NotePathTaken("../../etc/passwd"));

  struct Board {
    std::pair<std::string, std::string> plan;
    std::string path, title, kind, source;
  } boards[] = {
      {v_->notes().PlanWhiteboard("", ""), "Untitled whiteboard.svg", "Untitled whiteboard", "",
       ""},
      {v_->notes().PlanDocument("", "", "report.pdf"), "Untitled document.svg", "Untitled document",
       "document", "report.pdf"},
  };
  // Parsing the text back checks the fields without fixing the exact SVG that Marshal writes.
  for (const auto& b : boards) {
    EXPECT_EQ(b.plan.first, b.path);
    auto board = canvas::Parse(b.plan.second);
    ASSERT_TRUE(board.ok()) << b.path;
    EXPECT_TRUE(board->elements.empty());
    EXPECT_EQ(board->doc.title, b.title);
    EXPECT_EQ(board->doc.kind, b.kind);
    EXPECT_EQ(board->doc.source, b.source);
  }
}

TEST_F(NoteFilesTest, WritesCreateAndReindex) {
  ASSERT_TRUE(v_->notes().WriteNote("Inbox/new", "# New\n").ok());
  EXPECT_EQ(*v_->notes().ReadNote("Inbox/new.md"), "# New\n");
  // The mask drops the file type bits. The result holds under a umask such as 022, which takes
  // nothing from 0644; 077 would leave 0600.
  EXPECT_EQ(base::Lstat(root_ + "/Inbox/new.md")->st_mode & 0777, 0644u);
  EXPECT_EQ(v_->Title("Inbox/new.md"), "New");  // the new note dropped the index; rebuilt here

  // A mode other than the default 0644, so a rewrite that reset the mode would show.
  chmod((root_ + "/Inbox/new.md").c_str(), 0600);
  ASSERT_TRUE(v_->notes().WriteNote("Inbox/new.md", "---\ntag: x\n---\n# Renamed\n").ok());
  EXPECT_TRUE(v_->links().Indexed("Inbox/new.md"))
      << "an existing note is re-entered, not the whole index dropped";
  EXPECT_EQ(v_->Title("Inbox/new.md"), "Renamed");
  EXPECT_EQ(*v_->notes().ReadNoteBody("Inbox/new.md"), "# Renamed\n");
  EXPECT_EQ(base::Lstat(root_ + "/Inbox/new.md")->st_mode & 0777, 0600u)
      << "the note keeps its mode";

  auto created = v_->notes().CreateWhiteboard("Boards", "Plan");
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(*created, "Boards/Plan.svg");
  // The whiteboard "Plan.svg" does not take the name "Plan.md", so the note gets no number.
  EXPECT_EQ(*v_->notes().CreateNote("Boards", "Plan"), "Boards/Plan.md");
}

TEST_F(NoteFilesTest, AnInterruptedWriteLeavesTheOldNote) {
  Put("n.md", "old");
  // One round for each step of the atomic write, with EIO at that step and 0, meaning no fault, at
  // the others.
  for (Step step : {Step::kMakeDirs, Step::kCreateTemp, Step::kWrite, Step::kSync, Step::kClose,
                    Step::kRename}) {
    atomicfile::internal::fault_for_testing = [step](Step s) { return s == step ? EIO : 0; };
    auto written = v_->notes().WriteNote("n.md", "new text");
    // Cleared before the checks, since the hook is global and would also hit later writes.
    atomicfile::internal::fault_for_testing = nullptr;
    EXPECT_FALSE(written.ok()) << static_cast<int>(step);
    EXPECT_EQ(*v_->notes().ReadNote("n.md"), "old") << static_cast<int>(step);
  }
  // Looked at after all six failures, so a temporary file left by any of them would be listed.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(root_))
    names.push_back(e.path().filename());
  EXPECT_THAT(names, ::testing::UnorderedElementsAre(".tavry", "n.md"))
      << "no temporary file stays";
  // The same write succeeds without the hook, which shows that the injected faults caused the
  // failures.
  ASSERT_TRUE(v_->notes().WriteNote("n.md", "new text").ok());
  EXPECT_EQ(*v_->notes().ReadNote("n.md"), "new text");
}

TEST_F(NoteFilesTest, NothingIsWrittenOutsideTheVault) {
  char tmpl[] = "/tmp/vault_outsideXXXXXX";
  std::string outside = mkdtemp(tmpl);
  std::filesystem::create_directory_symlink(outside, root_ + "/link");
  // The link's target does not exist, so a write that followed it would create a file outside.
  std::filesystem::create_symlink(outside + "/x.md", root_ + "/x.md");
  for (const char* path : {"link/n.md", "link/sub/n.md", "x.md"}) {
    auto written = v_->notes().WriteNote(path, "text");
    ASSERT_FALSE(written.ok()) << path;
    EXPECT_TRUE(base::Is(written.error(), ErrEscapesVault)) << path;
    EXPECT_EQ(written.error().Text(), "path escapes vault: " + std::string(path));
  }
  // Also shows that no "sub" folder was made through the link before the write was refused.
  EXPECT_TRUE(std::filesystem::is_empty(outside));
  EXPECT_FALSE(v_->HasFolder("link")) << "a folder outside is none of the vault's";
  std::filesystem::remove_all(outside);
}

}  // namespace
}  // namespace tavry::vault
