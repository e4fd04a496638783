/*
 * Exercises the templates folder through a vault on disk and then through one with a note list.
 * The tests write their notes with Put and name the folder with SetFolder, because templates exist
 * only once the settings hold a folder. Membership, listing order, fallback names and the JSON
 * form are compared with literal values. Installing a note list switches the source of ids, titles
 * and folders, which the last test shows by asking the same vault before and after.
 */
#include <gmock/gmock.h>

#include "canvas/svg.h"
#include "vault/vault_test_util.h"

namespace tavry::vault {
namespace {

class TemplatesTest : public VaultTest {
 protected:
  void SetFolder(const std::string& folder) {
    // A failed ASSERT returns from this helper only, so the calling test runs on with the failure
    // recorded.
    ASSERT_TRUE(
        v_->settings().UpdateSettings([&](Settings& s) { s.templates_folder = folder; }).ok());
  }
};

TEST_F(TemplatesTest, Membership) {
  EXPECT_FALSE(v_->templates().IsTemplate("T/a.md")) << "no folder set";
  EXPECT_TRUE(v_->templates().Templates().empty());
  SetFolder("T");
  // Taken after SetFolder, since the test keeps the folder that was set when it was made.
  auto test = v_->templates().TemplateTest();
  for (auto [path, want] : std::initializer_list<std::pair<const char*, bool>>{{"T/a.md", true},
                                                                               {"T/M/b.md", true},
                                                                               {"T", false},
                                                                               {"TX/a.md", false},
                                                                               {"t/a.md", false}}) {
    EXPECT_EQ(v_->templates().IsTemplate(path), want) << path;
    EXPECT_EQ(test(path), want) << path;
  }
}

TEST_F(TemplatesTest, ListedByGroupThenName) {
  canvas::Doc document, board;
  // This kind marks an imported document, so import.svg must be missing from the list below.
  document.kind = "document";
  board.title = "Board";
  Put("T/M/w.md", "# Weekly\n");
  Put("T/b.md", "no title\n");
  Put("T/B.md", "no title either\n");
  Put("T/d.md", "# Daily\n");
  Put("T/import.svg", canvas::Marshal({}, document));
  Put("T/broken.svg", "<svg><g");
  Put("T/board.svg", canvas::Marshal({}, board));
  Put("T/notes.txt", "x");
  Put("Elsewhere.md", "# Not a template\n");
  SetFolder("T");
  // Group "" sorts before "M", which puts Weekly last. B and b tie when case is ignored, so the
  // path decides, and "T/B.md" has the smaller byte. The unparsable broken.svg is still listed,
  // under its file name.
  std::vector<Template> want = {
      {"T/B.md", "", "B", "note", ""},
      {"T/b.md", "", "b", "note", ""},
      {"T/board.svg", "", "Board", "whiteboard", ""},
      {"T/broken.svg", "", "broken", "whiteboard", ""},
      {"T/d.md", "", "Daily", "note", ""},
      {"T/M/w.md", "", "Weekly", "note", "M"},
  };
  EXPECT_EQ(v_->templates().Templates(), want);
  base::JsonWriter w;
  w.Value(want.back());
  EXPECT_EQ(w.Finish().value(),
            R"({"relPath":"T/M/w.md","id":"","name":"Weekly","kind":"note","group":"M"})");
}

class FolderList : public NoteList {
 public:
  std::vector<std::string> ListFolders() override { return {"T", "T/M"}; }
  NoteEntries ListNotes() override {
    // The empty title of x.md makes its name fall back to "x"; z.md lies outside the folder and
    // must drop out.
    return std::make_shared<std::vector<NoteEntry>>(std::vector<NoteEntry>{
        {"T/M/x.md", "0a", "", 0, 0}, {"T/y.md", "0b", "Why", 0, 0}, {"z.md", "0c", "", 0, 0}});
  }
};

TEST_F(TemplatesTest, FromTheNoteList) {
  SetFolder("T");
  EXPECT_FALSE(v_->HasFolder("../x")) << "outside the vault";
  EXPECT_TRUE(v_->HasFolder("")) << "on disk, the root is a folder";
  v_->providers().SetNoteList(std::make_shared<FolderList>());
  EXPECT_TRUE(v_->HasFolder("T/M"));
  EXPECT_FALSE(v_->HasFolder("")) << "the note list's folders only";
  std::vector<Template> want = {{"T/y.md", "0b", "Why", "note", ""},
                                {"T/M/x.md", "0a", "x", "note", "M"}};
  EXPECT_EQ(v_->templates().Templates(), want);
}

}  // namespace
}  // namespace tavry::vault
