// Creating notes and whiteboards in a real vault folder, plainly and from templates.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/shell_test_util.h"
#include "base/clock.h"
#include "base/fs.h"
#include "reconcile/coordinator/files/folder_tree.h"
#include "reconcile/coordinator/inside_test_util.h"
#include "reconcile/coordinator/notes/note_edits.h"
#include "reconcile/coordinator/notes/note_reads.h"
#include "reconcile/coordinator/records/template_records.h"
#include "reconcile/coordinator/vault_test_util.h"

namespace tavry::app {
namespace {

using reconcile::Disk;
using reconcile::Save;
using reconcile::TestDir;

// Projects has a note template, Projects/Archive makes plain notes, the vault's default
// whiteboard is Templates/Board.svg and Templates/Gone.md was deleted after Projects/Other chose
// it.
class Templates : public ::testing::Test {
 protected:
  // Files and folders go to disk before the vault opens. Each template's id is then looked up by
  // path, so Templates/Gone.md must still be known when Projects/Other chooses it, and it is
  // deleted only at the very end.
  void SetUp() override {
    // The template carries an id of its own so that a later test can search a new note for it and
    // show that it was not copied along.
    Save(dir_, "Templates/Meeting.md",
         "---\ntags: meeting\nid: 0123456789abcdef0123456789abcdef\n---\n# Meeting "
         "{{date:YYYY}}\n\nAgenda for {{title}}\n{{cursor}}\n");
    Save(dir_, "Templates/Gone.md", "# Gone\n");
    for (const char* folder :
         {"Projects/Archive/2024", "Projects/Other", "Templates/Sub", "Inbox"}) {
      ASSERT_TRUE(base::MakeDirs(dir_ / folder, 0755).ok());
    }
    vault_ = std::make_unique<OpenVault>(dir_.root());
    ASSERT_NE(vault_->c(), nullptr);
    // Only the second half of the plan, the board's content, is used, since the next line gives
    // the path itself. The board has to exist before its id is looked up for the whiteboard
    // default.
    auto board = vault_->v().notes().PlanWhiteboard("Templates", "Board");
    ASSERT_TRUE(vault_->c()->edits().CreateNote("Templates/Board.svg", board.second).ok());
    ASSERT_TRUE(vault_->v()
                    .settings()
                    .UpdateSettings([](vault::Settings& s) { s.templates_folder = "Templates"; })
                    .ok());
    reconcile::Coordinator& c = *vault_->c();
    const std::string meeting = *c.notes().IDForPath("Templates/Meeting.md");
    const std::string gone = *c.notes().IDForPath("Templates/Gone.md");
    ASSERT_TRUE(c.templates()
                    .SetFolderTemplate(c.folders().FolderIDAt("Projects"), "note", meeting, false)
                    .ok());
    // An empty id is a choice in its own right, meaning no template. It differs from a folder that
    // has chosen nothing, such as Inbox, which falls through to the vault's default.
    ASSERT_TRUE(
        c.templates()
            .SetFolderTemplate(c.folders().FolderIDAt("Projects/Archive"), "note", "", false)
            .ok());
    ASSERT_TRUE(
        c.templates()
            .SetFolderTemplate(c.folders().FolderIDAt("Projects/Other"), "note", gone, false)
            .ok());
    ASSERT_TRUE(c.templates().SetTemplateDefault("note", meeting).ok());
    ASSERT_TRUE(c.templates()
                    .SetTemplateDefault("whiteboard", *c.notes().IDForPath("Templates/Board.svg"))
                    .ok());
    // The coordinator's record is tombstoned first and the file removed after, which leaves
    // Projects/Other holding the id of a note that is gone from both.
    ASSERT_TRUE(Inside(c).engine().removals().TombstoneNote("Templates/Gone.md").ok());
    ASSERT_TRUE(base::Remove(dir_ / "Templates/Gone.md").ok());
  }

