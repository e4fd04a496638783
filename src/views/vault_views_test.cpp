/*
 * Runs view texts over a real folder under /tmp and checks the rows, their order and their values.
 * SetUp gives each test its own folder and vault, with file times set by hand so that orders can
 * be foretold, and TearDown removes the folder. The last test puts a fixed note list in front of
 * the folder and checks that it wins.
 */
#include "views/vault_views.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "atomicfile/atomicfile.h"
#include "views/run.h"

namespace tavry::views {
namespace {

// A vault folder on disk with notes updated at known times, a hidden folder and a templates
// folder.
class VaultViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes over the X characters in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/views_vaultXXXXXX";
    root_ = mkdtemp(tmpl);
    Put("Work/plan.md", "# Project Plan\n- [ ] write due:2024-03-20\n- [x] read\n", 1000);
    Put("Work/ideas.md", "just ideas\n- [ ] think\n", 3000);
    Put("home.md", "---\nrating: 4\n---\nhome [[Work/plan]]\n", 2000);
    Put(".hidden/secret.md", "- [ ] hidden\n", 4000);
    Put("Templates/day.md", "- [ ] template task\n", 5000);
    Put("picture.png", "png", 6000);
    vault_ = vault::Vault::Open(root_).value();
    ASSERT_TRUE(vault_->settings()
                    .UpdateSettings([](vault::Settings& s) { s.templates_folder = "Templates"; })
                    .ok());
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  void Put(const std::string& rel, const std::string& text, int64_t seconds) {
    const std::string path = root_ + "/" + rel;
    ASSERT_TRUE(atomicfile::WriteFile(path, text, 0644).ok()) << rel;
    // Access and modification time are set alike, in whole seconds. Views give them back in
    // milliseconds: 3000 here is 3'000'000 in a row.
    const timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << rel;
  }

  std::string root_;
  std::shared_ptr<vault::Vault> vault_;
};

// The pointer to member picks the field, so one helper serves paths and names alike, in row order.
std::vector<std::string> Column(const ViewResult& r, std::string ViewRow::*field) {
  std::vector<std::string> out;
  for (const ViewRow& row : r.rows) out.push_back(row.*field);
  return out;
}

TEST_F(VaultViewsTest, ViewsRunOverTheFolder) {
  VaultViews views(vault_);
  using S = std::vector<std::string>;

  auto [notes, err] = RunView(views, "as:list", 0);
  ASSERT_FALSE(err);
  // With no sort given, the newest note leads: 3000, 2000, 1000. The hidden note, the template and
  // the picture have later times and would come first if they were let in.
  EXPECT_EQ(Column(notes, &ViewRow::rel_path), (S{"Work/ideas.md", "home.md", "Work/plan.md"}));
  // Only plan.md has a heading, which becomes its name; the others go by file name without the
  // extension.
  EXPECT_EQ(Column(notes, &ViewRow::name), (S{"ideas", "home", "Project Plan"}));
  EXPECT_EQ(notes.rows[0].updated, 3'000'000);
  EXPECT_EQ(notes.rows[2].open_tasks, 1);

  auto [tasks, err2] = RunView(views, "task:open sort:due", 0);
  std::vector<std::string> texts;
  for (const ViewRow& row : tasks.rows) texts.push_back(row.task->text);
  // The dated task leads although its note is the older one; the undated task follows. The ticked,
  // hidden and template tasks stay out.
  EXPECT_EQ(texts, (S{"write due:2024-03-20", "think"}));

  // Naming the templates folder brings its note back in, and the lower-case spelling still
  // matches.
  EXPECT_EQ(Column(RunView(views, "in:templates", 0).first, &ViewRow::rel_path),
            (S{"Templates/day.md"}));
  EXPECT_EQ(RunView(views, "in:Archive", 0).first.empty, "folder-empty");
  // Front matter comes from the vault's link index.
  EXPECT_EQ(Column(RunView(views, "rating>3", 0).first, &ViewRow::rel_path), (S{"home.md"}));
  auto [table, err4] = RunView(views, "as:table sort:prop:rating\n=R: prop(\"rating\") * 2", 0);
  EXPECT_EQ(table.rows[0].rel_path, "home.md");
  // The rating of 4 times 2, as text.
  EXPECT_EQ(table.rows[0].values, (S{"8"}));
  // Graph operators need the engine's graph, mentions its mention records; without them the
  // vault passes no note.
  EXPECT_EQ(RunView(views, "links:[[Work/plan]]", 0).first.total, 0);
  EXPECT_EQ(RunView(views, "mentions:@ann", 0).first.total, 0);

  auto [graph, err3] = RunView(views, "as:graph in:work", 0);
  ASSERT_TRUE(graph.graph);
  // home.md links to Work/plan but lies outside the folder, so it adds no node.
  EXPECT_EQ(graph.graph->nodes.size(), 2u);
}

TEST_F(VaultViewsTest, SearchWordsGoThroughTheVaultsSearch) {
  VaultViews views(vault_);
  EXPECT_EQ(RunView(views, "zebra", 0).first.empty, "no-match");
  auto [r, err] = RunView(views, "ideas", 0);
  ASSERT_FALSE(err);
  ASSERT_EQ(r.rows.size(), 1u);
  EXPECT_EQ(r.rows[0].rel_path, "Work/ideas.md");
  // Search hands over no time with a hit, so this one has to come from the snapshot's notes.
  EXPECT_EQ(r.rows[0].updated, 3'000'000);
}

// Neither path exists in the test folder, so a result that shows them can only come from this
// list. One note has no title, to reach the fallback to the file name.
class FixedList : public vault::NoteList {
 public:
  std::vector<std::string> ListFolders() override { return {}; }
  vault::NoteEntries ListNotes() override {
    return std::make_shared<std::vector<vault::NoteEntry>>(std::vector<vault::NoteEntry>{
        {"b/Second.md", "", "", 7, 0}, {"a.md", "", "A title", 9, 0}});
  }
};

TEST_F(VaultViewsTest, TheNoteListComesFirst) {
  EXPECT_EQ(NoteUpdatedTimes(*vault_).size(), 3u + 1u);  // the template counts as a note
  vault_->providers().SetNoteList(std::make_shared<FixedList>());
  // List order and times pass through unchanged, and b/Second.md without a title is named Second.
  EXPECT_EQ(NoteUpdatedTimes(*vault_),
            (std::vector<NoteAt>{{"b/Second.md", "Second", 7}, {"a.md", "A title", 9}}));
}

}  // namespace
}  // namespace tavry::views