  // Members are destroyed in reverse order, so the vault declared below closes before its folder
  // object goes away.
  TestDir dir_;
  std::unique_ptr<OpenVault> vault_;
};

// The nearest folder with a usable choice wins. Projects/Archive/2024 has none and takes the empty
// one of Projects/Archive, so neither Projects nor the default is reached. That empty choice is
// for notes, so a whiteboard in the same folder still gets the default board. Folders in the
// templates folder, at any depth tried here, get no template.
TEST_F(Templates, ChoiceUpTheFolderChain) {
  struct Case {
    const char* folder;
    const char* kind;
    const char* want;
  } cases[] = {
      {"Projects/Archive/2024", "note", ""},
      {"Projects/Archive", "note", ""},
      {"Projects", "note", "Templates/Meeting.md"},
      {"/Projects/", "note", "Templates/Meeting.md"},
      {"Projects/Other", "note", "Templates/Meeting.md"},  // its own template was deleted
      {"Inbox", "note", "Templates/Meeting.md"},           // the vault's default
      {"Projects/Archive/2024", "whiteboard", "Templates/Board.svg"},
      {"Templates", "note", ""},
      {"Templates/Sub", "whiteboard", ""},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(std::string(tc.folder) + " " + tc.kind);
    EXPECT_EQ(DefaultTemplateFor(vault_->v(), vault_->c(), tc.folder, tc.kind), tc.want);
  }
  // Folder choices and defaults are kept by the coordinator, so a null one yields no template even
  // for Projects.
  EXPECT_EQ(DefaultTemplateFor(vault_->v(), nullptr, "Projects", "note"), "");
}

TEST_F(Templates, NotesMadeFromTheFoldersTemplate) {
  App app(vault_->shell());
  // A title of spaces counts as blank. With no template to supply one, the file becomes Untitled
  // and titled stays false.
  auto plain = app.CreateNoteIn("Projects/Archive/2024", "   ", UICaller());
  ASSERT_TRUE(plain.ok()) << plain.error().Text();
  EXPECT_EQ(plain->path, "Projects/Archive/2024/Untitled.md");
  EXPECT_FALSE(plain->titled);
  EXPECT_EQ(plain->cursor, -1);
  EXPECT_EQ(plain->template_path, "");

  // A blank title takes the template's own title, its tokens filled in.
  auto made = app.CreateNoteIn("Projects/Other", "", UICaller());
  ASSERT_TRUE(made.ok()) << made.error().Text();
  EXPECT_TRUE(made->titled);
  EXPECT_EQ(made->template_path, "Templates/Meeting.md");
  // The year is worked out when the test runs, so the expected name and body follow the clock.
  const std::string year = notetemplate::Format(base::NowUnixMillis(), "YYYY", "");
  EXPECT_EQ(made->path, "Projects/Other/Meeting " + year + ".md");
  const std::string text = Disk(dir_, made->path);
  // The template's front matter is the new note's, without the template's id, and comes once.
  EXPECT_NE(text.find("tags: meeting"), std::string::npos) << text;
  EXPECT_EQ(text.find("0123456789abcdef0123456789abcdef"), std::string::npos) << text;
  // The first and the last match being at the same offset means that the tags line occurs exactly
  // once.
  EXPECT_EQ(text.find("tags: meeting"), text.rfind("tags: meeting")) << text;
  const std::string body = "# Meeting " + year + "\n\nAgenda for Meeting " + year + "\n";
  EXPECT_NE(text.find(body), std::string::npos) << text;
  // The cursor is counted from the start of the body, past the front matter, and stands where the
  // template had its cursor token. With a four-digit year the body up to there is 16 + 23 + 1 = 40
  // characters.
  EXPECT_EQ(made->cursor, static_cast<int64_t>(body.size()));

  auto board = app.CreateWhiteboardIn("Projects/Archive/2024", "Plan", UICaller());
  ASSERT_TRUE(board.ok()) << board.error().Text();
  EXPECT_EQ(board->path, "Projects/Archive/2024/Plan.svg");
  EXPECT_EQ(board->template_path, "Templates/Board.svg");
  EXPECT_EQ(board->cursor, -1);
  EXPECT_TRUE(board->titled);

  // The vault has a default note template, yet a note made inside the templates folder starts
  // plain. Only the tail is compared: the end of the front matter and the bare heading.
  auto in_templates = app.CreateNoteIn("Templates/Sub", "Draft", UICaller());
  ASSERT_TRUE(in_templates.ok());
  EXPECT_EQ(in_templates->template_path, "");
  EXPECT_TRUE(Disk(dir_, "Templates/Sub/Draft.md").ends_with("---\n\n# Draft\n\n"));
}

TEST_F(Templates, FromATemplateByPath) {
  App app(vault_->shell());
  // Inbox/Note.md lies outside the templates folder and was never created. The answer is that it
  // is no template, not that it is missing.
  auto refused = app.CreateFromTemplate("Inbox", "x", "Inbox/Note.md", UICaller());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), ErrNotATemplate);
  // The kind of the new file follows the template, so an .svg template gives a whiteboard, and a
  // blank title gives the whiteboard's own untitled name.
  auto board = app.CreateFromTemplate("Inbox", "", "Templates/Board.svg", UICaller());
  ASSERT_TRUE(board.ok()) << board.error().Text();
  EXPECT_EQ(board->cursor, -1);
  EXPECT_EQ(board->template_path, "Templates/Board.svg");
  EXPECT_EQ(board->path, "Inbox/Untitled whiteboard.svg");
  EXPECT_FALSE(board->titled);
}

TEST(Create, WithoutAHistoryLayer) {
  TestDir dir;
  Save(dir, "Templates/Meeting.md", "---\ntags: meeting\n---\n# Meeting\n\nAgenda\n");
  OpenVault vault(dir.root(), /*history=*/false);
  ASSERT_TRUE(vault.v()
                  .settings()
                  .UpdateSettings([](vault::Settings& s) { s.templates_folder = "Templates"; })
                  .ok());
  App app(vault.shell());
  auto plain = app.CreateNoteIn("", "Idea", UICaller());
  ASSERT_TRUE(plain.ok()) << plain.error().Text();
  EXPECT_EQ(Disk(dir, "Idea.md"), "# Idea\n\n");
  // The title given replaces the template's heading, so Meeting becomes Standup while the rest of
  // the body stays.
  auto made = app.CreateFromTemplate("", "Standup", "Templates/Meeting.md", UICaller());
  ASSERT_TRUE(made.ok()) << made.error().Text();
  EXPECT_EQ(Disk(dir, "Standup.md"), "# Standup\n\nAgenda\n");  // no head without a coordinator
  // Two notes were created, so two writes are reported in that order, and index 1 is the one made
  // from the template.
  const auto writes = vault.shell().OwnWrites();
  ASSERT_EQ(writes.size(), 2u);
  EXPECT_EQ(writes[1], std::make_pair(std::string("Standup.md"), false));
}

TEST(Create, RightsAndOpening) {
  TestDir dir;
  OpenVault vault(dir.root());
  App app(vault.shell());
  Caller reader;
  reader.kind = "mcp";
  // The grant covers the whole vault, so the refusal comes from the reader role and not from the
  // folder.
  reader.grant.folders[kWholeVault] = "reader";
  auto refused = app.CreateNoteIn("", "x", reader);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), ErrNotPermitted);
  // While the history layer is opening, even the user interface may not create notes. Both
  // attempts used the title x, so the missing x.md shows that neither left a file.
  vault.shell().SetHistory(History::kOpening);
  auto opening = app.CreateNoteIn("", "x", UICaller());
  ASSERT_FALSE(opening.ok());
  EXPECT_EQ(opening.error(), ErrStillOpening);
  EXPECT_EQ(Disk(dir, "x.md"), "<missing>");
}

}  // namespace
}  // namespace tavry::app
